// Copying and handing over selected rows, read from the drawn rows.
#include <gtest/gtest.h>

#include "app/selection.hpp"
#include "app_fixture.hpp"
#include "../skip.hpp"

namespace nolva::app {
namespace {

using testing::AppFixture;

TEST(CopySelection, NotesSayWhatHappened) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  app.view = RightView::Queue;  // no rows text of its own
  app.rows_drawn = {"alpha  ", "beta", "   ", ""};
  // With no anchor, only the caret's row 0 is selected; its trailing spaces are trimmed from the
  // copy.
  app.selection = SelectionCaret{.note = {}, .anchor = {}, .caret_row = 0, .visible_rows = 4};
  copy_selection(app);
  EXPECT_EQ(app.selection->note, "copied 1 row · ⏎ agent");
  ASSERT_EQ(fx.copied.size(), 1u);
  EXPECT_EQ(fx.copied[0], "alpha");

  // With the anchor on row 3 and the caret on row 0, rows 0 to 3 are selected. The note counts all
  // four rows even though the copied text ends at "beta".
  app.selection->anchor = 3;
  copy_selection(app);
  EXPECT_EQ(app.selection->note, "copied 4 rows · ⏎ agent");
  EXPECT_EQ(fx.copied[1], "alpha  \nbeta") << "trailing empty rows are trailing white space";

  // Rows 2 and 3 hold only white space, so nothing is copied and the copied count stays at 2.
  app.selection->anchor = 2;
  app.selection->caret_row = 3;
  copy_selection(app);
  EXPECT_EQ(app.selection->note, "nothing on those rows");
  EXPECT_EQ(fx.copied.size(), 2u);

  // When the clipboard writer returns false, the note reports that no clipboard is available.
  app.write_clipboard = [](std::string_view) { return false; };
  app.selection->anchor.reset();
  app.selection->caret_row = 1;
  copy_selection(app);
  EXPECT_EQ(app.selection->note, "this terminal has no clipboard");
}

TEST(CopySelection, RowsPastTheDrawnOnesGiveNothing) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  app.view = RightView::Queue;
  app.rows_drawn = {"one"};
  // Both ends of the selection lie past the one drawn row, so no text comes back.
  app.selection = SelectionCaret{.note = {}, .anchor = 5, .caret_row = 6, .visible_rows = 10};
  EXPECT_FALSE(selected_rows_text(app));
  // With the anchor at 0, rows 0 to 6 are selected; the rows that were never drawn add nothing,
  // leaving "one".
  app.selection->anchor = 0;
  EXPECT_EQ(selected_rows_text(app), "one");
}

// The default fixture agent never turns on bracketed paste, so the rows are refused and a note
// says so.
TEST(HandRows, AnAgentWithoutBracketedPasteTakesNothing) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  app.view = RightView::Queue;
  app.rows_drawn = {"text"};
  app.selection = SelectionCaret{.note = {}, .anchor = {}, .caret_row = 0, .visible_rows = 1};
  hand_rows_to_agent(app);
  EXPECT_EQ(app.selection->note, "the agent is not taking pastes");
}

TEST(HandRows, AGoneAgentIsSaidToBeGone) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  // The agent exits right away, and the wait makes sure its exit is seen before the rows are
  // handed over.
  AppFixture fx("exit 0");
  App& app = fx.app;
  testing::wait_exit(app.agents.front().terminal);
  app.view = RightView::Queue;
  app.rows_drawn = {"text"};
  app.selection = SelectionCaret{.note = {}, .anchor = {}, .caret_row = 0, .visible_rows = 1};
  hand_rows_to_agent(app);
  EXPECT_EQ(app.selection->note, "the agent has gone");
}

TEST(HandRows, ABracketedPasteAgentGetsTheRowsAndTheFocus) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  // The agent turns on bracketed paste (mode 2004) and then sleeps; the loop below polls for ten
  // seconds at most until the terminal has parsed it.
  AppFixture fx("printf '\\033[?2004h'; sleep 30");
  App& app = fx.app;
  for (int i = 0; i < 1000 && !app.agents.front().terminal.bracketed_paste(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(app.agents.front().terminal.bracketed_paste());
  app.view = RightView::Queue;
  app.right_focused = true;
  app.rows_drawn = {"text"};
  app.selection = SelectionCaret{.note = {}, .anchor = {}, .caret_row = 0, .visible_rows = 1};
  // A handover that works ends the selection, moves the focus to the agent and marks it as typed,
  // including typed while busy.
  hand_rows_to_agent(app);
  EXPECT_FALSE(app.selection);
  EXPECT_FALSE(app.right_focused);
  EXPECT_TRUE(app.agents.front().typed);
  EXPECT_TRUE(app.agents.front().typed_while_busy);
}

// F7 starts a selection that takes the focus, and a second F7 ends it and gives the focus back.
// After a third F7, q also ends the selection.
TEST(SelectRows, F7StartsAndEndsAndGivesTheFocusBack) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  fx.f(7);
  ASSERT_TRUE(app.selection);
  EXPECT_TRUE(app.right_focused);
  EXPECT_TRUE(app.selection_took_focus);
  fx.f(7);
  EXPECT_FALSE(app.selection);
  EXPECT_FALSE(app.right_focused);
  fx.f(7);
  fx.chars("q");
  EXPECT_FALSE(app.selection);
  EXPECT_FALSE(app.right_focused);
}

TEST(SetRightView, EndsTheSelectionEvenForTheSameView) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  // F7 starts a selection, and F1 then g switches the view; the selection has to end either way.
  fx.f(7);
  ASSERT_TRUE(app.selection);
  fx.f(1);
  fx.chars("g");
  EXPECT_FALSE(app.selection);
}

}  // namespace
}  // namespace nolva::app
