// Oniguruma behind the Regex of a grammar. Compilation is lazy and happens
// under the grammar's lock; searches only read the compiled programs. A
// pattern runs with its word alternations factored, is not run at all on a
// subject without one of the texts its matches need, and starts at the first
// byte a match can start at.
#include "panes/viewer/highlight/regex.hpp"

#include <oniguruma.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "panes/viewer/highlight/alternation.hpp"
#include "platform/thread_slot.hpp"

namespace nolva::panes::viewer::highlight {
namespace {

// Backtracking bounds: a pattern that needs more gives up, and its line is
// shown plain, instead of holding the screen.
constexpr unsigned long kRetryLimitInMatch = 200'000;
constexpr unsigned long kRetryLimitInSearch = 2'000'000;

void init_oniguruma() {
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding enc[] = {ONIG_ENCODING_UTF8};
    onig_initialize(enc, 1);
  });
}

// Builds a pattern source again, each escape "\x" replaced by what
// `replace(x)` gives, or kept when it gives nothing.
template <typename F>
std::string map_escapes(std::string_view src, F&& replace) {
  std::string out;
  out.reserve(src.size());
  for (std::size_t i = 0; i < src.size(); ++i) {
    if (src[i] != '\\' || i + 1 == src.size()) {
      out += src[i];
      continue;
    }
    if (std::optional<std::string> r = replace(src[i + 1])) {
      out += *r;
    } else {
      out += src[i];
      out += src[i + 1];
    }
    ++i;
  }
  return out;
}

// Whether the source has an escape "\x" with `pred(x)`.
template <typename P>
bool has_escape(std::string_view src, P&& pred) {
  bool found = false;
  map_escapes(src, [&](char x) -> std::optional<std::string> {
    found = found || pred(x);
    return std::nullopt;
  });
  return found;
}

// The source for a variant: \A (bit 0) and \G (bit 1) kept when allowed,
// else made to match nowhere. The stand-in is a pair of anchors, not a
// lookahead, since the engine refuses a lookahead inside a look-behind and
// "(?<!\G)" is common.
std::string variant_source(const std::string& src, int variant) {
  const bool allow_a = variant & 1, allow_g = variant & 2;
  return map_escapes(src, [&](char x) -> std::optional<std::string> {
    if ((x == 'A' && !allow_a) || (x == 'G' && !allow_g)) return "(?:\\b\\B)";
    return std::nullopt;
  });
}

bool is_group_digit(char x) { return x >= '1' && x <= '9'; }

struct SearchScratch {
  OnigRegion* region = onig_region_new();
  OnigMatchParam* param = onig_new_match_param();
  SearchScratch() {
    onig_initialize_match_param(param);
    onig_set_retry_limit_in_match_of_match_param(param, kRetryLimitInMatch);
    onig_set_retry_limit_in_search_of_match_param(param, kRetryLimitInSearch);
  }
  ~SearchScratch() {
    onig_region_free(region, 1);
    onig_free_match_param(param);
  }
};

// The calling thread's scratch, made at its first search and freed when the
// thread ends.
SearchScratch& thread_scratch() {
  static auto* slot = new platform::ThreadSlot([](void* p) { delete static_cast<SearchScratch*>(p); });
  auto* scratch = static_cast<SearchScratch*>(slot->get());
  if (scratch == nullptr) {
    scratch = new SearchScratch;
    slot->set(scratch);
  }
  return *scratch;
}

// What a search or match gave: the groups where it matched, a limit error
// where Oniguruma gave up, no match otherwise.
std::expected<bool, SearchError> taken(int r, const SearchScratch& scratch, Captures& out) {
  if (r == ONIG_MISMATCH) return false;
  if (r < 0) {
    if (r == ONIGERR_RETRY_LIMIT_IN_MATCH_OVER || r == ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER)
      return std::unexpected(SearchError::Limit);
    return false;
  }
  const OnigRegion* region = scratch.region;
  out.groups.resize(std::size_t(region->num_regs));
  for (int i = 0; i < region->num_regs; ++i) out.groups[std::size_t(i)] = {region->beg[i], region->end[i]};
  return true;
}

}  // namespace

Regex::Regex(std::string source, bool as_written) : source_(std::move(source)), as_written_(as_written) {
  uses_g_ = has_escape(source_, [](char x) { return x == 'G'; });
  uses_a_ = has_escape(source_, [](char x) { return x == 'A'; });
}

Regex::~Regex() {
  for (void* r : compiled_)
    if (r != nullptr) onig_free(static_cast<OnigRegex>(r));
}

bool Regex::has_back_references() const { return has_escape(source_, is_group_digit); }

