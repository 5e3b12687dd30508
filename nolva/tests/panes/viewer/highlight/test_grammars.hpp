// Test support: a pack made from grammars written in the test, and the scope
// stacks a parse gives, so rules can be checked on small hand-made grammars.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "panes/viewer/highlight/grammar.hpp"
#include "panes/viewer/highlight/parse_state.hpp"

namespace nolva::panes::viewer::highlight::testing {

// Keeps the pack bytes alive for the library that reads them.
struct TestLibrary {
  std::shared_ptr<std::string> bytes;
  std::shared_ptr<GrammarLibrary> library;
};

// `injections` maps a scope to the scopes of the grammars injected into it.
inline TestLibrary make_library(const std::vector<nlohmann::json>& grammars,
                                const nlohmann::json& injections = nlohmann::json::object()) {
  nlohmann::json index = {{"syntaxes", nlohmann::json::array()},
                          {"grammars", nlohmann::json::array()},
                          {"themes", nlohmann::json::array()},
                          {"injections", injections}};
  std::string pieces;
  for (const auto& g : grammars) {
    const std::string raw = g.dump();
    uLongf size = compressBound(raw.size());
    std::string z(size, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    z.resize(size);
    index["grammars"].push_back({{"scope", g["scopeName"]}, {"offset", pieces.size()},
                                 {"size", z.size()}, {"raw_size", raw.size()}});
    pieces += z;
  }
  const std::string idx = index.dump();
  auto bytes = std::make_shared<std::string>("NOLVAHL1");
  for (int i = 0; i < 4; ++i) bytes->push_back(char((idx.size() >> (8 * i)) & 0xFF));
  *bytes += idx + pieces;
  auto pack = open_pack({reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()});
  return {bytes, std::make_shared<GrammarLibrary>(std::move(*pack))};
}

// Every regular expression of the named grammars of `library` ("match",
// "begin", "end" and "while", at any depth), for checks against real patterns.
inline std::vector<std::string> grammar_patterns(GrammarLibrary& library,
                                                 std::initializer_list<const char*> scopes) {
  std::vector<std::string> patterns;
  auto walk = [&](auto&& self, const nlohmann::json& j) -> void {
    if (j.is_object()) {
      for (const char* key : {"match", "begin", "end", "while"})
        if (auto it = j.find(key); it != j.end() && it->is_string()) patterns.push_back(it->get<std::string>());
      for (const auto& v : j) self(self, v);
    } else if (j.is_array()) {
      for (const auto& v : j) self(self, v);
    }
  };
  for (const char* scope : scopes) {
    auto j = library.grammar_json(scope);
    if (j == nullptr) ADD_FAILURE() << "no grammar for " << scope;
    else walk(walk, *j);
  }
  return patterns;
}

// Each line's text paired with the scope stack (names joined by spaces) at
// every byte, computed by replaying the parse's operations.
struct ParsedLine {
  std::vector<std::string> stacks;  // one per byte of the line, line feed included
  bool ok = true;
};

inline std::vector<ParsedLine> parse_all(ParseState& state, const std::vector<std::string>& lines,
                                         std::vector<std::string>& path) {
  std::vector<ParsedLine> out;
  for (const auto& l : lines) {
    const std::string line = l + "\n";
    ParsedLine p;
    ScopeOps ops_value;
    p.ok = parse_line(state, line, ops_value).has_value();
    const ScopeOps* ops = &ops_value;
    std::size_t k = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      for (; k < ops->size() && (*ops)[k].position <= i; ++k) {
        const auto& op = (*ops)[k];
        if (op.kind == ScopeOp::Kind::Push) path.emplace_back(scope_name(op.scope));
        else path.resize(path.size() - std::min<std::size_t>(op.count, path.size()));
      }
      std::string joined;
      for (const auto& s : path) joined += (joined.empty() ? "" : " ") + s;
      p.stacks.push_back(joined);
    }
    if (!p.ok) p.stacks.assign(p.stacks.size(), "<failed>");
    for (; k < ops->size(); ++k) {
      const auto& op = (*ops)[k];
      if (op.kind == ScopeOp::Kind::Push) path.emplace_back(scope_name(op.scope));
      else path.resize(path.size() - std::min<std::size_t>(op.count, path.size()));
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace nolva::panes::viewer::highlight::testing
