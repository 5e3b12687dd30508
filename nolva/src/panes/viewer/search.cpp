// Find in page, the character matcher shared with grep and the look of a match.
#include "panes/viewer/search.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>

#include "panes/viewer/markdown_palette.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::viewer {

// Opened by typing: no query yet, the box open, and search_from set so that the first match at or
// below the page's top becomes current.
FindInPage FindInPage::typed(std::uint64_t top_row) {
  FindInPage f;
  f.search_from = top_row;
  f.box_open = true;
  return f;
}

// current starts at the wanted occurrence and is clamped once matches are known, and find_status
// notes when it moved. jump_pending asks the next draw to scroll to it.
FindInPage FindInPage::seeded_with(std::string phrase, std::uint64_t occurrence) {
  FindInPage f;
  f.seeded = true;
  f.wanted = occurrence;
  f.query = std::move(phrase);
  f.current = occurrence;
  f.jump_pending = true;
  return f;
}

// ASCII bytes are taken as they are; anything else goes through tui::next_scalar, which moves i
// past the sequence it reads.
std::u32string decode_chars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
    } else {
      out.push_back(tui::next_scalar(text, i));
    }
  }
  return out;
}

// ASCII folds A to Z by adding 32 ('A' 65 becomes 'a' 97); other characters take utf8proc's
// single-character lower case, except U+0130.
std::size_t lower_mapping(char32_t c, char32_t out[2]) {
  if (c < 0x80) {
    out[0] = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return 1;
  }
  // The one unconditional mapping to more than one character.
  if (c == 0x130) {
    out[0] = U'i';
    out[1] = 0x307;
    return 2;
  }
  out[0] = char32_t(utf8proc_tolower(utf8proc_int32_t(c)));
  return 1;
}

std::span<const FoldsToAscii> non_ascii_folding_to_ascii() {
  // Written out rather than found by trying every character at each search
  // (milliseconds); a test tries them all against lower_mapping.
  static constexpr FoldsToAscii kAll[] = {{U'\u212A', 'k'}};
  return kAll;
}

// The same as applying lower_mapping to each decoded character, with a shortcut for ASCII; U+0130
// becomes two characters, so the result can be longer than the text.
std::u32string lower_expansion(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  char32_t low[2];
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back((b >= 'A' && b <= 'Z') ? b + 32 : b);
      ++i;
      continue;
    }
    std::size_t n = lower_mapping(tui::next_scalar(text, i), low);
    out.append(low, n);
  }
  return out;
}

namespace {

// Unicode's Uppercase property: letters of category Lu and the
// Other_Uppercase characters (Roman numerals, circled and squared letters).
bool is_uppercase(char32_t c) {
  if (utf8proc_category(utf8proc_int32_t(c)) == UTF8PROC_CATEGORY_LU) return true;
  return (c >= 0x2160 && c <= 0x216F) || (c >= 0x24B6 && c <= 0x24CF) || (c >= 0x1F130 && c <= 0x1F149) ||
         (c >= 0x1F150 && c <= 0x1F169) || (c >= 0x1F170 && c <= 0x1F189);
}

}  // namespace

bool ignores_case(std::u32string_view query) {
  for (char32_t c : query) {
    if (c >= 'A' && c <= 'Z') return false;
    // Characters up to U+00BF are never taken as capitals here. With this rule "kelvin" ignores
    // case and "Kelvin" does not.
    if (c > 0xBF && is_uppercase(c)) return false;
  }
  return true;
}

bool match_at(std::u32string_view query, std::u32string_view text, std::size_t pos, bool ignore_case) {
  for (std::size_t i = 0; i < query.size(); ++i) {
    char32_t t = text[pos + i];
    char32_t q = query[i];
    if (t == q) continue;
    if (!ignore_case) return false;
    char32_t lt[2], lq[2];
    std::size_t nt = lower_mapping(t, lt);
    std::size_t nq = lower_mapping(q, lq);
    // Mappings must have the same length, so U+0130 (i with a combining dot) does not match a
    // plain i.
    if (nt != nq || lt[0] != lq[0] || (nt == 2 && lt[1] != lq[1])) return false;
  }
  return true;
}

