// Reading a pattern for the texts it requires. A sequence requires what any
// of its parts requires (the most telling part is kept); an alternation
// requires one of what its branches require; a run of plain characters is a
// text of its own. Look-behind and negative look-ahead promise nothing.
#include "panes/viewer/highlight/required.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "panes/viewer/highlight/pattern_syntax.hpp"

namespace nolva::panes::viewer::highlight {
namespace {

// More alternatives than this tell too little to be worth checking.
constexpr std::size_t kMaxTexts = 48;

// One of `texts` must occur; no texts means nothing is known.
struct Requirement {
  std::vector<std::string> texts;
  bool known() const { return !texts.empty(); }
  std::size_t shortest() const {
    std::size_t n = ~std::size_t{0};
    for (const auto& t : texts) n = std::min(n, t.size());
    return n;
  }
};

// The more telling of two: longer shortest text, then fewer texts.
bool better(const Requirement& a, const Requirement& b) {
  if (!b.known()) return a.known();
  if (!a.known()) return false;
  if (a.shortest() != b.shortest()) return a.shortest() > b.shortest();
  return a.texts.size() < b.texts.size();
}

class RequirementReader {
public:
  explicit RequirementReader(std::string_view s) : s_(s) {}

  std::optional<Requirement> read() {
    auto r = alternation();
    if (!r || i_ != s_.size()) return std::nullopt;
    return r;
  }

private:
  // What an atom is, for the run of plain characters around it.
  enum class Atom : unsigned char { Literal, ZeroWidth, Other };

  std::optional<Requirement> alternation() {
    Requirement all;
    bool unknown = false;  // a branch that requires nothing
    for (;;) {
      auto branch = sequence();
      if (!branch) return std::nullopt;
      unknown = unknown || !branch->known();
      for (auto& t : branch->texts)
        if (std::find(all.texts.begin(), all.texts.end(), t) == all.texts.end()) all.texts.push_back(std::move(t));
      if (i_ >= s_.size() || s_[i_] != '|') break;
      ++i_;
    }
    if (unknown) return Requirement{};
    // A text holding another of the set needs nothing more than that one.
    Requirement kept;
    for (const auto& t : all.texts)
      if (std::none_of(all.texts.begin(), all.texts.end(),
                       [&](const std::string& u) { return u.size() < t.size() && t.find(u) != std::string::npos; }))
        kept.texts.push_back(t);
    if (kept.texts.size() > kMaxTexts) return Requirement{};
    return kept;
  }

  std::optional<Requirement> sequence() {
    Requirement best;
    std::string run;
    auto end_run = [&] {
      if (!run.empty()) {
        Requirement r{{run}};
        if (better(r, best)) best = std::move(r);
      }
      run.clear();
    };
    while (i_ < s_.size() && s_[i_] != '|' && s_[i_] != ')') {
      Requirement inner;
      std::string literal;
      auto atom = read_atom(inner, literal);
      if (!atom) return std::nullopt;
      auto min = quantifier();
      if (!min) return std::nullopt;
      if (*atom == Atom::Literal) {
        if (*min == 0 || quantified_) {
          end_run();
          if (*min > 0) {
            // "xa+y" holds "xa" and "ay", not "xay".
            run = literal;
            end_run();
            run = literal;
          }
        } else {
          run += literal;
        }
      } else if (*atom == Atom::Other) {
        end_run();
      }
      if (*min > 0 && better(inner, best)) best = std::move(inner);
    }
    end_run();
    return best;
  }

  // Reads one atom; a group's requirement goes to `inner`, a plain
  // character's bytes to `literal`.
  std::optional<Atom> read_atom(Requirement& inner, std::string& literal) {
    const char c = s_[i_];
    if (c == '(') {
      auto group = open_group(s_, i_);
      if (!group) return std::nullopt;
      i_ = group->content;
      auto r = alternation();
      if (!r || i_ >= s_.size() || s_[i_] != ')') return std::nullopt;
      ++i_;
      using Kind = GroupOpening::Kind;
      if (group->kind == Kind::Plain) {
        inner = std::move(*r);
        return Atom::Other;
      }
      if (group->kind == Kind::LookAhead) inner = std::move(*r);
      return Atom::ZeroWidth;
    }
    if (c == '[') {
      auto end = skip_class(s_, i_);
      if (!end) return std::nullopt;
      inner = class_texts(s_.substr(i_, *end - i_));
      i_ = *end;
      return Atom::Other;
    }
    if (c == '\\') return escape(literal);
    if (c == '.') {
      ++i_;
      return Atom::Other;
    }
    if (c == '^' || c == '$') {
      ++i_;
      return Atom::ZeroWidth;
    }
    if (c == '{' || c == '*' || c == '+' || c == '?') return std::nullopt;
    // A plain character, all of its UTF-8 bytes.
    const auto lead = static_cast<unsigned char>(c);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i_ + n > s_.size()) return std::nullopt;
    literal.assign(s_.substr(i_, n));
    i_ += n;
    return Atom::Literal;
  }