void* Regex::compiled(int variant) const {
  if (!tried_[variant]) {
    tried_[variant] = true;
    init_oniguruma();
    auto compile = [](const std::string& src) -> OnigRegex {
      OnigRegex reg = nullptr;
      OnigErrorInfo info;
      const auto* p = reinterpret_cast<const OnigUChar*>(src.data());
      if (onig_new(&reg, p, p + src.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
                   ONIG_SYNTAX_DEFAULT, &info) != ONIG_NORMAL)
        return nullptr;
      return reg;
    };
    // The factored form, or the pattern as written should the engine refuse it.
    OnigRegex reg = as_written_ ? nullptr : compile(variant_source(factor_literal_alternations(source_), variant));
    if (reg == nullptr) reg = compile(variant_source(source_, variant));
    compiled_[variant] = reg;
  }
  return compiled_[variant];
}

const LeadingBytes* Regex::leading(int variant) const {
  if (as_written_) return nullptr;
  if (!leading_read_[variant]) {
    leading_read_[variant] = true;
    leading_[variant] = LeadingBytes::of(source_, variant & 1, variant & 2);
  }
  return leading_[variant] ? &*leading_[variant] : nullptr;
}

std::size_t Regex::earliest_match(std::string_view subject, std::size_t start, bool allow_a, bool allow_g) const {
  if (start > subject.size()) return std::string_view::npos;
  // The set takes \G as matching anywhere when it is in force, so it bounds
  // where a match begins either way.
  const LeadingBytes* lead = leading(variant_of(allow_a, allow_g));
  return lead ? lead->next(subject, start) : start;
}

std::expected<bool, SearchError> Regex::search(std::string_view subject, std::size_t start,
                                               bool allow_a, bool allow_g, Captures& out) const {
  if (start > subject.size()) return false;
  // Without one of the texts every match holds, no search can succeed: the
  // pattern is not even compiled until a subject holds one. Compiling is
  // most of what a pattern costs in a short text.
  if (!required_read_) {
    required_read_ = true;
    if (!as_written_) required_ = RequiredTexts(required_literals(source_));
  }
  const int variant = variant_of(allow_a, allow_g);
  // The engine tries every position from the start on, and most positions
  // of a line cannot start a match of a pattern that opens with a look-behind
  // it cannot plan around: begin at the first that can. \G stands where the
  // search begins, so with \G in force only a line without any such position
  // is skipped.
  std::size_t from = start;
  if (const LeadingBytes* lead = leading(variant)) {
    const std::size_t at = lead->next(subject, start);
    if (at == std::string_view::npos) return false;
    if (!(uses_g_ && allow_g)) from = at;
  }
  if (!required_.possible_in(subject, from)) return false;
  auto* reg = static_cast<OnigRegex>(compiled(variant));
  if (reg == nullptr) return false;
  SearchScratch& scratch = thread_scratch();
  const auto* s = reinterpret_cast<const OnigUChar*>(subject.data());
  const auto* end = s + subject.size();
  const int r = onig_search_with_param(reg, s, end, s + from, end, scratch.region, ONIG_OPTION_NONE,
                                       scratch.param);
  return taken(r, scratch, out);
}

std::expected<bool, SearchError> Regex::match_at(std::string_view subject, std::size_t start,
                                                 bool allow_a, bool allow_g, Captures& out) const {
  if (start > subject.size()) return false;
  const int variant = variant_of(allow_a, allow_g);
  // Only the byte at `start` is looked at: a line of many open rules checks
  // each where it stands, and must not scan the rest of the line for each.
  if (const LeadingBytes* lead = leading(variant)) {
    const bool can = start < subject.size() ? lead->has(static_cast<unsigned char>(subject[start])) : lead->at_end();
    if (!can) return false;
  }
  auto* reg = static_cast<OnigRegex>(compiled(variant));
  if (reg == nullptr) return false;
  SearchScratch& scratch = thread_scratch();
  const auto* s = reinterpret_cast<const OnigUChar*>(subject.data());
  const int r = onig_match_with_param(reg, s, s + subject.size(), s + start, scratch.region, ONIG_OPTION_NONE,
                                      scratch.param);
  return taken(r, scratch, out);
}

std::string well_formed_utf8(std::string_view text) {
  std::string out(text);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c < 0x80) len = 1;
    else if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    bool ok = len > 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      const unsigned char b = p[i + k];
      ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    }
    if (!ok) {
      out[i] = '\x1A';
      ++i;
    } else {
      i += len;
    }
  }
  return out;
}

std::string resolve_back_references(std::string_view source, std::string_view line,
                                    const Captures& captures) {
  return map_escapes(source, [&](char x) -> std::optional<std::string> {
    if (!is_group_digit(x)) return std::nullopt;
    std::string text;
    const std::size_t g = std::size_t(x - '0');
    if (g < captures.groups.size() && captures.groups[g].first >= 0) {
      const auto [b, e] = captures.groups[g];
      for (char c : line.substr(std::size_t(b), std::size_t(e - b))) {
        // White space too: under (?x) an unescaped space or tab would vanish.
        if (std::string_view("\\^$.|?*+()[]{}-/#, \t\n\r\f\v").find(c) != std::string_view::npos)
          text += '\\';
        text += c;
      }
    }
    return text;
  });
}

}  // namespace nolva::panes::viewer::highlight
