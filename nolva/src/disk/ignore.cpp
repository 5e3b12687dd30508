#include "disk/ignore.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/dir.hpp"
#include "platform/path_text.hpp"

namespace nolva::disk {

namespace {

enum class Wild { Match, NoMatch, AbortAll, AbortToStarStar };

constexpr std::size_t kLongestPattern = 8192;

bool in_class(std::string_view name, unsigned char c) {
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  if (name == "xdigit") return std::isxdigit(c);
  return false;
}

bool known_class(std::string_view name) {
  static const char* const names[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                      "lower", "print", "punct", "space", "upper", "xdigit"};
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

// Results of `dowild` by (pattern position, text position). Several "**"
// make the backtracking exponential ("**/**/**/..."); remembering what each
// position pair gave keeps it polynomial. A flat table serves the usual
// sizes; a map the rare long pattern against a long path.
class WildMemo {
 public:
  WildMemo(std::size_t pattern_size, std::size_t text_size) : width_(text_size + 1) {
    const std::size_t cells = (pattern_size + 1) * width_;
    if (cells <= kFlatCells) flat_.assign(cells, kUnknown);
  }
  std::optional<Wild> get(std::size_t p, std::size_t t) const {
    if (!flat_.empty()) {
      const std::uint8_t v = flat_[p * width_ + t];
      return v == kUnknown ? std::nullopt : std::optional<Wild>(Wild(v));
    }
    auto it = map_.find(std::uint64_t(p) * width_ + t);
    return it == map_.end() ? std::nullopt : std::optional<Wild>(it->second);
  }
  void put(std::size_t p, std::size_t t, Wild w) {
    if (!flat_.empty()) flat_[p * width_ + t] = std::uint8_t(w);
    else map_.emplace(std::uint64_t(p) * width_ + t, w);
  }

 private:
  static constexpr std::size_t kFlatCells = 1 << 16;
  static constexpr std::uint8_t kUnknown = 0xFF;
  std::size_t width_;
  std::vector<std::uint8_t> flat_;
  std::unordered_map<std::uint64_t, Wild> map_;
};

Wild dowild_at(std::string_view pat, std::size_t p, std::string_view text, std::size_t t, WildMemo* memo);

Wild dowild(std::string_view pat, std::size_t p, std::string_view text, std::size_t t, WildMemo* memo) {
  if (!memo) return dowild_at(pat, p, text, t, nullptr);
  if (auto known = memo->get(p, t)) return *known;
  Wild w = dowild_at(pat, p, text, t, memo);
  memo->put(p, t, w);
  return w;
}

// Follows git's wildmatch.c; positions past the end read as NUL.
Wild dowild_at(std::string_view pat, std::size_t p, std::string_view text, std::size_t t, WildMemo* memo) {
  auto P = [&](std::size_t i) -> unsigned char { return i < pat.size() ? (unsigned char)pat[i] : 0; };
  auto T = [&](std::size_t i) -> unsigned char { return i < text.size() ? (unsigned char)text[i] : 0; };
  for (; P(p) != 0; ++t, ++p) {
    unsigned char p_ch = P(p);
    unsigned char t_ch = T(t);
    if (t_ch == 0 && p_ch != '*') return Wild::AbortAll;
    switch (p_ch) {
      case '\\':
        // A literal next character; a trailing backslash matches nothing.
        p_ch = P(++p);
        if (p_ch == 0) return Wild::NoMatch;
        if (t_ch != p_ch) return Wild::NoMatch;
        continue;
      default:
        if (t_ch != p_ch) return Wild::NoMatch;
        continue;
      case '?':
        if (t_ch == '/') return Wild::NoMatch;
        continue;
      case '*': {
        bool match_slash;
        if (P(++p) == '*') {
          const bool at_start = p < 2 || P(p - 2) == '/';
          while (P(++p) == '*') {
          }
          if (at_start && (P(p) == 0 || P(p) == '/' || (P(p) == '\\' && P(p + 1) == '/'))) {
            if (P(p) == '/' && dowild(pat, p + 1, text, t, memo) == Wild::Match) return Wild::Match;
            match_slash = true;
          } else {
            match_slash = false;  // not a real "**": one "*"
          }
        } else {
          match_slash = false;
        }
        if (P(p) == 0) {
          // A trailing "**" matches everything; a trailing "*" only within
          // the final component.
          if (!match_slash && text.find('/', t) != std::string_view::npos) return Wild::NoMatch;
          return Wild::Match;
        }
        if (!match_slash && P(p) == '/') {
          // "*/" matches up to the next slash, which the loop consumes.
          auto slash = text.find('/', t);
          if (slash == std::string_view::npos) return Wild::NoMatch;
          t = slash;
          break;
        }
        for (;;) {
          if (t_ch == 0) break;
          Wild m = dowild(pat, p, text, t, memo);
          if (m != Wild::NoMatch) {
            if (!match_slash || m != Wild::AbortToStarStar) return m;
          } else if (!match_slash && t_ch == '/') {
            return Wild::AbortToStarStar;
          }
          t_ch = T(++t);
        }
        return Wild::AbortAll;
      }
      case '[': {
        p_ch = P(++p);
        if (p_ch == '^') p_ch = '!';
        const bool negated = p_ch == '!';
        if (negated) p_ch = P(++p);
        unsigned char prev_ch = 0;
        bool matched = false;
        do {
          if (p_ch == 0) return Wild::AbortAll;
          if (p_ch == '\\') {
            p_ch = P(++p);
            if (p_ch == 0) return Wild::AbortAll;
            if (t_ch == p_ch) matched = true;
          } else if (p_ch == '-' && prev_ch && P(p + 1) && P(p + 1) != ']') {
            p_ch = P(++p);
            if (p_ch == '\\') {
              p_ch = P(++p);
              if (p_ch == 0) return Wild::AbortAll;
            }
            if (t_ch <= p_ch && t_ch >= prev_ch) matched = true;
            p_ch = 0;  // so that prev_ch becomes 0: no range may follow
          } else if (p_ch == '[' && P(p + 1) == ':') {
            std::size_t s = p + 2;
            p = s;
            while (P(p) != 0 && P(p) != ']') ++p;
            if (P(p) == 0) return Wild::AbortAll;
            if (p < s + 1 || P(p - 1) != ':') {
              // No ":]": the "[" is an ordinary member.
              p = s - 2;
              p_ch = '[';
              if (t_ch == p_ch) matched = true;
              continue;
            }
            std::string_view name = pat.substr(s, p - 1 - s);
            if (!known_class(name)) return Wild::AbortAll;
            if (in_class(name, t_ch)) matched = true;
            p_ch = 0;
          } else if (t_ch == p_ch) {
            matched = true;
          }
        } while (prev_ch = p_ch, (p_ch = P(++p)) != ']');
        if (matched == negated || t_ch == '/') return Wild::NoMatch;
        continue;
      }
    }
  }
  return t < text.size() ? Wild::NoMatch : Wild::Match;
}

// Drops trailing spaces that are not escaped by a backslash.
std::string_view trim_trailing_spaces(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    // Count the backslashes before this space: an odd number escapes it.
    std::size_t b = end - 1, n = 0;
    while (b > 0 && line[b - 1] == '\\') --b, ++n;
    if (n % 2 == 1) break;
    --end;
  }
  return line.substr(0, end);
}

}  // namespace

// Named, not anonymous: IgnoreFile::Index files its patterns by these keys.
namespace ignore_keys {

// Where a pattern is filed: a literal piece every path it matches holds.
enum class KeyKind : std::uint8_t { Name, Component, NameEnd, NameStart };

// A piece of a pattern, viewed in the pattern's own text.
struct Key {
  KeyKind kind;
  std::string_view text;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& k) const {
    return std::hash<std::string_view>{}(k.text) ^ (std::size_t(k.kind) * 0x9E3779B97F4A7C15ull);
  }
};

}  // namespace ignore_keys

