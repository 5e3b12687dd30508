// Reading a pattern for the bytes its matches can start at. Every piece of a
// pattern gives two sets for the byte where its match starts: one for when
// it takes a character there, one for when it matches without taking any
// (an anchor, a look-ahead, an optional part). A sequence passes the second
// on to what follows; an alternation joins its branches. Each set only ever
// grows past the truth: classes and escapes not read exactly stand for any
// character, any non-ASCII character for every lead byte, and case folding
// for both cases and every non-ASCII character.
#include "panes/viewer/highlight/leading.hpp"

#include <algorithm>
#include <bitset>
#include <cctype>

#include "panes/viewer/highlight/pattern_syntax.hpp"

namespace nolva::panes::viewer::highlight {
namespace {

// Bytes 0-255, and the end of the subject as the 257th.
using Set = std::bitset<257>;
constexpr std::size_t kEnd = 256;

Set range_set(unsigned lo, unsigned hi) {
  Set s;
  for (unsigned b = lo; b <= hi; ++b) s.set(b);
  return s;
}

// Every byte a character can start with: a match never starts at the end.
const Set kAnyCharacter = range_set(0, 255);
// Non-ASCII characters, all of them: well-formed text has only lead bytes at
// the start of a character, and scanning from a character's start meets a
// lead byte before any of its continuation bytes.
const Set kNonAscii = range_set(0x80, 0xFF);
const Set kEverywhere = range_set(0, kEnd);

Set bytes_of(std::string_view chars) {
  Set s;
  for (char c : chars) s.set(static_cast<unsigned char>(c));
  return s;
}

const Set kDigits = range_set('0', '9');
const Set kLetters = range_set('a', 'z') | range_set('A', 'Z');
const Set kWord = kDigits | kLetters | bytes_of("_");
const Set kSpace = bytes_of("\t\n\v\f\r ");

// What a piece asks of the byte at its match's start.
struct Start {
  Set taking;  // when the piece takes a character there
  Set empty;   // when it matches there without taking one
};

Start then(const Start& a, const Start& b) { return {a.taking | (a.empty & b.taking), a.empty & b.empty}; }
Start either(const Start& a, const Start& b) { return {a.taking | b.taking, a.empty | b.empty}; }
Start zero_width(Set where) { return {Set{}, where}; }
Start taking(Set bytes) { return {bytes, Set{}}; }

struct Options {
  bool ignore_case = false;
  bool extended = false;
};

// Both cases of the letters, and every non-ASCII character: Unicode folds
// some ASCII letters and pairs of them with non-ASCII characters.
Set folded(Set s) {
  for (unsigned c = 'a'; c <= 'z'; ++c)
    if (s.test(c) || s.test(c - 'a' + 'A')) s.set(c).set(c - 'a' + 'A');
  return s | kNonAscii;
}

// The bytes one plain character of the pattern can match, given its lead byte.
Set character(unsigned char lead, const Options& o) {
  Set s = lead < 0x80 ? bytes_of(std::string_view(reinterpret_cast<const char*>(&lead), 1)) : kNonAscii;
  return o.ignore_case ? folded(s) : s;
}

// What the POSIX bracket names; nothing for a name this does not know.
std::optional<Set> posix_class(std::string_view name) {
  if (name == "alpha") return kLetters | kNonAscii;
  if (name == "alnum") return kLetters | kDigits | kNonAscii;
  if (name == "digit") return kDigits | kNonAscii;
  if (name == "word") return kWord | kNonAscii;
  if (name == "space") return kSpace | kNonAscii;
  if (name == "upper") return range_set('A', 'Z') | kNonAscii;
  if (name == "lower") return range_set('a', 'z') | kNonAscii;
  if (name == "xdigit") return kDigits | range_set('a', 'f') | range_set('A', 'F');
  if (name == "blank") return bytes_of("\t ") | kNonAscii;
  if (name == "punct") return range_set(0x21, 0x2F) | range_set(0x3A, 0x40) | range_set(0x5B, 0x60) |
                              range_set(0x7B, 0x7E) | kNonAscii;
  return std::nullopt;
}

// The class `cls` ("[...]", brackets included); any character when it holds
// what this does not read exactly.
Set class_set(std::string_view cls, const Options& o) {
  std::string_view body = cls.substr(1, cls.size() - 2);
  const bool negated = !body.empty() && body[0] == '^';
  if (negated) body.remove_prefix(1);
  // A negated class leaves out only what it names exactly: plain ASCII
  // characters and ranges of them, without case folding or extended spacing.
  bool exact = !o.ignore_case && !o.extended;
  Set items;
  // One character of the class: its code when it is a plain one.
  auto single = [&](std::size_t& j) -> std::optional<unsigned> {
    const auto c = static_cast<unsigned char>(body[j]);
    if (c == '\\') {
      if (j + 1 >= body.size()) return std::nullopt;
      const char e = body[j + 1];
      static constexpr std::string_view kControls = "tnrfvaeb";
      static constexpr char kControlBytes[] = {'\t', '\n', '\r', '\f', '\v', '\a', '\x1B', '\b'};
      const auto u = static_cast<unsigned char>(e);
      if (auto k = kControls.find(e); k != std::string_view::npos) {
        j += 2;
        return static_cast<unsigned char>(kControlBytes[k]);
      }
      if (u >= 0x80 || std::isalnum(u)) return std::nullopt;
      j += 2;
      return u;
    }
    if (c >= 0x80) return std::nullopt;
    ++j;
    return c;
  };
  for (std::size_t j = 0; j < body.size();) {
    if (body.substr(j).starts_with("&&")) return kAnyCharacter;
    if (body[j] == '[') {
      // Only a POSIX bracket is read; a nested class stands for anything.
      const std::size_t close = body.find(":]", j);
      if (!body.substr(j).starts_with("[:") || close == std::string_view::npos) return kAnyCharacter;
      auto named = posix_class(body.substr(j + 2, close - j - 2));
      if (!named) return kAnyCharacter;
      items |= *named;
      exact = false;
      j = close + 2;
      continue;
    }
    if (body[j] == '\\' && j + 1 < body.size()) {
      const char e = body[j + 1];
      std::optional<Set> escape_set;
      if (e == 'w') escape_set = kWord | kNonAscii;
      if (e == 'd') escape_set = kDigits | kNonAscii;
      if (e == 's') escape_set = kSpace | kNonAscii;
      if (e == 'h') escape_set = kDigits | range_set('a', 'f') | range_set('A', 'F') | kNonAscii;
      if (escape_set) {
        items |= *escape_set;
        exact = false;
        j += 2;
        continue;
      }
    }
    if (static_cast<unsigned char>(body[j]) >= 0x80) {
      // A non-ASCII character, alone or starting a range: all of them.
      items |= kNonAscii;
      exact = false;
      ++j;
      while (j < body.size() && (static_cast<unsigned char>(body[j]) & 0xC0) == 0x80) ++j;
      if (j + 1 < body.size() && body[j] == '-') return kAnyCharacter;
      continue;
    }
    auto lo = single(j);
    if (!lo) return kAnyCharacter;
    if (j + 1 < body.size() && body[j] == '-') {
      ++j;
      if (static_cast<unsigned char>(body[j]) >= 0x80) {
        items |= range_set(*lo, 0x7F) | kNonAscii;
        exact = false;
        ++j;
        while (j < body.size() && (static_cast<unsigned char>(body[j]) & 0xC0) == 0x80) ++j;
        continue;
      }
      auto hi = single(j);
      if (!hi || *hi < *lo) return kAnyCharacter;
      items |= range_set(*lo, *hi);
    } else {
      items.set(*lo);
    }
  }
  if (negated) return exact ? kAnyCharacter & ~items : kAnyCharacter;
  return o.ignore_case ? folded(items) : items;
}

class Reader {
public:
  Reader(std::string_view s, bool allow_a, bool allow_g) : s_(s), allow_a_(allow_a), allow_g_(allow_g) {}

