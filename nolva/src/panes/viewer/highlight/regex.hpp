// One pattern of a grammar on the Oniguruma engine: compiled on first use,
// with the variants a position needs (\A and \G allowed or not), searched
// with a bound on backtracking. Knows nothing of rules or scopes.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panes/viewer/highlight/leading.hpp"
#include "panes/viewer/highlight/required.hpp"

namespace nolva::panes::viewer::highlight {

// Byte ranges of the groups of a match; a group that took no part is -1, -1.
struct Captures {
  std::vector<std::pair<int, int>> groups;
  int begin() const { return groups.empty() ? -1 : groups[0].first; }
  int end() const { return groups.empty() ? -1 : groups[0].second; }
};

enum class SearchError : unsigned char { Limit };

class Regex {
public:
  // `as_written` compiles the pattern exactly as given, neither factored nor
  // filtered by required texts, for checking those against it.
  explicit Regex(std::string source, bool as_written = false);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  const std::string& source() const { return source_; }
  bool uses_g() const { return uses_g_; }
  bool uses_a() const { return uses_a_; }
  // Whether the source refers back to groups of another match (\1 .. \9).
  bool has_back_references() const;

  // The earliest place at or after `start` where a match can begin, as far
  // as the pattern's text tells; npos when none. Costs a scan of the bytes,
  // neither a search nor a compilation.
  std::size_t earliest_match(std::string_view subject, std::size_t start, bool allow_a, bool allow_g) const;

  // Searches subject[0, subject.size()) for the first match at or after
  // `start`. False when there is none or the pattern does not compile.
  std::expected<bool, SearchError> search(std::string_view subject, std::size_t start, bool allow_a,
                                          bool allow_g, Captures& out) const;

  // Whether a match begins exactly at `start`, as a search from `start`
  // whose first match begins there; the rest of the subject is not searched.
  std::expected<bool, SearchError> match_at(std::string_view subject, std::size_t start, bool allow_a,
                                            bool allow_g, Captures& out) const;

private:
  // Variants that differ only in an anchor the source lacks are one.
  int variant_of(bool allow_a, bool allow_g) const {
    return (allow_a || !uses_a_ ? 1 : 0) | (allow_g || !uses_g_ ? 2 : 0);
  }
  void* compiled(int variant) const;
  const LeadingBytes* leading(int variant) const;

  std::string source_;
  bool uses_g_ = false;
  bool uses_a_ = false;
  bool as_written_ = false;
  mutable std::array<void*, 4> compiled_{};
  mutable std::array<bool, 4> tried_{};
  // Texts of which every match holds one; read at the first search.
  mutable RequiredTexts required_;
  mutable bool required_read_ = false;
  // Where each variant's matches can start; read at its first search.
  mutable std::array<std::optional<LeadingBytes>, 4> leading_;
  mutable std::array<bool, 4> leading_read_{};
};

// The text with every byte that is not part of well-formed UTF-8 replaced by
// SUB (0x1A), byte for byte, so that offsets still fit the original. The
// engine reads multi-byte sequences by their lead byte and must never be
// given a broken one.
std::string well_formed_utf8(std::string_view text);

// `source` with every back-reference \1 .. \9 replaced by the text of that
// group of `captures` in `line`, escaped so that it matches literally.
std::string resolve_back_references(std::string_view source, std::string_view line,
                                    const Captures& captures);

}  // namespace nolva::panes::viewer::highlight
