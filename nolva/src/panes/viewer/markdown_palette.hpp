// The two fixed colour tables of the document views (dark and light): markdown,
// outlines, the files view's page and the diagrams all draw from them.
// Data only: nothing computes, changes or configures a colour at run time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tui/style.hpp"

namespace nolva::panes::viewer {

// Seventeen 24-bit colours, entries 0 to 16 in field order. Several entries
// hold equal values; each user reads the entry of its own role.
struct MarkdownPalette {
  tui::Color background;        // 0: the files view's pane background
  tui::Color text;              // 1: normal text; selected outline row; diagrams
  tui::Color muted;             // 2: decoration and secondary text
  tui::Color inline_code;       // 3: inline code; path heading of an unreadable file
  tui::Color link;              // 4: link text
  tui::Color accent;            // 5: list markers; level-2 headings
  tui::Color green;             // 6: level-3 headings; ticked task box; Tip alert
  tui::Color warning;           // 7: headings of levels 4 to 6; Warning alert
  tui::Color caution;           // 8: Caution alert; diagrams
  tui::Color heading1;          // 9: level-1 headings; Important alert; diagrams
  tui::Color note;              // 10: Note alert
  tui::Color code_background;   // 11: selected outline row background
  tui::Color spare;             // 12: read by nothing
  tui::Color match_bg;          // 13: background of a find-in-page match
  tui::Color match_fg;          // 14: text of a find-in-page match
  tui::Color current_match_bg;  // 15: background of the current match
  tui::Color current_match_fg;  // 16: text of the current match

  static constexpr std::size_t kEntries = 17;

  // The colour of entry `index` (0 to 16); out-of-range indices give `text`.
  constexpr tui::Color entry(std::size_t index) const {
    switch (index) {
      case 0: return background;
      case 1: return text;
      case 2: return muted;
      case 3: return inline_code;
      case 4: return link;
      case 5: return accent;
      case 6: return green;
      case 7: return warning;
      case 8: return caution;
      case 9: return heading1;
      case 10: return note;
      case 11: return code_background;
      case 12: return spare;
      case 13: return match_bg;
      case 14: return match_fg;
      case 15: return current_match_bg;
      case 16: return current_match_fg;
      default: return text;
    }
  }

  // Heading levels map to entries by one rule, shared by rendered markdown
  // and the outline rows: 1 -> 9, 2 -> 5, 3 -> 6, deeper -> 7.
  constexpr tui::Color heading(std::uint8_t level) const {
    switch (level) {
      case 1: return heading1;
      case 2: return accent;
      case 3: return green;
      default: return warning;
    }
  }
};

namespace palette_detail {
constexpr tui::Color hex(std::uint32_t v) {
  return tui::Color::rgb(std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v));
}
}  // namespace palette_detail

inline constexpr MarkdownPalette kDarkPalette{
    palette_detail::hex(0x2b303b), palette_detail::hex(0xc0c5ce), palette_detail::hex(0x8a94a3),
    palette_detail::hex(0xebcb8b), palette_detail::hex(0x8fa1b3), palette_detail::hex(0x96b5b4),
    palette_detail::hex(0xa3be8c), palette_detail::hex(0xebcb8b), palette_detail::hex(0xd97a83),
    palette_detail::hex(0xb48ead), palette_detail::hex(0x8fa1b3), palette_detail::hex(0x4f5b66),
    palette_detail::hex(0xc0c5ce), palette_detail::hex(0xc0c5ce), palette_detail::hex(0x2b303b),
    palette_detail::hex(0xebcb8b), palette_detail::hex(0x2b303b),
};

inline constexpr MarkdownPalette kLightPalette{
    palette_detail::hex(0xffffff), palette_detail::hex(0x1f2328), palette_detail::hex(0x6e7781),
    palette_detail::hex(0x9a6700), palette_detail::hex(0x0969da), palette_detail::hex(0x1b7c83),
    palette_detail::hex(0x1a7f37), palette_detail::hex(0x9a6700), palette_detail::hex(0xcf222e),
    palette_detail::hex(0x8250df), palette_detail::hex(0x0969da), palette_detail::hex(0xd0d7de),
    palette_detail::hex(0x1f2328), palette_detail::hex(0xd0d7de), palette_detail::hex(0x1f2328),
    palette_detail::hex(0xffb454), palette_detail::hex(0x1f2328),
};

// The table for a light flag: the light one when set, else the dark one.
constexpr const MarkdownPalette& markdown_palette(bool light) {
  return light ? kLightPalette : kDarkPalette;
}

}  // namespace nolva::panes::viewer