  std::optional<Start> read() {
    auto r = alternation(Options{});
    if (!r || i_ != s_.size()) return std::nullopt;
    return r;
  }

private:
  std::optional<Start> alternation(const Options& o) {
    Start all;
    for (;;) {
      auto branch = sequence(o);
      if (!branch) return std::nullopt;
      all = either(all, *branch);
      if (i_ >= s_.size() || s_[i_] != '|') return all;
      ++i_;
    }
  }

  std::optional<Start> sequence(const Options& o) {
    Start seq = zero_width(kEverywhere);
    for (;;) {
      skip_spacing(o);
      if (i_ >= s_.size() || s_[i_] == '|' || s_[i_] == ')') return seq;
      if (s_.substr(i_).starts_with("(?#")) {
        const std::size_t close = s_.find(')', i_);
        if (close == std::string_view::npos) return std::nullopt;
        i_ = close + 1;
        continue;
      }
      if (auto opts = option_group(o); opts && !opts->second) {
        // "(?i)" holds to the end of the group, its alternatives included.
        auto rest = alternation(opts->first);
        if (!rest) return std::nullopt;
        return then(seq, *rest);
      }
      auto atom = read_atom(o);
      if (!atom) return std::nullopt;
      auto repeated = quantified(*atom, o);
      if (!repeated) return std::nullopt;
      seq = then(seq, *repeated);
    }
  }