using ignore_keys::Key;
using ignore_keys::KeyHash;
using ignore_keys::KeyKind;

namespace {

// A pattern as far as deciding goes: its text and its three flags.
struct PatternKey {
  std::string_view glob;
  std::uint8_t flags;
  bool operator==(const PatternKey&) const = default;
};

struct PatternKeyHash {
  std::size_t operator()(const PatternKey& k) const { return std::hash<std::string_view>{}(k.glob) + k.flags; }
};

bool is_special(char c) { return c == '*' || c == '?' || c == '[' || c == ']' || c == '\\'; }

bool is_literal(std::string_view s) { return std::none_of(s.begin(), s.end(), is_special); }

// The literal pieces of one component a path component must hold to match
// it: the whole of it, or its start and end up to the first and from the
// last wildcard.
void component_keys(std::string_view c, bool final, std::vector<Key>& out) {
  if (c.empty()) return;
  if (is_literal(c)) {
    out.push_back({final ? KeyKind::Name : KeyKind::Component, c});
    return;
  }
  if (!final) return;
  std::size_t start = 0;
  while (start < c.size() && !is_special(c[start])) ++start;
  std::size_t end = c.size();
  while (end > 0 && !is_special(c[end - 1])) --end;
  if (end < c.size()) out.push_back({KeyKind::NameEnd, c.substr(end)});
  if (start > 0) out.push_back({KeyKind::NameStart, c.substr(0, start)});
}

// Every literal piece a path must hold to match the pattern. With
// WM_PATHNAME only a "**" component spans slashes, so each other component
// of the pattern meets exactly one component of the path, and the last one
// (unless it is "**") meets the final name. A backslash's escapes are left
// to the matcher: such a pattern is filed nowhere and always tried.
void pattern_keys(const IgnorePattern& pat, std::vector<Key>& out) {
  std::string_view glob = pat.glob;
  if (glob.find('\\') != std::string_view::npos) return;
  if (pat.basename) {
    component_keys(glob, true, out);
    return;
  }
  while (!glob.empty()) {
    const auto slash = glob.find('/');
    const std::string_view c = glob.substr(0, slash);
    glob = slash == std::string_view::npos ? std::string_view() : glob.substr(slash + 1);
    const bool final = slash == std::string_view::npos;
    if (final && c == "**") break;
    component_keys(c, final, out);
  }
}

}  // namespace

