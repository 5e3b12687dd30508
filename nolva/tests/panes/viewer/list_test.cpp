/*
 * Checks ListCursor, the selection-and-top state that list views use, through apply_key, move_by,
 * select, fit_view and reveal. The table test starts each case from a cursor with moved cleared
 * and a given length and height. It then passes a row count that may differ from that length and
 * checks the result together with selected, top and the moved flag. The other tests trace
 * clamping, overflow at the integer limits, and how fitting to a new row count or height places
 * the top.
 */
#include "panes/viewer/list.hpp"
#include "../../key_events.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace nolva::panes::viewer {
namespace {

using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;

using key_events::key;
using key_events::ch;

// Builds a cursor with moved cleared; the fields go in the order selected, top, len, height.
ListCursor cursor(std::uint64_t selected, std::uint64_t top, std::uint64_t len, std::uint64_t height) {
  return ListCursor{selected, top, len, height, false};
}

TEST(ListCursorKeys, Table) {
  // Worked rows with height 20: page down from 0 selects 19, still visible at top 0, and a second
  // page selects 38 with top 38 - 20 + 1 = 19. End selects 99 with top 100 - 20 = 80. Half a page
  // is 10. Rows of 10 against a len of 50 clamp selected 40 down to 9. Heights 0 and 1 still step
  // one row.
  struct Case {
    const char* name;
    ListCursor before;
    std::uint64_t rows;
    KeyEvent key;
    ListKeyResult result;
    std::uint64_t selected;
    std::uint64_t top;
  } cases[] = {
      {"down", cursor(0, 0, 100, 20), 100, key(KeyCode::Down), ListKeyResult::Moved, 1, 0},
      {"j with alt", cursor(0, 0, 100, 20), 100, ch('j', KeyModifiers::Alt), ListKeyResult::Moved, 1, 0},
      {"up at 0", cursor(0, 0, 100, 20), 100, ch('k'), ListKeyResult::Unchanged, 0, 0},
      {"down at end", cursor(99, 80, 100, 20), 100, key(KeyCode::Down), ListKeyResult::Unchanged, 99, 80},
      {"page down from 0", cursor(0, 0, 100, 20), 100, key(KeyCode::PageDown), ListKeyResult::Moved, 19, 0},
      {"second page down", cursor(19, 0, 100, 20), 100, ch(' '), ListKeyResult::Moved, 38, 19},
      {"page up", cursor(38, 19, 100, 20), 100, ch('b'), ListKeyResult::Moved, 19, 19},
      {"page up clamps", cursor(5, 0, 100, 20), 100, key(KeyCode::PageUp), ListKeyResult::Moved, 0, 0},
      {"end", cursor(0, 0, 100, 20), 100, ch('G', KeyModifiers::Shift), ListKeyResult::Moved, 99, 80},
      {"end unshifted G", cursor(0, 0, 100, 20), 100, ch('G'), ListKeyResult::Moved, 99, 80},
      {"home resets top", cursor(50, 45, 100, 20), 100, ch('g'), ListKeyResult::Moved, 0, 0},
      {"home at 0 keeps top", cursor(0, 30, 100, 20), 100, key(KeyCode::Home), ListKeyResult::Unchanged, 0, 30},
      {"tab wraps to first", cursor(99, 80, 100, 20), 100, key(KeyCode::Tab), ListKeyResult::Moved, 0, 0},
      {"backtab wraps to last", cursor(0, 0, 100, 20), 100, key(KeyCode::BackTab), ListKeyResult::Moved, 99, 80},
      {"tab one row", cursor(0, 0, 1, 20), 1, key(KeyCode::Tab), ListKeyResult::Unchanged, 0, 0},
      {"ctrl d half", cursor(0, 0, 100, 20), 100, ch('d', KeyModifiers::Control), ListKeyResult::Moved, 10, 0},
      {"ctrl u half", cursor(30, 20, 100, 20), 100, ch('u', KeyModifiers::Control), ListKeyResult::Moved, 20, 20},
      {"height 0 page is 1", cursor(0, 0, 100, 0), 100, key(KeyCode::PageDown), ListKeyResult::Moved, 1, 1},
      {"height 1 page is 1", cursor(3, 3, 100, 1), 100, key(KeyCode::PageUp), ListKeyResult::Moved, 2, 2},
      {"height 1 half is 1", cursor(3, 3, 100, 1), 100, ch('d', KeyModifiers::Control), ListKeyResult::Moved, 4, 4},
      {"shrunk list up", cursor(40, 30, 50, 20), 10, key(KeyCode::Up), ListKeyResult::Moved, 9, 9},
      {"shrunk list page up", cursor(40, 30, 50, 20), 10, key(KeyCode::PageUp), ListKeyResult::Moved, 9, 9},
      {"named keys ignore modifiers", cursor(0, 0, 100, 20), 100, key(KeyCode::Down, KeyModifiers::Control),
       ListKeyResult::Moved, 1, 0},
      {"ctrl k", cursor(5, 0, 100, 20), 100, ch('k', KeyModifiers::Control), ListKeyResult::NotAListKey, 5, 0},
      {"capital K", cursor(5, 0, 100, 20), 100, ch('K'), ListKeyResult::NotAListKey, 5, 0},
      {"d alone", cursor(5, 0, 100, 20), 100, ch('d'), ListKeyResult::NotAListKey, 5, 0},
      {"u alone", cursor(5, 0, 100, 20), 100, ch('u'), ListKeyResult::NotAListKey, 5, 0},
      {"enter", cursor(5, 0, 100, 20), 100, key(KeyCode::Enter), ListKeyResult::NotAListKey, 5, 0},
      {"empty list", cursor(0, 0, 0, 20), 0, key(KeyCode::Down), ListKeyResult::Unchanged, 0, 0},
      {"empty list end", cursor(0, 0, 0, 20), 0, ch('G'), ListKeyResult::Unchanged, 0, 0},
      {"empty list other key", cursor(0, 0, 0, 20), 0, ch('x'), ListKeyResult::NotAListKey, 0, 0},
  };
  // moved is set exactly when the result is Moved, so Unchanged and NotAListKey leave it false.
  for (const auto& c : cases) {
    ListCursor cur = c.before;
    EXPECT_EQ(cur.apply_key(c.rows, c.key), c.result) << c.name;
    EXPECT_EQ(cur.selected, c.selected) << c.name;
    EXPECT_EQ(cur.top, c.top) << c.name;
    EXPECT_EQ(cur.moved, c.result == ListKeyResult::Moved) << c.name;
  }
}

TEST(ListCursor, StartsAtTopWithHeightTwenty) {
  // A default cursor selects row 0 at top 0 of an empty list with height 20.
  EXPECT_EQ(ListCursor{}, cursor(0, 0, 0, 20));
}

TEST(ListCursor, MoveByAndSelectReportNoChange) {
  // move_by and select return true when nothing changed, as on an empty list or when stepping up
  // from row 0. Moving 25 from 0 selects 25 and scrolls top to 25 - 20 + 1 = 6.
  ListCursor c = cursor(0, 0, 100, 20);
  EXPECT_TRUE(c.move_by(0, 3));
  EXPECT_TRUE(c.select(0, 3));
  EXPECT_TRUE(c.move_by(100, -1));
  EXPECT_FALSE(c.move_by(100, 25));
  EXPECT_EQ(c.selected, 25u);
  EXPECT_EQ(c.top, 6u);
  // UINT64_MAX clamps to the last row, 99, with top 80. Selecting 500 afterwards lands on 99 again
  // and reports no change.
  EXPECT_FALSE(c.select(100, UINT64_MAX));
  EXPECT_EQ(c.selected, 99u);
  EXPECT_EQ(c.top, 80u);
  EXPECT_TRUE(c.select(100, 500));
  // INT64_MIN clamps to row 0 without wrapping, and top follows to 0.
  EXPECT_FALSE(c.move_by(100, INT64_MIN));
  EXPECT_EQ(c.selected, 0u);
  EXPECT_EQ(c.top, 0u);
}

TEST(ListCursor, FitViewKeepsSelectionShownAndFillsTheView) {
  // A taller view pulls the top back so that the last rows fill it.
  ListCursor c = cursor(99, 90, 100, 10);
  // Top 90 with height 30 would leave rows blank, so the top falls to 100 - 30 = 70; moved stays
  // false.
  c.fit_view(100, 30);
  EXPECT_EQ(c.top, 70u);
  EXPECT_FALSE(c.moved);

  // A selection moved between drawings is brought into view by the next one,
  // with the row count of that drawing.
  c = cursor(0, 0, 10, 5);
  c.selected = 40;
  c.moved = true;
  // fit_view adopts the new row count 50 as len and scrolls so that row 40 is the last one shown:
  // 40 - 5 + 1 = 36.
  c.fit_view(50, 5);
  EXPECT_EQ(c.top, 36u);
  EXPECT_EQ(c.len, 50u);
  EXPECT_FALSE(c.moved);

  // An unmoved selection with the same height leaves the top alone.
  c = cursor(2, 1, 50, 5);
  c.selected = 30;
  // Without moved set, a selection that is out of view is not chased.
  c.fit_view(50, 5);
  EXPECT_EQ(c.top, 1u);

  // reveal scrolls now and again at the next drawing.
  EXPECT_EQ(c.reveal(), 30u);
  EXPECT_EQ(c.top, 26u);
  EXPECT_TRUE(c.moved);

  // Height 0 still shows the selected row as the top.
  c = cursor(7, 0, 50, 20);
  c.moved = true;
  // With height 0 the top becomes the selected row itself.
  c.fit_view(50, 0);
  EXPECT_EQ(c.top, 7u);
}

}  // namespace
}  // namespace nolva::panes::viewer