  // An option group at i_: "(?imx-imx)" (second false, i_ past it) or the
  // opening of "(?imx-imx:...)" (second true, i_ left on it).
  std::optional<std::pair<Options, bool>> option_group(const Options& o) {
    if (!s_.substr(i_).starts_with("(?")) return std::nullopt;
    Options r = o;
    bool on = true;
    std::size_t j = i_ + 2;
    for (; j < s_.size(); ++j) {
      const char c = s_[j];
      if (c == '-' && on) on = false;
      else if (c == 'i') r.ignore_case = on;
      else if (c == 'x') r.extended = on;
      else if (c == 'm') continue;  // "." takes line feeds too: it stands for any character anyway
      else break;
    }
    if (j == i_ + 2 || j >= s_.size() || (s_[j] != ')' && s_[j] != ':')) return std::nullopt;
    if (s_[j] == ')') {
      i_ = j + 1;
      return std::pair{r, false};
    }
    return std::pair{r, true};
  }

  void skip_spacing(const Options& o) {
    while (o.extended && i_ < s_.size()) {
      if (std::string_view(" \t\n\r\f\v").find(s_[i_]) != std::string_view::npos) {
        ++i_;
      } else if (s_[i_] == '#') {
        const std::size_t nl = s_.find('\n', i_);
        i_ = nl == std::string_view::npos ? s_.size() : nl + 1;
      } else {
        break;
      }
    }
  }

  std::optional<Start> read_atom(const Options& o) {
    const char c = s_[i_];
    if (c == '(') return group(o);
    if (c == '[') {
      auto end = skip_class(s_, i_);
      if (!end) return std::nullopt;
      const Set s = class_set(s_.substr(i_, *end - i_), o);
      i_ = *end;
      return taking(s);
    }
    if (c == '\\') return escape(o);
    if (c == '.') {
      ++i_;
      return taking(kAnyCharacter);
    }
    if (c == '^') {
      ++i_;
      return zero_width(kEverywhere);
    }
    if (c == '$') {
      ++i_;
      return zero_width(bytes_of("\n").set(kEnd));
    }
    if (c == '*' || c == '+' || c == '?') return std::nullopt;
    if (c == '{' && interval(i_)) return std::nullopt;
    const auto lead = static_cast<unsigned char>(c);
    i_ += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return taking(character(lead, o));
  }

  std::optional<Start> group(const Options& o) {
    Options inner = o;
    std::optional<GroupOpening> opening = open_group(s_, i_);
    if (!opening) {
      auto opts = option_group(o);
      if (!opts || !opts->second) return std::nullopt;
      inner = opts->first;
      opening = GroupOpening{GroupOpening::Kind::Plain, s_.find(':', i_) + 1};
    }
    i_ = opening->content;
    auto r = alternation(inner);
    if (!r || i_ >= s_.size() || s_[i_] != ')') return std::nullopt;
    ++i_;
    switch (opening->kind) {
      case GroupOpening::Kind::Plain: return r;
      case GroupOpening::Kind::LookAhead: return zero_width(r->taking | r->empty);
      case GroupOpening::Kind::NegativeLookAhead:
      case GroupOpening::Kind::LookBehind: return zero_width(kEverywhere);
    }
    return std::nullopt;
  }