bool wildmatch(std::string_view pattern, std::string_view text) {
  const auto first = pattern.find("**");
  if (first == std::string_view::npos || pattern.find("**", first + 2) == std::string_view::npos)
    return dowild(pattern, 0, text, 0, nullptr) == Wild::Match;
  WildMemo memo(pattern.size(), text.size());
  return dowild(pattern, 0, text, 0, &memo) == Wild::Match;
}

IgnoreFile IgnoreFile::parse(std::string_view text) {
  IgnoreFile file;
  std::vector<IgnorePattern> patterns;
  patterns.reserve(std::size_t(std::count(text.begin(), text.end(), '\n')) + 1);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    // Every character but "*" needs one of the path's, so a pattern this long
    // matches no path the system allows; dropping it also bounds how deep
    // the matcher recurses.
    if (line.size() > kLongestPattern) continue;
    line = trim_trailing_spaces(line);
    IgnorePattern pat;
    if (!line.empty() && line[0] == '!') {
      pat.negated = true;
      line.remove_prefix(1);
    }
    if (line.ends_with('/')) {
      pat.dir_only = true;
      line.remove_suffix(1);
    }
    if (line.empty()) continue;
    pat.basename = line.find('/') == std::string_view::npos;
    if (line[0] == '/') line.remove_prefix(1);
    pat.glob = std::string(line);
    patterns.push_back(std::move(pat));
  }
  if (!patterns.empty()) file.index_ = std::make_shared<const Index>(std::move(patterns));
  return file;
}

struct IgnoreFile::Index {
  // The file's patterns, in file order. The pieces below view their text, so
  // they are never changed once filed.
  std::vector<IgnorePattern> patterns;
  // Every piece of every pattern, numbered; the patterns filed under piece
  // n are filed[starts[n] .. starts[n + 1]), ascending.
  std::unordered_map<Key, std::uint32_t, KeyHash> ids;
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> filed;
  std::vector<std::uint32_t> always;  // filed nowhere: tried for every path
  std::size_t longest_end = 0;
  std::size_t longest_start = 0;
  bool any_name = false;
  bool any_component = false;