namespace {

template <class TextOf>
void find_matches(FindInPage& find, std::size_t rows, TextOf text_of, std::uint64_t gutter_width,
                  std::uint64_t gutter_rows) {
  // Old matches are dropped first, so an empty query leaves none.
  find.matches.clear();
  std::u32string q = decode_chars(find.query);
  if (!q.empty()) {
    bool fold = ignores_case(q);
    for (std::size_t r = 0; r < rows; ++r) {
      std::u32string t = decode_chars(text_of(r));
      if (t.size() < q.size()) continue;
      // In gutter rows the search starts past the gutter, so no match starts in the line numbers,
      // while `start` still counts from the row's first column.
      std::size_t p = r < gutter_rows ? gutter_width : 0;
      while (p + q.size() <= t.size()) {
        if (match_at(q, t, p, fold)) {
          find.matches.push_back({r, p, q.size()});
          // The search skips past each match, so "aa" in "aaaa" matches at 0 and at 2.
          p += q.size();
        } else {
          ++p;
        }
      }
    }
  }
  // With no matches, current stays as it was; otherwise it is clamped, so 7 with 3 matches becomes
  // 2.
  if (!find.matches.empty()) find.current = std::min<std::uint64_t>(find.current, find.matches.size() - 1);
}

}  // namespace

void recompute_find_matches(FindInPage& find, std::span<const tui::Line> rows, std::uint64_t gutter_width,
                            std::uint64_t gutter_rows) {
  find_matches(find, rows.size(), [&](std::size_t r) { return rows[r].text(); }, gutter_width, gutter_rows);
}

void recompute_find_matches(FindInPage& find, const StyledRows& rows, std::uint64_t gutter_width,
                            std::uint64_t gutter_rows) {
  find_matches(find, rows.size(), [&](std::size_t r) { return rows.text(r); }, gutter_width, gutter_rows);
}

std::uint64_t first_match_from(const FindInPage& find) {
  for (std::size_t i = 0; i < find.matches.size(); ++i) {
    if (find.matches[i].row >= find.search_from) return i;
  }
  // Wraps to the first match when none lies at or after search_from, and also gives 0 when there
  // are no matches.
  return 0;
}

tui::Style find_match_style(bool light, bool current, bool no_color) {
  const MarkdownPalette& pal = markdown_palette(light);
  tui::Style style = current ? tui::fg(pal.current_match_fg).bg_(pal.current_match_bg).add(tui::Modifier::Underlined)
                             : tui::fg(pal.match_fg).bg_(pal.match_bg).remove(tui::Modifier::Underlined);
  return no_color ? style.add(tui::Modifier::Reversed) : style;
}

std::string ordinal(std::uint64_t n) {
  const char* suffix = "th";
  auto hundred = n % 100;
  // The 11 to 13 of each hundred take "th": 111th and 112th, but 101st and 122nd.
  if (hundred < 11 || hundred > 13) {
    switch (n % 10) {
      case 1: suffix = "st"; break;
      case 2: suffix = "nd"; break;
      case 3: suffix = "rd"; break;
      default: break;
    }
  }
  return fmt::format("{}{}", n, suffix);
}

std::string find_status(const FindInPage& find, std::string_view hint) {
  if (find.query.empty()) return "/";
  if (find.matches.empty()) return fmt::format("/{} · no match{}", find.query, hint);
  std::string note;
  // wanted counts from 0, so the note names it from 1: wanted 2 reads "not the 3rd".
  if (find.seeded && find.current != find.wanted) note = fmt::format(" · not the {}", ordinal(find.wanted + 1));
  return fmt::format("/{} · {}/{}{}", find.query, find.current + 1, find.matches.size(), note);
}

}  // namespace nolva::panes::viewer