  std::optional<Start> escape(const Options& o) {
    const auto end = skip_escape(s_, i_);
    if (!end) return std::nullopt;
    const std::size_t at = i_;
    const char e = s_[at + 1];
    const bool with_argument = *end > at + 2;
    i_ = *end;
    static constexpr std::string_view kControls = "tnrfvae";
    static constexpr char kControlBytes[] = {'\t', '\n', '\r', '\f', '\v', '\a', '\x1B'};
    if (auto k = kControls.find(e); k != std::string_view::npos)
      return taking(character(static_cast<unsigned char>(kControlBytes[k]), o));
    switch (e) {
      case 'w': return taking(kWord | kNonAscii);
      case 'd': return taking(kDigits | kNonAscii);
      case 's': return taking(kSpace | kNonAscii);
      case 'h': return taking(kDigits | range_set('a', 'f') | range_set('A', 'F') | kNonAscii);
      case 'R': return taking(bytes_of("\n\v\f\r") | kNonAscii);
      case 'W': case 'D': case 'S': case 'H': case 'N': case 'O': case 'X': return taking(kAnyCharacter);
      case 'p': case 'P': return with_argument ? std::optional(taking(kAnyCharacter)) : std::nullopt;
      case 'b': case 'B': case 'K': case 'y': case 'Y': return zero_width(kEverywhere);
      case 'A': return zero_width(allow_a_ ? kEverywhere : Set{});
      case 'G': return zero_width(allow_g_ ? kEverywhere : Set{});
      case 'z': return zero_width(Set{}.set(kEnd));
      case 'Z': return zero_width(bytes_of("\n").set(kEnd));
      case 'x': case 'u': {
        // A code point: its byte when ASCII. Without braces \x takes up to
        // two digits, which may give a byte that is no character of its own.
        std::string_view digits = s_.substr(at + 2, i_ - at - 2);
        if (e == 'x' && !with_argument) {
          std::size_t n = 0;
          while (n < 2 && i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) ++i_, ++n;
          digits = s_.substr(at + 2, n);
        } else if (e == 'x') {
          digits = digits.substr(1, digits.size() - 2);
        }
        if (digits.empty()) return std::nullopt;
        unsigned long code = 0;
        for (char d : digits) {
          const unsigned long v = std::isdigit(static_cast<unsigned char>(d)) ? unsigned(d - '0') : unsigned((d | 0x20) - 'a' + 10);
          code = std::min(code * 16 + v, 0x110000ul);
        }
        if (code < 0x80) return taking(character(static_cast<unsigned char>(code), o));
        if (e == 'x' && !with_argument) return std::nullopt;
        return taking(o.ignore_case ? folded(kNonAscii) : kNonAscii);
      }
      default: break;
    }
    const auto u = static_cast<unsigned char>(e);
    // Back-references, calls, octal and control codes, and what the engine
    // reads as something else: not understood.
    if (u >= 0x80 || std::isalnum(u) || with_argument) return std::nullopt;
    return taking(character(u, o));
  }

  // Whether a valid interval ("{n}", "{n,}", "{,m}", "{n,m}") opens at `at`.
  bool interval(std::size_t at) const {
    const std::size_t close = s_.find('}', at);
    if (close == std::string_view::npos) return false;
    const std::string_view body = s_.substr(at + 1, close - at - 1);
    return !body.empty() && body != "," && body.find_first_not_of("0123456789,") == std::string_view::npos &&
           std::count(body.begin(), body.end(), ',') <= 1;
  }

  // The atom with the quantifiers after it. Each one counts as a repeat of
  // what comes before (lazy and possessive marks as an optional one, which
  // only widens the sets); a repeat that may run zero times matches empty.
  std::optional<Start> quantified(Start atom, const Options& o) {
    bool may_be_empty = false;
    for (;;) {
      skip_spacing(o);
      if (i_ >= s_.size()) break;
      const char q = s_[i_];
      if (q == '?' || q == '*') {
        may_be_empty = true;
        ++i_;
      } else if (q == '+') {
        ++i_;
      } else if (q == '{' && interval(i_)) {
        const std::size_t close = s_.find('}', i_);
        const std::string_view body = s_.substr(i_ + 1, close - i_ - 1);
        const std::size_t comma = body.find(',');
        auto number = [](std::string_view digits) {
          std::size_t n = 0;
          for (char d : digits) n = std::min<std::size_t>(n * 10 + std::size_t(d - '0'), 100'000);
          return n;
        };
        const std::size_t least = number(body.substr(0, comma));
        if (comma != std::string_view::npos && comma + 1 < body.size() && number(body.substr(comma + 1)) < least)
          return std::nullopt;
        may_be_empty = may_be_empty || least == 0;
        i_ = close + 1;
      } else {
        break;
      }
    }
    if (may_be_empty) atom.empty = kEverywhere;
    return atom;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  bool allow_a_, allow_g_;
};

}  // namespace

std::optional<LeadingBytes> LeadingBytes::of(std::string_view source, bool allow_a, bool allow_g) {
  auto r = Reader(source, allow_a, allow_g).read();
  if (!r) return std::nullopt;
  const Set where = r->taking | r->empty;
  if ((where & kAnyCharacter) == kAnyCharacter) return std::nullopt;
  LeadingBytes lead;
  for (unsigned b = 0; b < 256; ++b) lead.bytes_[b] = where.test(b);
  lead.at_end_ = where.test(kEnd);
  return lead;
}

std::size_t LeadingBytes::next(std::string_view subject, std::size_t start) const {
  const auto* p = reinterpret_cast<const unsigned char*>(subject.data());
  for (std::size_t i = start; i < subject.size(); ++i)
    if (bytes_[p[i]]) return i;
  return at_end_ ? subject.size() : std::string_view::npos;
}

}  // namespace nolva::panes::viewer::highlight