  // Files each pattern under its rarest piece. A pattern repeated later in
  // the file can never decide, so only its last copy is filed. A file of
  // many rules is parsed where someone waits for it, so this makes no string
  // and no list per pattern or piece.
  explicit Index(std::vector<IgnorePattern> all) : patterns(std::move(all)) {
    const std::size_t count = patterns.size();
    std::vector<bool> live(count, true);
    {
      std::unordered_set<PatternKey, PatternKeyHash> seen;
      seen.reserve(count);
      for (std::size_t i = count; i-- > 0;) {
        const auto& p = patterns[i];
        const auto flags = std::uint8_t((p.negated ? 1 : 0) | (p.dir_only ? 2 : 0) | (p.basename ? 4 : 0));
        live[i] = seen.insert(PatternKey{p.glob, flags}).second;
      }
    }
    // The pieces of pattern i are key_ids[key_from[i] .. key_from[i + 1]).
    std::vector<std::uint32_t> key_ids, key_from(count + 1, 0), uses;
    std::vector<Key> keys;
    ids.reserve(count + count / 2);
    for (std::size_t i = 0; i < count; ++i) {
      key_from[i] = std::uint32_t(key_ids.size());
      if (!live[i]) continue;
      keys.clear();
      pattern_keys(patterns[i], keys);
      for (const auto& k : keys) {
        auto [it, fresh] = ids.try_emplace(k, std::uint32_t(uses.size()));
        if (fresh) uses.push_back(0);
        ++uses[it->second];
        key_ids.push_back(it->second);
      }
    }
    key_from[count] = std::uint32_t(key_ids.size());
    constexpr std::uint32_t kNowhere = UINT32_MAX;
    std::vector<std::uint32_t> best(count, kNowhere);
    std::vector<std::uint32_t> filed_under(uses.size() + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
      if (!live[i]) continue;
      std::size_t best_uses = 0;
      for (std::uint32_t k = key_from[i]; k < key_from[i + 1]; ++k) {
        const std::uint32_t id = key_ids[k];
        if (best[i] == kNowhere || uses[id] < best_uses) best[i] = id, best_uses = uses[id];
      }
      if (best[i] == kNowhere) always.push_back(std::uint32_t(i));
      else ++filed_under[best[i] + 1];
    }
    for (std::size_t n = 1; n < filed_under.size(); ++n) filed_under[n] += filed_under[n - 1];
    starts = filed_under;
    filed.resize(starts.back());
    for (std::size_t i = 0; i < count; ++i)
      if (best[i] != kNowhere) filed[filed_under[best[i]]++] = std::uint32_t(i);
    for (const auto& [key, id] : ids) {
      if (starts[id] == starts[id + 1]) continue;
      switch (key.kind) {
        case KeyKind::Name: any_name = true; break;
        case KeyKind::Component: any_component = true; break;
        case KeyKind::NameEnd: longest_end = std::max(longest_end, key.text.size()); break;
        case KeyKind::NameStart: longest_start = std::max(longest_start, key.text.size()); break;
      }
    }
  }

  // The lists of patterns that could match the path; each list ascending.
  void candidates(std::string_view relative, std::string_view name,
                  std::vector<std::span<const std::uint32_t>>& out) const {
    auto add = [&](KeyKind kind, std::string_view text) {
      auto it = ids.find(Key{kind, text});
      if (it == ids.end()) return;
      const std::uint32_t from = starts[it->second], to = starts[it->second + 1];
      if (from != to) out.emplace_back(filed.data() + from, to - from);
    };
    if (!always.empty()) out.emplace_back(always);
    if (any_name) add(KeyKind::Name, name);
    if (any_component) {
      std::string_view rest = relative;
      while (!rest.empty()) {
        const auto slash = rest.find('/');
        add(KeyKind::Component, rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
      }
    }
    for (std::size_t n = 1; n <= std::min(longest_end, name.size()); ++n)
      add(KeyKind::NameEnd, name.substr(name.size() - n));
    for (std::size_t n = 1; n <= std::min(longest_start, name.size()); ++n)
      add(KeyKind::NameStart, name.substr(0, n));
  }
};

const std::vector<IgnorePattern>& IgnoreFile::patterns() const {
  static const std::vector<IgnorePattern> none;
  return index_ ? index_->patterns : none;
}

IgnoreVerdict IgnoreFile::match(std::string_view relative, std::string_view name, bool is_dir) const {
  if (!index_) return IgnoreVerdict::None;
  std::vector<std::span<const std::uint32_t>> lists;
  index_->candidates(relative, name, lists);
  // The last pattern in the file that matches decides: the candidates are
  // tried from the highest index down, taking from the back of each list.
  std::vector<std::size_t> left;
  left.reserve(lists.size());
  for (const auto& l : lists) left.push_back(l.size());
  for (;;) {
    std::size_t pick = lists.size();
    std::uint32_t highest = 0;
    for (std::size_t i = 0; i < lists.size(); ++i) {
      if (left[i] == 0) continue;
      const std::uint32_t v = lists[i][left[i] - 1];
      if (pick == lists.size() || v > highest) pick = i, highest = v;
    }
    if (pick == lists.size()) return IgnoreVerdict::None;
    --left[pick];
    const IgnorePattern& p = index_->patterns[highest];
    if (p.dir_only && !is_dir) continue;
    if (wildmatch(p.glob, p.basename ? name : relative))
      return p.negated ? IgnoreVerdict::Keep : IgnoreVerdict::Ignore;
  }
}

std::optional<std::filesystem::path> excludes_file_setting(std::string_view text,
                                                           const std::optional<std::filesystem::path>& home) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
  };
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
  };
  std::optional<std::filesystem::path> found;
  bool in_core = false;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      auto close = line.find(']');
      if (close == std::string_view::npos) continue;
      in_core = lower(trim(line.substr(1, close - 1))) == "core";
      line = trim(line.substr(close + 1));  // a key may follow on the same line
      if (line.empty()) continue;
    }
    if (!in_core) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos || lower(trim(line.substr(0, eq))) != "excludesfile") continue;
    std::string_view raw = trim(line.substr(eq + 1));
    std::string value;
    bool quoted = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (c == '\\' && i + 1 < raw.size()) {
        char n = raw[++i];
        value += n == 'n' ? '\n' : n == 't' ? '\t' : n;
      } else if (!quoted && (c == '#' || c == ';')) {
        break;
      } else {
        value += c;
      }
    }
    if (!quoted) value = std::string(trim(value));
    if (value.empty()) {
      found.reset();
    } else if (value.starts_with("~/")) {
      if (home) found = *home / platform::path_from_utf8(value.substr(2));
    } else if (is_absolute_path_text(value)) {
      found = platform::path_from_utf8(value);
    }
  }
  return found;
}

