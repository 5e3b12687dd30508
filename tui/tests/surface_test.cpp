/*
 * Tests the surface against a backend that records each call as text: a draw lists its changed
 * cells as x,y=symbol, and every other call is a word or two. The frame tests check the order of
 * each frame: the changed cells are drawn, then the cursor is hidden or shown and placed, then the
 * output is flushed. They also check that a change in the backend's size clears and redraws every
 * cell. The diff tests call the static diff on two buffers directly, checking that covered halves
 * of wide characters are skipped and that each changed cell is found, wherever it falls against
 * the runs the diff compares whole.
 */
#include "tui/surface.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tui {
namespace {

// Records what the surface asks of its backend as readable text.
struct RecordingBackend final : Backend {
  std::vector<std::string> calls;
  Size screen{4, 2};
  IoResult<> draw(std::span<const ChangedCell> cells) override {
    std::string s = "draw";
    for (const auto& c : cells) s += " " + std::to_string(c.x) + "," + std::to_string(c.y) + "=" + std::string(c.cell->symbol());
    calls.push_back(s);
    return {};
  }
  IoResult<> hide_cursor() override { return record("hide"); }
  IoResult<> show_cursor() override { return record("show"); }
  IoResult<> set_cursor(Position p) override { return record("at " + std::to_string(p.x) + "," + std::to_string(p.y)); }
  IoResult<> clear(ClearKind) override { return record("clear"); }
  IoResult<Size> size() override { return screen; }
  IoResult<> flush() override { return record("flush"); }
  IoResult<> record(std::string s) {
    calls.push_back(std::move(s));
    return {};
  }
};

TEST(Surface, DrawsOnlyWhatChanged) {
  RecordingBackend backend;
  Surface surface = *Surface::full_screen(backend);
  ASSERT_TRUE(surface.draw([](Frame& f) { f.buffer.set_string(1, 0, "ab", {}); }));
  // The previous buffer starts blank, so only a and b differ. With no cursor set, the cursor is
  // hidden.
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"draw 1,0=a 2,0=b", "hide", "flush"}));
  backend.calls.clear();
  ASSERT_TRUE(surface.draw([](Frame& f) {
    f.buffer.set_string(1, 0, "ab", {});
    f.buffer.set_string(0, 1, "漢", {});
    f.set_cursor(3, 1);
  }));
  // a and b are unchanged, so only 漢 is drawn; its covered half at 1,1 is not listed.
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"draw 0,1=漢", "show", "at 3,1", "flush"}));
  EXPECT_FALSE(surface.cursor_hidden());
  backend.calls.clear();
  // What is no longer drawn is blanked.
  ASSERT_TRUE(surface.draw([](Frame&) {}));
  // The covered half at 1,1 is now a plain blank, so it is written as well.
  EXPECT_EQ(backend.calls[0], "draw 1,0=  2,0=  0,1=  1,1= ");
}

TEST(Surface, FollowsTheBackendSize) {
  RecordingBackend backend;
  Surface surface = *Surface::full_screen(backend);
  backend.screen = {2, 1};
  ASSERT_TRUE(surface.draw([](Frame&) {}));
  // Shrinking from 4 columns to 2 clears once for the narrower width and once more when resizing.
  // After the clear, the previous buffer holds stale cells, so even the blank cells are drawn.
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"clear", "clear", "draw 0,0=  1,0= ", "hide", "flush"}));
  EXPECT_EQ(surface.area(), (Rect{0, 0, 2, 1}));
  backend.calls.clear();
  ASSERT_TRUE(surface.clear());
  ASSERT_TRUE(surface.draw([](Frame&) {}));
  // The size is unchanged, so there is a single clear. The stale previous buffer still forces both
  // blank cells to be written.
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"clear", "draw 0,0=  1,0= ", "hide", "flush"}));
}

TEST(Surface, DiffSkipsCoveredCells) {
  Buffer a(Rect{0, 0, 3, 1}), b(Rect{0, 0, 3, 1});
  b.set_string(0, 0, "漢x", {});
  std::vector<ChangedCell> out;
  Surface::diff(a, b, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].x, 0);
  EXPECT_EQ(out[1].x, 2);
}

// Changed cells are found wherever they lie against the runs the diff
// passes over whole: at a run's first and last cell, in a row's last cell,
// a change of style alone, and rows left alike between changed ones.
TEST(Surface, DiffFindsEveryChangedCellAndNoOther) {
  // A width of 21 splits into runs of 8, 8 and 5. The changes sit at the first and last cell of
  // each run, at the last cell of row 2, and as a style-only change in row 3, with row 1 left
  // alike.
  const Rect area{2, 1, 21, 4};  // a width no multiple of the run
  Buffer before(area);
  for (std::uint16_t y = area.y; y < area.bottom(); ++y)
    before.set_string(area.x, y, "abcdefghijklmnopqrstu", fg(colors::Green));
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> changes{
      {0, 0}, {7, 0}, {8, 0}, {15, 0}, {16, 0}, {20, 0}, {20, 2}, {9, 3}};
  Buffer after = before;
  std::vector<std::string> expected;
  for (auto [x, y] : changes) {
    Cell& cell = after.at(std::uint16_t(area.x + x), std::uint16_t(area.y + y));
    if (x == 9)
      cell.fg = colors::Red;
    else
      cell.set_symbol("#");
    expected.push_back(std::to_string(area.x + x) + "," + std::to_string(area.y + y));
  }
  std::vector<ChangedCell> out;
  Surface::diff(before, after, out);
  std::vector<std::string> found;
  for (const auto& c : out) {
    EXPECT_EQ(c.cell, &after.at(c.x, c.y));
    found.push_back(std::to_string(c.x) + "," + std::to_string(c.y));
  }
  EXPECT_EQ(found, expected);
  // Comparing a buffer with itself finds no change.
  Surface::diff(after, after, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace tui
