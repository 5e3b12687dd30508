/*
 * Tests how keys move the top row of a scrolled view and how the scrollbar is drawn. scroll_by_key
 * takes a ScrollState (top, len and a view height) and a KeyEvent, and it updates top in place. It
 * returns Moved, Unchanged or NotAScrollKey, and it never changes len. draw_scrollbar paints the
 * rightmost column of the area, and the column and repeat helpers turn that column into a string
 * so it can be compared.
 */
#include "text/scroll.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nolva {
namespace {

using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;

// These are short builders for the two kinds of key event that the table uses.
KeyEvent key(KeyCode c, KeyModifiers m = KeyModifiers::None) { return KeyEvent::key(c, m); }
KeyEvent ch(char32_t c, KeyModifiers m = KeyModifiers::None) { return KeyEvent::character(c, m); }

TEST(ScrollByKey, MovesTable) {
  // Each case gives the state before the key, the key, the top expected after it, and the result
  // expected.
  struct Case {
    ScrollState before;
    KeyEvent key;
    std::size_t top;
    ScrollMove move;
  } cases[] = {
      {{0, 100, 20}, key(KeyCode::PageDown), 19, ScrollMove::Moved},
      {{0, 100, 20}, key(KeyCode::End), 80, ScrollMove::Moved},
      {{80, 100, 20}, key(KeyCode::Down), 80, ScrollMove::Unchanged},
      {{0, 100, 20}, key(KeyCode::Up), 0, ScrollMove::Unchanged},
      {{50, 100, 20}, key(KeyCode::Home), 0, ScrollMove::Moved},
      {{50, 100, 20}, key(KeyCode::PageUp, KeyModifiers::Control), 31, ScrollMove::Moved},
      {{50, 100, 20}, ch('k'), 49, ScrollMove::Moved},
      {{50, 100, 20}, ch('j', KeyModifiers::Alt), 51, ScrollMove::Moved},
      {{50, 100, 20}, ch('g'), 0, ScrollMove::Moved},
      {{50, 100, 20}, ch('G', KeyModifiers::Shift), 80, ScrollMove::Moved},
      {{50, 100, 20}, ch('b'), 31, ScrollMove::Moved},
      {{50, 100, 20}, ch(' '), 69, ScrollMove::Moved},
      {{50, 100, 21}, ch('d', KeyModifiers::Control), 60, ScrollMove::Moved},
      {{50, 100, 21}, ch('u', KeyModifiers::Control), 40, ScrollMove::Moved},
      {{50, 100, 20}, ch('d'), 50, ScrollMove::NotAScrollKey},
      {{50, 100, 20}, ch('j', KeyModifiers::Control), 50, ScrollMove::NotAScrollKey},
      {{50, 100, 20}, ch('q'), 50, ScrollMove::NotAScrollKey},
      {{50, 100, 20}, key(KeyCode::Enter), 50, ScrollMove::NotAScrollKey},
      {{50, 100, 20}, key(KeyCode::Esc), 50, ScrollMove::NotAScrollKey},
      {{50, 100, 20}, key(KeyCode::Left), 50, ScrollMove::NotAScrollKey},
      {{50, 100, 20}, KeyEvent::function(1), 50, ScrollMove::NotAScrollKey},
      // A page and half a page are one row when the view is 0 or 1 high.
      {{5, 100, 1}, key(KeyCode::PageDown), 6, ScrollMove::Moved},
      {{5, 100, 0}, ch('d', KeyModifiers::Control), 6, ScrollMove::Moved},
      {{5, 100, 1}, ch('u', KeyModifiers::Control), 4, ScrollMove::Moved},
      // Content shorter than the view.
      {{0, 5, 20}, key(KeyCode::End), 0, ScrollMove::Unchanged},
      {{0, 5, 20}, key(KeyCode::Down), 0, ScrollMove::Unchanged},
      // The content shrank under the view.
      {{90, 100, 20}, key(KeyCode::Down), 80, ScrollMove::Moved},
      {{90, 100, 20}, key(KeyCode::Home), 0, ScrollMove::Moved},
      {{90, 100, 20}, key(KeyCode::Up), 80, ScrollMove::Moved},
      {{SIZE_MAX, 100, 20}, key(KeyCode::Down), 80, ScrollMove::Moved},
  };
  // Each case works on a copy, so the table's starting states stay as written.
  for (const auto& c : cases) {
    ScrollState s = c.before;
    // If a case fails, the message shows the starting top, the key code and the character, so you
    // can tell which row failed.
    EXPECT_EQ(scroll_by_key(s, c.key), c.move) << c.before.top << " " << int(c.key.code) << " " << char(c.key.ch);
    EXPECT_EQ(s.top, c.top) << c.before.top << " " << int(c.key.code) << " " << char(c.key.ch);
    // No key may change the content length.
    EXPECT_EQ(s.len, c.before.len);
  }
}

// This reads column x from top to bottom, one symbol per cell. For example, on a 20-high area it
// gives 20 symbols.
std::string column(const tui::Buffer& buf, std::uint16_t x) {
  std::string out;
  for (std::uint16_t y = buf.area().y; y < buf.area().bottom(); ++y) out += buf.at(x, y).symbol();
  return out;
}

std::string repeat(const char* s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// With len 100 and a view of 20, the thumb is 20*20/100 = 4 rows. A top of 0 puts it in rows 0 to
// 3, and a top of 80 puts it in rows 16 to 19.
TEST(DrawScrollbar, ThumbFollowsTheView) {
  tui::Rect area{0, 0, 30, 20};
  tui::Buffer buf(area);
  draw_scrollbar({0, 100, 20}, buf, area);
  EXPECT_EQ(column(buf, 29), repeat("█", 4) + repeat("║", 16));
  // The thumb is drawn dark gray, and the track keeps the default colour.
  EXPECT_EQ(buf.at(29, 0).fg, tui::colors::DarkGray);
  EXPECT_EQ(buf.at(29, 10).fg, tui::Color::reset());

  buf.reset();
  draw_scrollbar({80, 100, 20}, buf, area);
  EXPECT_EQ(column(buf, 29), repeat("║", 16) + repeat("█", 4));

  buf.reset();
  draw_scrollbar({500, 100, 20}, buf, area);  // past the end: the thumb stays at the bottom
  EXPECT_EQ(column(buf, 29), repeat("║", 16) + repeat("█", 4));
}

// An area 23 wide, or content no longer than the view, leaves every cell blank.
TEST(DrawScrollbar, DrawsNothingWhenNarrowOrFitting) {
  tui::Buffer buf(tui::Rect{0, 0, 30, 20});
  draw_scrollbar({0, 100, 20}, buf, tui::Rect{0, 0, 23, 20});
  draw_scrollbar({0, 20, 20}, buf, tui::Rect{0, 0, 30, 20});
  for (std::uint16_t x = 0; x < 30; ++x) EXPECT_EQ(column(buf, x), std::string(20, ' '));
}

}  // namespace
}  // namespace nolva