bool is_absolute_path_text(std::string_view text) {
  return !text.empty() && (text[0] == '/' || platform::path_from_utf8(text).is_absolute());
}

std::vector<std::filesystem::path> user_git_configs() {
  auto home = platform::home_dir();
  std::vector<std::filesystem::path> configs;
  if (auto v = platform::env_var("XDG_CONFIG_HOME"); v && is_absolute_path_text(*v))
    configs.push_back(platform::path_from_utf8(*v) / "git" / "config");
  else if (home)
    configs.push_back(*home / ".config" / "git" / "config");
  if (home) configs.push_back(*home / ".gitconfig");
  return configs;
}

std::optional<std::filesystem::path> global_excludes_file(const std::optional<std::filesystem::path>& repo_config) {
  auto home = platform::home_dir();
  const std::vector<std::filesystem::path> user = user_git_configs();
  // git reads these in this order; a later setting wins.
  std::vector<std::filesystem::path> configs = user;
  if (repo_config) configs.push_back(*repo_config);
  std::optional<std::filesystem::path> found;
  for (const auto& c : configs) {
    auto text = platform::read_regular_bytes(c, 1u << 20);
    if (!text) continue;
    if (auto v = excludes_file_setting(*text, home)) found = v;
  }
  if (found) return found;
  // Beside the first: $XDG_CONFIG_HOME/git/ignore, else ~/.config/git/ignore.
  if (!user.empty()) return user.front().parent_path() / "ignore";
  return std::nullopt;
}

// Parsed ignore files by path. A tree's walk meets the same files again and
// again (every walk, every folder listed), and a file of many rules costs
// far more to parse than to ask the system whether it changed.
struct IgnoreCache::State {
  struct Entry {
    std::string path;
    platform::FileIdentity identity;
    std::shared_ptr<const IgnoreFile> file;  // none: no rules
    std::size_t bytes = 0;
  };
  using Entries = std::list<Entry>;

  // A parse under way, which others asking for the same file wait for.
  struct Flight {
    platform::FileIdentity identity;
    bool done = false;
    std::shared_ptr<const IgnoreFile> file;
    std::exception_ptr failure;
  };

  explicit State(Parser p) : parse(std::move(p)) {}

  // The kept rules when the file still has the identity they were read
  // with; a kept entry that no longer has it is dropped.
  std::optional<std::shared_ptr<const IgnoreFile>> kept(const std::string& key,
                                                        const std::optional<platform::FileIdentity>& identity) {
    auto it = by_path.find(key);
    if (it == by_path.end()) return std::nullopt;
    if (identity && it->second->identity == *identity) {
      entries.splice(entries.begin(), entries, it->second);
      return it->second->file;
    }
    drop(it);
    return std::nullopt;
  }

