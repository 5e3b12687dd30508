// A TextMate grammar made ready for parsing: its rules (match, begin/end,
// begin/while, containers and includes), resolved against the other grammars
// of the library, with the regular expressions compiled on first use. One
// Grammar per syntax that is highlighted; parsing a line is in parse_state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "panes/viewer/highlight/pack.hpp"
#include "panes/viewer/highlight/regex.hpp"
#include "panes/viewer/highlight/scope.hpp"
#include "panes/viewer/highlight/selector.hpp"

namespace nolva::panes::viewer::highlight {

using RuleId = std::uint32_t;
inline constexpr RuleId kNoRule = ~RuleId{0};
using RegexId = std::uint32_t;
inline constexpr RegexId kNoRegex = ~RegexId{0};

// A scope name as a grammar writes it; "$1" and "${1:/downcase}" take the
// text of a group of the match.
struct ScopeName {
  std::string text;
  Scope fixed = kNoScope;  // when the text refers to no group
  bool dynamic = false;
  Scope resolve(std::string_view line, const Captures& captures) const;
};

struct CaptureRule {
  ScopeName name;
  ScopeName content_name;
  RuleId patterns = kNoRule;  // a container rule when the capture has patterns
};
using CaptureList = std::vector<std::optional<CaptureRule>>;

// The named rules of a grammar or of a rule; each is built from its JSON the
// first time an include names it, since most of a large grammar's are never
// named by the text at hand.
struct Repository {
  mutable std::unordered_map<std::string, RuleId> rules;
  mutable std::unordered_map<std::string, const nlohmann::json*> unbuilt;
  const Repository* parent = nullptr;
  std::size_t unit = 0;  // the grammar the rules were written in
};

struct Rule {
  enum class Kind : std::uint8_t { Match, BeginEnd, BeginWhile, Container, Include };
  Kind kind = Kind::Container;
  ScopeName name;
  ScopeName content_name;
  RegexId match = kNoRegex;  // match, or begin
  RegexId end = kNoRegex;    // end, or while
  bool end_has_back_references = false;
  bool apply_end_pattern_last = false;
  CaptureList captures, begin_captures, end_captures, while_captures;
  std::vector<RuleId> patterns;
  std::string include;                  // Include: the reference as written
  const Repository* repository = nullptr;  // where references are looked up
  std::size_t unit = 0;                 // the grammar the rule was written in

  // The candidates of this rule as a frame: (pattern, rule) in order.
  bool collected = false;
  std::vector<std::pair<RegexId, RuleId>> candidates;
};

// The grammars stored in the program, inflated and read on first use.
class GrammarLibrary {
public:
  explicit GrammarLibrary(Pack pack);
  // The grammar as JSON, or null when the library has no such scope.
  std::shared_ptr<const nlohmann::json> grammar_json(std::string_view scope);
  const Pack& pack() const { return pack_; }

private:
  std::mutex mutex_;
  Pack pack_;
  std::map<std::string, std::shared_ptr<const nlohmann::json>, std::less<>> cache_;
};

// Patterns a grammar adds wherever its selector matches the scopes in force.
struct Injection {
  InjectionSelector selector;
  RuleId rule = kNoRule;  // a container of the injected patterns
};

struct ScopePathHash {
  std::size_t operator()(const std::vector<Scope>& path) const noexcept {
    std::size_t h = path.size();
    for (Scope s : path) h = h * 1000003u ^ s;
    return h;
  }
};

// One cached search result of a pattern within the line being parsed: a
// search from `from` to the end of the line, or, when the pattern was only
// ruled out by its leading bytes, the first place a match could begin.
struct SearchSlot {
  std::uint64_t stamp = 0;
  std::size_t from = 0;
  bool searched = false;
  bool found = false;
  std::size_t earliest = 0;  // unless searched: no match begins in [from, earliest)
  Captures captures;
};

// What the parser did, for measuring its cost: the searches handed to the
// engine and the bytes looked at to rule patterns out before searching.
struct ParseCounts {
  std::uint64_t searches = 0;
  std::uint64_t scanned_bytes = 0;
};

class Grammar {
public:
  // The grammar of `scope`, or null when the library cannot give it.
  // `as_written` compiles every pattern exactly as written and searches it
  // without any shortcut, for checking the shortcuts against.
  static std::shared_ptr<const Grammar> create(std::shared_ptr<GrammarLibrary> library,
                                               std::string_view scope, bool as_written = false);

  RuleId root() const { return root_; }
  const std::vector<Injection>& injections() const { return injections_; }
  Scope root_scope() const { return root_scope_; }

  // Everything below is the parser's, used under mutex().
  std::mutex& mutex() const { return mutex_; }
  const Rule& rule(RuleId id) const { return *rules_[id]; }
  const Regex& regex(RegexId id) const { return *regexes_[id]; }
  // The rule's candidates, resolved on first use.
  const std::vector<std::pair<RegexId, RuleId>>& candidates(RuleId id) const;
  // The pattern made from a concrete end or while source.
  RegexId regex_for(const std::string& source) const;
  SearchSlot& slot(RegexId id) const { return slots_[id]; }
  // Whether each injection's selector holds for the scopes (outermost
  // first), remembered for the paths seen.
  const std::vector<char>& injections_selected(const std::vector<Scope>& path) const;
  std::uint64_t next_stamp() const { return ++stamp_; }
  ParseCounts& counts() const { return counts_; }

  Grammar() = default;

private:
  struct Unit {
    std::string scope;
    RuleId root = kNoRule;
    const Repository* repository = nullptr;
    std::shared_ptr<const nlohmann::json> json;  // what its rules are built from
  };

  std::optional<std::size_t> load_unit(std::string_view scope) const;
  Repository* new_repository(const nlohmann::json& entries, std::size_t unit, const Repository* parent) const;
  RuleId named_rule(const Repository* repo, std::string_view name) const;
  // A new rule's place, taken before its children take theirs and filled
  // once they are built.
  RuleId reserve_rule() const;
  void add_patterns(Rule& r, const nlohmann::json& patterns, std::size_t unit, const Repository* repo) const;
  RuleId build_rule(const nlohmann::json& j, std::size_t unit, const Repository* repo) const;
  RuleId build_container(const nlohmann::json& patterns, std::size_t unit, const Repository* repo) const;
  CaptureList build_captures(const nlohmann::json& j, std::size_t unit, const Repository* repo) const;
  RegexId add_regex(const std::string& source) const;
  RuleId resolve_include(const Rule& include) const;
  void collect(RuleId id, std::vector<std::pair<RegexId, RuleId>>& out, std::vector<RuleId>& seen) const;

  std::shared_ptr<GrammarLibrary> library_;
  bool as_written_ = false;
  RuleId root_ = kNoRule;
  std::vector<Injection> injections_;  // the highlighted grammar's own
  Scope root_scope_ = kNoScope;
  mutable std::mutex mutex_;
  mutable std::vector<std::unique_ptr<Rule>> rules_;
  mutable std::vector<std::unique_ptr<Regex>> regexes_;
  mutable std::unordered_map<std::string, RegexId> regex_by_source_;
  mutable std::vector<SearchSlot> slots_;  // one a pattern, made with it
  mutable std::vector<std::unique_ptr<Repository>> repositories_;
  mutable std::vector<Unit> units_;
  mutable std::map<std::string, std::optional<std::size_t>, std::less<>> unit_by_scope_;
  mutable std::uint64_t stamp_ = 0;
  mutable ParseCounts counts_;
  mutable std::unordered_map<std::vector<Scope>, std::vector<char>, ScopePathHash> selected_;
};

}  // namespace nolva::panes::viewer::highlight