  std::optional<Atom> escape(std::string& literal) {
    const auto end = skip_escape(s_, i_);
    if (!end) return std::nullopt;
    const char e = s_[i_ + 1];
    const bool with_argument = *end > i_ + 2;
    i_ += 2;
    static constexpr std::string_view kControls = "tnrfvae";
    static constexpr char kControlBytes[] = {'\t', '\n', '\r', '\f', '\v', '\a', '\x1B'};
    if (auto k = kControls.find(e); k != std::string_view::npos) {
      literal.assign(1, kControlBytes[k]);
      return Atom::Literal;
    }
    if (std::string_view("bBAzZGK").find(e) != std::string_view::npos) return Atom::ZeroWidth;
    if (std::string_view("sSwWdDhHRXNO").find(e) != std::string_view::npos) return Atom::Other;
    if (with_argument) {
      // A code, a property, a back-reference or a call: some characters.
      i_ = *end;
      return Atom::Other;
    }
    if (e == 'x' || (e >= '0' && e <= '9')) {
      // A code in hexadecimal or octal digits, or a back-reference.
      const std::size_t most = e == 'x' ? 2 : 3;
      for (std::size_t k = 0; k < most && i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_])); ++k) ++i_;
      return Atom::Other;
    }
    const auto u = static_cast<unsigned char>(e);
    if (u >= 0x80 || std::isalnum(u)) return std::nullopt;
    literal.assign(1, e);
    return Atom::Literal;
  }

  // A class of a few plain ASCII characters ("[({]", "[;,]") requires one of
  // them; other classes require nothing this can tell.
  static Requirement class_texts(std::string_view cls) {
    constexpr std::size_t kMostCharacters = 8;
    Requirement r;
    const std::string_view body = cls.substr(1, cls.size() - 2);
    if (body.empty() || body[0] == '^' || body[0] == ']') return {};
    for (std::size_t i = 0; i < body.size(); ++i) {
      char c = body[i];
      if (c == '\\') {
        if (++i == body.size()) return {};
        c = body[i];
        if (std::isalnum(static_cast<unsigned char>(c))) return {};
      } else if (c == '[' || c == '-' || c == '&' || c == ':') {
        return {};
      }
      if (static_cast<unsigned char>(c) >= 0x80 || r.texts.size() == kMostCharacters) return {};
      if (std::find(r.texts.begin(), r.texts.end(), std::string(1, c)) == r.texts.end()) r.texts.emplace_back(1, c);
    }
    return r;
  }

  // The least count of the quantifiers after an atom (1 without any); sets
  // quantified_ when there was one. Ruby's syntax repeats a repeat when
  // quantifiers follow one another, so their least counts multiply.
  std::optional<std::size_t> quantifier() {
    quantified_ = false;
    std::size_t min = 1;
    while (i_ < s_.size()) {
      const char q = s_[i_];
      std::size_t least = 1;
      if (q == '?' || q == '*' || q == '+') {
        least = q == '+' ? 1 : 0;
        ++i_;
        // Lazy or possessive: the least stays. After a counted repeat the
        // same characters are repeats of their own ("a{2}?" is optional).
        if (i_ < s_.size() && (s_[i_] == '?' || s_[i_] == '+')) ++i_;
      } else if (q == '{') {
        const std::size_t close = s_.find('}', i_);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view body = s_.substr(i_ + 1, close - i_ - 1);
        if (body.empty() || body.find_first_not_of("0123456789,") != std::string_view::npos ||
            std::count(body.begin(), body.end(), ',') > 1 || body == ",")
          return std::nullopt;
        auto number = [](std::string_view digits) {
          std::size_t n = 0;
          for (char d : digits) n = std::min<std::size_t>(n * 10 + std::size_t(d - '0'), 100'000);
          return n;
        };
        const std::size_t comma = body.find(',');
        least = number(body.substr(0, comma));
        // Bounds the wrong way round are not what they seem to the engine.
        if (comma != std::string_view::npos && comma + 1 < body.size() && number(body.substr(comma + 1)) < least)
          return std::nullopt;
        i_ = close + 1;
      } else {
        break;
      }
      quantified_ = true;
      min = std::min<std::size_t>(min * least, 1000);
    }
    return min;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  bool quantified_ = false;
};

}  // namespace

std::vector<std::string> required_literals(std::string_view source) {
  auto r = RequirementReader(source).read();
  if (!r) return {};
  return std::move(r->texts);
}

RequiredTexts::RequiredTexts(std::vector<std::string> texts) : texts_(std::move(texts)) {
  for (const auto& t : texts_) {
    const auto b = static_cast<unsigned char>(t[0]);
    first_bytes_[b / 64] |= std::uint64_t{1} << (b % 64);
  }
}

bool RequiredTexts::possible_in(std::string_view subject, std::size_t start) const {
  if (texts_.empty()) return true;
  if (start >= subject.size()) return false;
  if (texts_.size() == 1) return subject.find(texts_[0], start) != std::string_view::npos;
  for (std::size_t i = start; i < subject.size(); ++i) {
    const char c = subject[i];
    const auto b = static_cast<unsigned char>(c);
    if ((first_bytes_[b / 64] >> (b % 64) & 1) == 0) continue;
    const std::string_view rest = subject.substr(i);
    for (const auto& t : texts_)
      if (t[0] == c && rest.starts_with(t)) return true;
  }
  return false;
}

}  // namespace nolva::panes::viewer::highlight