  std::shared_ptr<Flight> flight_of(const std::string& key, const platform::FileIdentity& identity) {
    auto it = flights.find(key);
    return it != flights.end() && it->second->identity == identity ? it->second : nullptr;
  }

  void drop(std::unordered_map<std::string, Entries::iterator>::iterator it) {
    held -= it->second->bytes;
    entries.erase(it->second);
    by_path.erase(it);
  }

  void keep(const std::string& key, const platform::FileIdentity& identity, std::shared_ptr<const IgnoreFile> file,
            std::size_t bytes) {
    if (auto it = by_path.find(key); it != by_path.end()) drop(it);
    entries.push_front(Entry{key, identity, std::move(file), bytes});
    by_path.emplace(key, entries.begin());
    held += bytes;
    while (entries.size() > kMostFiles || held > kMostBytes) drop(by_path.find(entries.back().path));
  }

  static constexpr std::int64_t kSettledNs = 2'000'000'000;
  static constexpr std::size_t kMostFiles = 4096;
  static constexpr std::size_t kMostBytes = std::size_t(64) << 20;
  Parser parse;
  std::mutex mutex;
  std::condition_variable parsed;
  Entries entries;  // most recently used first
  std::unordered_map<std::string, Entries::iterator> by_path;
  std::unordered_map<std::string, std::shared_ptr<Flight>> flights;
  std::size_t held = 0;
  std::size_t waiting = 0;
};

IgnoreCache::IgnoreCache(Parser parse) : state_(std::make_unique<State>(std::move(parse))) {}

IgnoreCache::~IgnoreCache() = default;

std::shared_ptr<const IgnoreFile> IgnoreCache::load(const std::filesystem::path& path) {
  State& s = *state_;
  const auto identity = platform::regular_file_identity(path);
  const std::string key = platform::path_to_utf8(path);
  auto flight = std::make_shared<State::Flight>();
  {
    std::unique_lock lock(s.mutex);
    if (auto file = s.kept(key, identity)) return *file;
    if (!identity) return nullptr;
    if (auto under_way = s.flight_of(key, *identity)) {
      ++s.waiting;
      s.parsed.wait(lock, [&] { return under_way->done; });
      --s.waiting;
      if (under_way->failure) std::rethrow_exception(under_way->failure);
      return under_way->file;
    }
    flight->identity = *identity;
    s.flights[key] = flight;
  }
  std::optional<platform::RegularFile> read;
  std::shared_ptr<const IgnoreFile> file;
  try {
    auto got = platform::read_regular_file(path, kIgnoreFileCap);
    if (got) {
      read = std::move(*got);
      auto parsed = s.parse(read->bytes);
      if (!parsed.empty()) file = std::make_shared<const IgnoreFile>(std::move(parsed));
    }
  } catch (...) {
    flight->failure = std::current_exception();
  }
  std::lock_guard lock(s.mutex);
  if (auto it = s.flights.find(key); it != s.flights.end() && it->second == flight) s.flights.erase(it);
  flight->done = true;
  flight->file = file;
  s.parsed.notify_all();
  if (flight->failure) std::rethrow_exception(flight->failure);
  if (!read) return nullptr;
  // A file changed within the clock's step of its last change keeps its
  // identity; until it is older than that step could be, it is read again.
  const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch()).count();
  if (read->identity.modified_ns <= now_ns - State::kSettledNs) s.keep(key, read->identity, file, read->bytes.size());
  return file;
}

std::optional<std::shared_ptr<const IgnoreFile>> IgnoreCache::load_ready(const std::filesystem::path& path,
                                                                           std::size_t parse_here) {
  State& s = *state_;
  const auto identity = platform::regular_file_identity(path);
  const std::string key = platform::path_to_utf8(path);
  {
    std::lock_guard lock(s.mutex);
    if (auto file = s.kept(key, identity)) return file;
    if (!identity) return std::shared_ptr<const IgnoreFile>();
    if (s.flight_of(key, *identity) || identity->size > parse_here) return std::nullopt;
  }
  return load(path);
}

std::size_t IgnoreCache::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiting;
}

IgnoreCache& ignore_cache() {
  // Never destroyed: a walk thread may still ask while the program exits.
  static auto* cache = new IgnoreCache;
  return *cache;
}

std::shared_ptr<const IgnoreFile> load_ignore_file(const std::filesystem::path& path) {
  return ignore_cache().load(path);
}

}  // namespace nolva::disk
