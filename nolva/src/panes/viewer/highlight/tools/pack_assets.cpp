// Build-time packer: reads our syntax table, the pinned TextMate grammars and
// our themes, keeps the grammars the table names, the grammars injected into
// them (each grammar's "injectTo", plus our table of what the package leaves
// out) and every grammar those include, and writes one pack of
// zlib-compressed pieces behind a JSON index.
// Pack: "NOLVAHL1", the index length (4 bytes, little-endian), the index, the
// pieces. Not part of the program; the build runs it.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// The rows of one of our tables (tab-separated, "#" starts a comment line),
// each with its line number; false when `row` refuses one, having said why.
template <typename Row>
bool read_table(const fs::path& path, Row row) {
  std::istringstream lines(read_file(path));
  std::string line;
  int line_no = 0;
  while (std::getline(lines, line)) {
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    if (!row(split(line, '\t'), line_no)) return false;
  }
  return true;
}

void collect_includes(const json& j, std::set<std::string>& out) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (it.key() == "include" && it->is_string()) {
        std::string inc = it->get<std::string>();
        if (!inc.empty() && inc[0] != '#' && inc[0] != '$') out.insert(inc.substr(0, inc.find('#')));
      } else {
        collect_includes(*it, out);
      }
    }
  } else if (j.is_array()) {
    for (const auto& e : j) collect_includes(e, out);
  }
}

std::string deflate_all(const std::string& raw) {
  uLongf size = compressBound(raw.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9) != Z_OK) {
    std::cerr << "pack_assets: compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: pack_assets GRAMMARS_DIR SYNTAXES_TSV INJECTIONS_TSV THEMES_DIR OUT\n";
    return 2;
  }
  const fs::path grammars_dir = argv[1], table = argv[2], injections_table = argv[3];
  const fs::path themes_dir = argv[4], out_path = argv[5];

  // Every grammar of the package by its scope name.
  std::map<std::string, json> by_scope;
  std::map<std::string, std::string> scope_of_file;
  for (const auto& e : fs::directory_iterator(grammars_dir)) {
    if (e.path().extension() != ".json") continue;
    json g = json::parse(read_file(e.path()), nullptr, false);
    if (g.is_discarded() || !g.contains("scopeName")) {
      std::cerr << "pack_assets: " << e.path() << " is not a grammar\n";
      return 1;
    }
    std::string scope = g["scopeName"].get<std::string>();
    scope_of_file[e.path().stem().string()] = scope;
    by_scope[scope] = std::move(g);
  }

  // Which injection grammars inject into which scope: the package's own
  // "injectTo", then our table. Only a grammar with a selector can inject.
  std::map<std::string, std::set<std::string>> injected_into;
  for (const auto& [scope, g] : by_scope) {
    auto to = g.find("injectTo");
    if (to == g.end() || !to->is_array() || !g.contains("injectionSelector")) continue;
    for (const auto& target : *to)
      if (target.is_string()) injected_into[target.get<std::string>()].insert(scope);
  }
  const bool injections_read = read_table(injections_table, [&](const auto& cols, int line_no) {
    if (cols.size() != 2 || !scope_of_file.contains(cols[0]) || cols[1].empty() ||
        !by_scope[scope_of_file[cols[0]]].contains("injectionSelector")) {
      std::cerr << injections_table << ":" << line_no
                << ": expected an injection grammar (one with a selector) and the scope it injects into\n";
      return false;
    }
    injected_into[cols[1]].insert(scope_of_file[cols[0]]);
    return true;
  });
  if (!injections_read) return 1;

  json index;
  index["syntaxes"] = json::array();
  std::vector<std::string> wanted;
  const bool syntaxes_read = read_table(table, [&](const auto& cols, int line_no) {
    if (cols.size() != 4 || !scope_of_file.contains(cols[0])) {
      std::cerr << table << ":" << line_no << ": expected grammar, name, extensions, first line\n";
      return false;
    }
    json ext = json::array();
    for (const auto& e : split(cols[2], ' '))
      if (!e.empty()) ext.push_back(e);
    index["syntaxes"].push_back(
        {{"name", cols[1]}, {"scope", scope_of_file[cols[0]]}, {"extensions", ext}, {"first_line", cols[3]}});
    wanted.push_back(scope_of_file[cols[0]]);
    return true;
  });
  if (!syntaxes_read) return 1;

  // A syntax takes the grammars injected into its scope or into a scope its
  // own begins with ("text.html" for "text.html.markdown"), as editors do.
  index["injections"] = json::object();
  for (const auto& syntax : index["syntaxes"]) {
    const std::string scope = syntax["scope"].get<std::string>();
    for (std::size_t dot = 0; dot != std::string::npos;) {
      dot = scope.find('.', dot + 1);
      const std::string prefix = scope.substr(0, dot);
      auto it = injected_into.find(prefix);
      if (it == injected_into.end() || index["injections"].contains(prefix)) continue;
      index["injections"][prefix] = json(std::vector<std::string>(it->second.begin(), it->second.end()));
      wanted.insert(wanted.end(), it->second.begin(), it->second.end());
    }
  }

  // The closure of includes across grammars.
  std::set<std::string> kept;
  while (!wanted.empty()) {
    std::string s = wanted.back();
    wanted.pop_back();
    auto it = by_scope.find(s);
    if (it == by_scope.end() || !kept.insert(s).second) continue;
    std::set<std::string> inc;
    collect_includes(it->second, inc);
    wanted.insert(wanted.end(), inc.begin(), inc.end());
  }

  std::string pieces;
  auto add_piece = [&](const std::string& raw) {
    std::string z = deflate_all(raw);
    json entry = {{"offset", pieces.size()}, {"size", z.size()}, {"raw_size", raw.size()}};
    pieces += z;
    return entry;
  };
  index["grammars"] = json::array();
  for (const auto& s : kept) {
    json entry = add_piece(by_scope[s].dump());
    entry["scope"] = s;
    index["grammars"].push_back(entry);
  }
  index["themes"] = json::array();
  std::vector<fs::path> theme_files;
  for (const auto& e : fs::directory_iterator(themes_dir))
    if (e.path().extension() == ".json") theme_files.push_back(e.path());
  std::sort(theme_files.begin(), theme_files.end());
  for (const auto& p : theme_files) {
    std::string raw = read_file(p);
    json t = json::parse(raw, nullptr, false);
    if (t.is_discarded() || !t.contains("name")) {
      std::cerr << "pack_assets: " << p << " is not a theme\n";
      return 1;
    }
    json entry = add_piece(raw);
    entry["name"] = t["name"];
    index["themes"].push_back(entry);
  }

  std::string idx = index.dump();
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  const std::uint32_t n = idx.size();
  const char len[4] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
  out << "NOLVAHL1";
  out.write(len, 4);
  out << idx << pieces;
  if (!out.flush()) {
    std::cerr << "pack_assets: cannot write " << out_path << "\n";
    return 1;
  }
  std::cout << "pack_assets: " << index["syntaxes"].size() << " syntaxes, " << kept.size()
            << " grammars, " << index["injections"].size() << " scopes with injections, " << theme_files.size() << " themes, " << (12 + idx.size() + pieces.size())
            << " bytes\n";
  return 0;
}
