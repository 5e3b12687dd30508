#include "disk/ignore.hpp"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "platform/env.hpp"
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
// position pair gave keeps it polynomial.
using WildMemo = std::unordered_map<std::uint64_t, Wild>;

Wild dowild_at(std::string_view pat, std::size_t p, std::string_view text, std::size_t t, WildMemo* memo);

Wild dowild(std::string_view pat, std::size_t p, std::string_view text, std::size_t t, WildMemo* memo) {
  if (!memo) return dowild_at(pat, p, text, t, nullptr);
  const std::uint64_t key = std::uint64_t(p) * (text.size() + 1) + t;
  if (auto it = memo->find(key); it != memo->end()) return it->second;
  Wild w = dowild_at(pat, p, text, t, memo);
  memo->emplace(key, w);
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

bool wildmatch(std::string_view pattern, std::string_view text) {
  const auto first = pattern.find("**");
  if (first == std::string_view::npos || pattern.find("**", first + 2) == std::string_view::npos)
    return dowild(pattern, 0, text, 0, nullptr) == Wild::Match;
  WildMemo memo;
  return dowild(pattern, 0, text, 0, &memo) == Wild::Match;
}

IgnoreFile IgnoreFile::parse(std::string_view text) {
  IgnoreFile file;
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
    file.patterns_.push_back(std::move(pat));
  }
  return file;
}

IgnoreVerdict IgnoreFile::match(std::string_view relative, std::string_view name, bool is_dir) const {
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (wildmatch(it->glob, it->basename ? name : relative))
      return it->negated ? IgnoreVerdict::Keep : IgnoreVerdict::Ignore;
  }
  return IgnoreVerdict::None;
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

std::optional<std::filesystem::path> global_excludes_file(const std::optional<std::filesystem::path>& repo_config) {
  auto home = platform::home_dir();
  std::optional<std::filesystem::path> xdg;
  if (auto v = platform::env_var("XDG_CONFIG_HOME"); v && is_absolute_path_text(*v)) xdg = platform::path_from_utf8(*v);
  // git reads these in this order; a later setting wins.
  std::vector<std::filesystem::path> configs;
  if (xdg) configs.push_back(*xdg / "git" / "config");
  else if (home) configs.push_back(*home / ".config" / "git" / "config");
  if (home) configs.push_back(*home / ".gitconfig");
  if (repo_config) configs.push_back(*repo_config);
  std::optional<std::filesystem::path> found;
  for (const auto& c : configs) {
    auto text = platform::read_file_start(c, 1u << 20);
    if (!text) continue;
    if (auto v = excludes_file_setting(*text, home)) found = v;
  }
  if (found) return found;
  if (xdg) return *xdg / "git" / "ignore";
  if (home) return *home / ".config" / "git" / "ignore";
  return std::nullopt;
}

}  // namespace nolva::disk
