// Turning TextMate grammar JSON into rules, resolving includes ($self, $base,
// #name, scope and scope#name), gathering the injections a grammar takes and
// listing a rule's candidate patterns.
#include "panes/viewer/highlight/grammar.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace nolva::panes::viewer::highlight {

using nlohmann::json;

namespace {

// True for "$" followed by a digit or "{", as in "entity.$1" or "${2:/upcase}", so such a name is
// rebuilt from each match; a "$" as the last character does not count.
bool refers_to_groups(std::string_view s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == '$' && (std::isdigit(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '{'))
      return true;
  return false;
}

// A missing or non-string key gives a default ScopeName. A name with no group references is
// interned once here; a dynamic one keeps only its text and is interned per match by resolve.
ScopeName scope_name_of(const json& j, const char* key) {
  ScopeName n;
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return n;
  n.text = it->get<std::string>();
  n.dynamic = refers_to_groups(n.text);
  if (!n.dynamic) n.fixed = intern_scope(n.text);
  return n;
}

// Empty for an absent or non-string key, so a "match" of the wrong type still becomes an empty
// pattern below.
std::string string_at(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Copies the text, replacing "$n", "${n}", "${n:/downcase}" and "${n:/upcase}" with the text of
// capture n. For example, "meta.$1.tag" with group 1 matching "Div" gives "meta.Div.tag". Forms it
// does not know, such as "${1:/other}" or "${x}", are copied character by character.
Scope ScopeName::resolve(std::string_view line, const Captures& captures) const {
  if (!dynamic) return fixed;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t group = 0, next = i;
    int fold = 0;  // 1 down, 2 up
    bool ok = false;
    if (text[i] == '$' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      next = i + 1;
      while (next < text.size() && std::isdigit(static_cast<unsigned char>(text[next])))
        group = group * 10 + std::size_t(text[next++] - '0');
      ok = true;
      // Steps back onto the last digit because the loop's ++i moves past it.
      --next;
    } else if (text.compare(i, 2, "${") == 0) {
      std::size_t close = text.find('}', i);
      std::size_t j = i + 2;
      while (j < close && std::isdigit(static_cast<unsigned char>(text[j]))) group = group * 10 + std::size_t(text[j++] - '0');
      // Needs a closing brace and at least one digit; otherwise ok stays false and the "$" is
      // copied as it is.
      if (close != std::string::npos && j > i + 2) {
        std::string_view rest(text.data() + j, close - j);
        if (rest == ":/downcase") fold = 1;
        else if (rest == ":/upcase") fold = 2;
        ok = rest.empty() || fold != 0;
        // Lands on the "}", so the loop resumes after it.
        next = close;
      }
    }
    if (!ok) {
      out += text[i];
      continue;
    }
    // Each group is a begin and end offset into the line. A group that did not take part has a
    // negative begin, and a number past the captures adds nothing, so "a.$9" can resolve to "a.".
    if (group < captures.groups.size() && captures.groups[group].first >= 0) {
      auto [b, e] = captures.groups[group];
      std::string piece(line.substr(std::size_t(b), std::size_t(e - b)));
      // A scope name cannot start with dots or hold spaces from the text.
      while (!piece.empty() && piece.front() == '.') piece.erase(piece.begin());
      for (char& c : piece) {
        if (c == ' ' || c == '\n') c = '_';
        if (fold == 1 && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (fold == 2 && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      }
      out += piece;
    }
    i = next;
  }
  // Interned on every call, once per match that uses the name.
  return intern_scope(out);
}

GrammarLibrary::GrammarLibrary(Pack pack) : pack_(std::move(pack)) {}

// Guarded by the library's mutex. Failures are cached as null too, so a missing or unparsable
// grammar is inflated and parsed at most once. Parsing without exceptions yields a non-object on
// bad input, which the object check turns into null.
std::shared_ptr<const json> GrammarLibrary::grammar_json(std::string_view scope) {
  std::lock_guard lock(mutex_);
  if (auto it = cache_.find(scope); it != cache_.end()) return it->second;
  std::shared_ptr<const json> result;
  if (auto p = pack_.grammars.find(scope); p != pack_.grammars.end()) {
    if (auto raw = inflate_piece(pack_, p->second)) {
      json j = json::parse(*raw, nullptr, false);
      if (j.is_object()) result = std::make_shared<const json>(std::move(j));
    }
  }
  cache_.emplace(std::string(scope), result);
  return result;
}

// Builds under the grammar's own mutex: first the root unit, then the grammar's own injections,
// then those of other grammars. Returns null when the root scope has no usable JSON.
std::shared_ptr<const Grammar> Grammar::create(std::shared_ptr<GrammarLibrary> library,
                                               std::string_view scope, bool as_written) {
  auto g = std::make_shared<Grammar>();
  g->library_ = std::move(library);
  g->as_written_ = as_written;
  std::lock_guard lock(g->mutex_);
  auto unit = g->load_unit(scope);
  if (!unit) return nullptr;
  g->root_ = g->units_[*unit].root;
  g->root_scope_ = intern_scope(scope);
  auto add = [&](std::string_view selector, RuleId rule) {
    for (auto& sel : parse_injection_selector(selector)) g->injections_.push_back({std::move(sel), rule});
  };
  if (auto j = g->library_->grammar_json(scope))
    if (auto inj = j->find("injections"); inj != j->end() && inj->is_object())
      for (auto it = inj->begin(); it != inj->end(); ++it)
        if (it->is_object()) add(it.key(), g->build_rule(*it, *unit, g->units_[*unit].repository));
  // Then the grammars injected into this scope or a scope it begins with: each
  // a whole grammar, its patterns applied where its selector holds.
  const auto& injected = g->library_->pack().injections;
  // Tries each dotted prefix of the scope and then the whole scope. For "text.html.markdown", dot
  // goes 4, 9, npos, looking up "text", "text.html", then "text.html.markdown", and npos ends the
  // loop.
  for (std::size_t dot = 0; dot != std::string_view::npos && !injected.empty();) {
    dot = scope.find('.', dot + 1);
    auto it = injected.find(scope.substr(0, dot));
    if (it == injected.end()) continue;
    for (const std::string& other : it->second) {
      auto j = g->library_->grammar_json(other);
      // An injecting grammar is used only if it has a string "injectionSelector"; its whole root
      // becomes the injected rule.
      if (!j || !j->contains("injectionSelector") || !(*j)["injectionSelector"].is_string()) continue;
      if (auto u = g->load_unit(other)) add((*j)["injectionSelector"].get<std::string>(), g->units_[*u].root);
    }
  }
  // "L:" selectors are tried first and "R:" ones last, in order otherwise.
  std::stable_sort(g->injections_.begin(), g->injections_.end(),
                   [](const Injection& a, const Injection& b) { return a.selector.priority < b.selector.priority; });
  return g;
}

// The nullopt entry stays when the JSON is missing, so that scope answers nullopt from then on
// without asking the library again.
std::optional<std::size_t> Grammar::load_unit(std::string_view scope) const {
  if (auto it = unit_by_scope_.find(scope); it != unit_by_scope_.end()) return it->second;
  unit_by_scope_.emplace(std::string(scope), std::nullopt);  // guards against include cycles
  auto j = library_->grammar_json(scope);
  if (!j) return std::nullopt;
  const std::size_t index = units_.size();
  // The unit is pushed before its rules are built, so they can record its index; its repository
  // and root are filled in afterwards.
  units_.push_back(Unit{std::string(scope), kNoRule, nullptr, j});
  // Rules keep pointers into the grammar's JSON: never into a copy of it.
  static const json kNone;
  const auto r = j->find("repository");
  const Repository* repo = new_repository(r != j->end() ? *r : kNone, index, nullptr);
  units_[index].repository = repo;
  // The grammar itself is a container of its top-level patterns.
  const auto p = j->find("patterns");
  units_[index].root = build_container(p != j->end() ? *p : kNone, index, repo);
  unit_by_scope_[std::string(scope)] = index;
  return index;
}

// Repositories are owned in unique_ptrs, so rules can keep pointers to them while the list grows.
// Entries stay as pointers into the JSON until first looked up.
Repository* Grammar::new_repository(const json& entries, std::size_t unit, const Repository* parent) const {
  Repository* repo = repositories_.emplace_back(std::make_unique<Repository>()).get();
  repo->parent = parent;
  repo->unit = unit;
  if (entries.is_object())
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->is_object()) repo->unbuilt.emplace(it.key(), &*it);
  return repo;
}

// Looks in the nearest repository, then outward through its parents. An entry is built on first
// use and moved from unbuilt to rules, so each named rule is built once and then shared.
RuleId Grammar::named_rule(const Repository* repo, std::string_view name) const {
  const std::string key(name);
  for (; repo != nullptr; repo = repo->parent) {
    if (auto it = repo->rules.find(key); it != repo->rules.end()) return it->second;
    if (auto it = repo->unbuilt.find(key); it != repo->unbuilt.end()) {
      const json& j = *it->second;
      repo->unbuilt.erase(it);
      const RuleId id = build_rule(j, repo->unit, repo);
      repo->rules.emplace(key, id);
      return id;
    }
  }
  return kNoRule;
}

// One Regex per distinct source, so rules with the same pattern share an id. A slot is added
// alongside each regex, keeping both lists indexed by RegexId.
RegexId Grammar::add_regex(const std::string& source) const {
  if (auto it = regex_by_source_.find(source); it != regex_by_source_.end()) return it->second;
  const RegexId id = RegexId(regexes_.size());
  regexes_.push_back(std::make_unique<Regex>(source, as_written_));
  slots_.emplace_back();
  regex_by_source_.emplace(source, id);
  return id;
}

RegexId Grammar::regex_for(const std::string& source) const { return add_regex(source); }

// For a scope path, one flag per injection in injections_ order, telling whether its selector
// matches that path. The returned reference holds only until a later call may clear the map.
const std::vector<char>& Grammar::injections_selected(const std::vector<Scope>& path) const {
  if (auto it = selected_.find(path); it != selected_.end()) return it->second;
  // Bounded: a text with ever new nestings starts the memory afresh.
  if (selected_.size() >= 4096) selected_.clear();
  std::vector<std::string_view> names;
  names.reserve(path.size());
  for (Scope s : path) names.push_back(scope_name(s));
  std::vector<char> holds;
  holds.reserve(injections_.size());
  for (const Injection& injection : injections_) holds.push_back(injection.selector.matches(names));
  return selected_.emplace(path, std::move(holds)).first->second;
}

// Only keys of one to three decimal digits with object values count. The list is sized to the
// highest key, and gaps stay default: keys "1" and "3" give four entries with 0 and 2 empty.
CaptureList Grammar::build_captures(const json& j, std::size_t unit, const Repository* repo) const {
  CaptureList out;
  if (!j.is_object()) return out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    std::size_t n = 0;
    const std::string& key = it.key();
    if (key.empty() || key.size() > 3 || !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        !it->is_object())
      continue;
    n = std::stoul(key);
    if (out.size() <= n) out.resize(n + 1);
    CaptureRule c;
    c.name = scope_name_of(*it, "name");
    c.content_name = scope_name_of(*it, "contentName");
    if (auto p = it->find("patterns"); p != it->end() && p->is_array()) c.patterns = build_container(*p, unit, repo);
    out[n] = std::move(c);
  }
  return out;
}

// The id is taken before the body is built, so a parent's slot exists ahead of its children's.
// rules_ holds unique_ptrs, so a Rule's address survives growth.
RuleId Grammar::reserve_rule() const {
  const RuleId id = RuleId(rules_.size());
  rules_.push_back(std::make_unique<Rule>());
  return id;
}

void Grammar::add_patterns(Rule& r, const json& patterns, std::size_t unit, const Repository* repo) const {
  if (patterns.is_array())
    for (const auto& child : patterns)
      if (child.is_object()) r.patterns.push_back(build_rule(child, unit, repo));
}

// An include keeps only its reference string and is resolved when candidates are collected.
// "match" takes precedence over "begin". "begin" with neither "end" nor "while" falls through to a
// container. A nested repository becomes the child of the current one for this rule and its
// patterns.
RuleId Grammar::build_rule(const json& j, std::size_t unit, const Repository* repo) const {
  const RuleId id = reserve_rule();
  Rule r;
  r.unit = unit;
  r.repository = repo;
  if (auto inc = j.find("include"); inc != j.end() && inc->is_string()) {
    r.kind = Rule::Kind::Include;
    r.include = inc->get<std::string>();
    *rules_[id] = std::move(r);
    return id;
  }
  if (auto nested = j.find("repository"); nested != j.end() && nested->is_object()) {
    repo = new_repository(*nested, unit, repo);
    r.repository = repo;
  }
  r.name = scope_name_of(j, "name");
  r.content_name = scope_name_of(j, "contentName");
  const std::string match = string_at(j, "match"), begin = string_at(j, "begin");
  const std::string end = string_at(j, "end"), whilst = string_at(j, "while");
  if (j.contains("match")) {
    r.kind = Rule::Kind::Match;
    r.match = add_regex(match);
    if (auto c = j.find("captures"); c != j.end()) r.captures = build_captures(*c, unit, repo);
  } else if (j.contains("begin") && (j.contains("end") || j.contains("while"))) {
    const bool is_while = !j.contains("end");
    r.kind = is_while ? Rule::Kind::BeginWhile : Rule::Kind::BeginEnd;
    r.match = add_regex(begin);
    r.end = add_regex(is_while ? whilst : end);
    r.end_has_back_references = regexes_[r.end]->has_back_references();
    r.apply_end_pattern_last = j.value("applyEndPatternLast", 0) != 0;
    CaptureList shared;
    // Plain "captures" serve as the default for whichever of beginCaptures and
    // endCaptures/whileCaptures is absent.
    if (auto c = j.find("captures"); c != j.end()) shared = build_captures(*c, unit, repo);
    auto own = [&](const char* key) {
      auto c = j.find(key);
      return c != j.end() ? build_captures(*c, unit, repo) : shared;
    };
    r.begin_captures = own("beginCaptures");
    if (is_while)
      r.while_captures = own("whileCaptures");
    else
      r.end_captures = own("endCaptures");
  } else {
    r.kind = Rule::Kind::Container;
  }
  if (auto p = j.find("patterns"); p != j.end()) add_patterns(r, *p, unit, repo);
  *rules_[id] = std::move(r);
  return id;
}

// The same as a rule with only "patterns", used for a grammar's top level and for capture
// patterns.
RuleId Grammar::build_container(const json& patterns, std::size_t unit, const Repository* repo) const {
  const RuleId id = reserve_rule();
  Rule r;
  r.unit = unit;
  r.repository = repo;
  add_patterns(r, patterns, unit, repo);
  *rules_[id] = std::move(r);
  return id;
}

// "$self" is the root of the include's own unit; "$base" is the root of the grammar being
// highlighted. "#name" searches outward from the include's repository, while "scope" and
// "scope#name" load that grammar's unit first. An unknown scope or name gives kNoRule.
RuleId Grammar::resolve_include(const Rule& inc) const {
  const std::string& ref = inc.include;
  if (ref == "$self") return units_[inc.unit].root;
  if (ref == "$base") return root_;
  if (!ref.empty() && ref[0] == '#') return named_rule(inc.repository, std::string_view(ref).substr(1));
  const std::size_t hash = ref.find('#');
  const std::string scope = ref.substr(0, hash);
  auto unit = load_unit(scope);
  if (!unit) return kNoRule;
  if (hash == std::string::npos) return units_[*unit].root;
  return named_rule(units_[*unit].repository, std::string_view(ref).substr(hash + 1));
}

// Flattens a rule's patterns in order into (regex, rule) pairs. Includes are followed for up to 64
// hops, and those leading nowhere are dropped. Containers are spliced in place, each at most once
// per collection, so mutual or self inclusion ends. Match, BeginEnd and BeginWhile rules
// contribute their match or begin regex.
void Grammar::collect(RuleId id, std::vector<std::pair<RegexId, RuleId>>& out,
                      std::vector<RuleId>& seen) const {
  for (RuleId child : rules_[id]->patterns) {
    RuleId target = child;
    // Follow includes to the rule they name.
    for (int hops = 0; target != kNoRule && rules_[target]->kind == Rule::Kind::Include && hops < 64; ++hops)
      target = resolve_include(*rules_[target]);
    if (target == kNoRule) continue;
    const Rule& r = *rules_[target];
    if (r.kind == Rule::Kind::Container) {
      if (std::find(seen.begin(), seen.end(), target) != seen.end()) continue;
      seen.push_back(target);
      collect(target, out, seen);
    } else if (r.kind != Rule::Kind::Include && r.match != kNoRegex) {
      out.emplace_back(r.match, target);
    }
  }
}

// Computed on the first call for a rule and cached in it. seen starts with the rule itself, so a
// container that includes itself is not expanded again. The order of the result is the order of
// the grammar's patterns.
const std::vector<std::pair<RegexId, RuleId>>& Grammar::candidates(RuleId id) const {
  Rule& r = *rules_[id];
  if (!r.collected) {
    std::vector<RuleId> seen{id};
    std::vector<std::pair<RegexId, RuleId>> out;
    collect(id, out, seen);
    r.collected = true;
    r.candidates = std::move(out);
  }
  return r.candidates;
}

}  // namespace nolva::panes::viewer::highlight
