/*
 * Drives the viewer pane through its key, paste, mouse and grep-hit entry points, then checks the
 * mode, find state, scroll position, title and Esc hint each one leaves behind. Tests build a
 * ViewerFixture or the PageFixture below. Most open a document or file list and draw at a fixed
 * size, so that scroll arithmetic has a height, before pressing keys through the fixture. Find
 * tests follow a query from typing in the box, through Enter and n/N stepping, to Esc either
 * clearing it or parking a query that found nothing. Grep-hit tests call handle_grep_outcome
 * directly and check that the seeded find lands on the reported occurrence.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "panes/viewer/viewer.hpp"
#include "viewer_fixture.hpp"

namespace nolva::panes::viewer {
namespace {

namespace fs = std::filesystem;
using pty::KeyCode;
using pty::KeyModifiers;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ch;
using testing::joined;
using testing::key;
using testing::ViewerFixture;
// Shorthands for the modifier bits; they combine with | as in Ctrl | Alt.
constexpr auto Ctrl = KeyModifiers::Control;
constexpr auto Alt = KeyModifiers::Alt;

// A page of 60 rows with "hit" on rows 5, 30 and 55, drawn 10 rows high.
struct PageFixture : ViewerFixture {
  PageFixture() {
    std::string text;
    for (int i = 0; i < 60; ++i) text += (i == 5 || i == 30 || i == 55) ? "a hit here\n" : "plain\n";
    open_document(pane, write("p.txt", text));
    draw(60, 10);
  }
};

TEST(FindBox, TypingFindsFromTheRowTheBoxWasOpenedOn) {
  PageFixture fx;
  // With top at 20, the first match at or below that row is row 30, index 1. Shortening the query
  // to "hi" still matches the same rows, so the index stays 1.
  fx.pane.page_scroll.top = 20;
  EXPECT_EQ(fx.press(ch('/')), KeyOutcome::Handled);
  EXPECT_TRUE(fx.pane.takes_typing());
  fx.type("hit");
  ASSERT_EQ(fx.pane.find->matches.size(), 3u);
  EXPECT_EQ(fx.pane.find->current, 1u) << "the first match at or below row 20";
  EXPECT_EQ(fx.press(key(KeyCode::Backspace)), KeyOutcome::Handled);
  EXPECT_EQ(fx.pane.find->query, "hi");
  EXPECT_EQ(fx.pane.find->current, 1u);
  // Two more Backspaces leave an empty query with the box still open. Only a Backspace on that
  // empty query closes find.
  fx.press(key(KeyCode::Backspace));
  fx.press(key(KeyCode::Backspace));
  EXPECT_TRUE(fx.pane.find);
  fx.press(key(KeyCode::Backspace));
  EXPECT_FALSE(fx.pane.find) << "Backspace on an empty query closes find";
}

TEST(FindBox, ModifiersDecideBetweenTextAndCommands) {
  PageFixture fx;
  fx.press(ch('/'));
  // Control and Alt together are typed as text, while Alt alone is neither text nor a command.
  EXPECT_EQ(fx.press(ch('d', Ctrl | Alt)), KeyOutcome::Handled);
  EXPECT_EQ(fx.pane.find->query, "d") << "Ctrl+Alt is AltGr: text";
  EXPECT_EQ(fx.press(ch('d', Alt)), KeyOutcome::Ignored);
  EXPECT_EQ(fx.pane.find->query, "d");
  // Ctrl+d stays a command even inside the box: half of the 10-row view moves top from 0 to 5, and
  // search_from follows the new top.
  EXPECT_EQ(fx.press(ch('d', Ctrl)), KeyOutcome::Handled);
  EXPECT_EQ(fx.pane.page_scroll.top, 5u) << "Ctrl+d scrolls half a page";
  EXPECT_EQ(fx.pane.find->search_from, 5u);
  // Arrow keys mean nothing in the box and fall through as Ignored.
  EXPECT_EQ(fx.press(key(KeyCode::Left)), KeyOutcome::Ignored);
}

TEST(FindBox, APasteKeepsItsFirstLineWithoutControls) {
  PageFixture fx;
  fx.press(ch('/'));
  // paste returns an optional outcome. The 0x01 control byte is dropped and only the text before
  // the first newline is kept, which gives "hit" and the same three matches.
  EXPECT_EQ(*fx.pane.paste("h\x01it\nsecond line"), KeyOutcome::Handled);
  EXPECT_EQ(fx.pane.find->query, "hit");
  EXPECT_EQ(fx.pane.find->matches.size(), 3u);
  // A paste whose first line is empty, cut at the CR LF, adds nothing and is Ignored.
  EXPECT_EQ(*fx.pane.paste("\r\nrest"), KeyOutcome::Ignored);
}

TEST(FindBox, EnterClosesTheBoxAndMatchesStepWithWrapping) {
  PageFixture fx;
  fx.press(ch('/'));
  fx.type("hit");
  // While the box is open with matches, Esc is shown as going to the hits. Once Enter closes the
  // box, the hint changes to clearing the find.
  EXPECT_EQ(fx.pane.esc_hint(), "esc→hits");
  fx.press(key(KeyCode::Enter));
  EXPECT_FALSE(fx.pane.find->box_open);
  EXPECT_FALSE(fx.pane.takes_typing());
  EXPECT_EQ(fx.pane.esc_hint(), "esc→clear");
  // From top 0 the current match is index 0 (row 5). N wraps back to index 2, then n wraps forward
  // from 2 to 0 and leaves a jump pending for the next draw.
  fx.press(ch('N'));
  EXPECT_EQ(fx.pane.find->current, 2u) << "N from the first wraps to the last";
  fx.press(ch('n'));
  EXPECT_EQ(fx.pane.find->current, 0u);
  EXPECT_TRUE(fx.pane.find->jump_pending);
  EXPECT_EQ(fx.press(key(KeyCode::Esc)), KeyOutcome::Handled);
  EXPECT_FALSE(fx.pane.find);
  // After Esc clears find, n has nothing to step and a second Esc has nothing to clear. Both are
  // Ignored, and the hint now names the agent.
  EXPECT_EQ(fx.press(ch('n')), KeyOutcome::Ignored) << "no find";
  EXPECT_EQ(fx.press(key(KeyCode::Esc)), KeyOutcome::Ignored) << "nothing to clear: the focus goes back";
  EXPECT_EQ(fx.pane.esc_hint(), "esc→agent");
}

TEST(FindBox, AClosedQueryWithoutMatchesIsParkedAndShownInTheTitle) {
  PageFixture fx;
  fx.press(ch('/'));
  fx.type("zzz");
  // With no match, the hint while typing is already "esc→clear" rather than "esc→hits".
  EXPECT_EQ(fx.pane.esc_hint(), "esc→clear");
  fx.press(key(KeyCode::Esc));
  EXPECT_FALSE(fx.pane.find);
  // Esc drops the find but keeps the unmatched query, with ordinal 0, as a parked query that the
  // title reports.
  EXPECT_EQ(fx.pane.parked_query, (ParkedQuery{"zzz", 0}));
  EXPECT_THAT(fx.pane.title(), HasSubstr("p.txt · /zzz · no match · widen if a wrap split it · "));
}

TEST(PageKeys, WhichModifiersEachKeyTakes) {
  struct Case {
    pty::KeyEvent k;
    KeyOutcome want;
  } cases[] = {
      {ch('F', KeyModifiers::Shift), KeyOutcome::Ignored}, {ch('f', Alt), KeyOutcome::Ignored},
      {ch('o', Alt), KeyOutcome::Ignored},                 {ch('/', Alt), KeyOutcome::Handled},
      {ch('r', Alt), KeyOutcome::Handled},                 {ch('?', Alt), KeyOutcome::Ignored},
      {ch('q', Ctrl), KeyOutcome::Ignored},                {ch('x'), KeyOutcome::Ignored},
      {ch('j'), KeyOutcome::Handled},                      {ch('k'), KeyOutcome::Ignored},
  };
  // Each case gets a fresh fixture at top 0, so one press cannot change what the next case sees. A
  // failure message names the character and its modifier bits.
  for (const auto& c : cases) {
    PageFixture fx;
    EXPECT_EQ(fx.press(c.k), c.want) << char(c.k.ch) << " mods " << int(c.k.modifiers);
  }
  PageFixture fx;
  // Plain f opens grep from the page with its input already taking text.
  fx.press(ch('f'));
  EXPECT_EQ(fx.pane.mode, ViewerMode::GrepFromPage);
  EXPECT_TRUE(fx.pane.grep.typing);
  EXPECT_EQ(fx.pane.esc_hint(), "esc→page");
}

TEST(PageKeys, AKeyThatOnlyEndsTheDiscardPromptStillRedrawsWithoutIt) {
  ViewerFixture fx;
  ASSERT_TRUE(open_document(fx.pane, fx.write("a.txt", "one\n")));
  fx.draw();
  // e starts editing, X makes a change, and Esc leaves editing while the edit itself stays. So the
  // first x asks before throwing the change away.
  EXPECT_EQ(fx.press(ch('e')), KeyOutcome::Handled);
  fx.press(ch('X'));
  fx.press(key(KeyCode::Esc));
  ASSERT_TRUE(fx.pane.edit.has_value());
  ASSERT_FALSE(fx.pane.edit->editing);
  EXPECT_EQ(fx.press(ch('x')), KeyOutcome::Handled);
  EXPECT_THAT(joined(fx.draw()), HasSubstr("Press x again to throw away"));
  (void)fx.pane.tick();

  // Insert is not a page key, yet it ends the prompt. tick asks for a redraw, the drawn rows lose
  // the prompt, and the next x starts over at Asked instead of discarding.
  EXPECT_EQ(fx.press(key(KeyCode::Insert)), KeyOutcome::Ignored);
  EXPECT_TRUE(fx.pane.tick()) << "the prompt would stay drawn, though the next x only asks again";
  EXPECT_THAT(joined(fx.draw()), Not(HasSubstr("Press x again")));
  EXPECT_EQ(fx.press(ch('x')), KeyOutcome::Handled);
  ASSERT_TRUE(fx.pane.edit.has_value());
  EXPECT_EQ(fx.pane.edit->discard_prompt, DiscardPrompt::Asked);
}

TEST(PageKeys, QuestionMarkAsksAboutTheShownFileOrNoneAndF6AboutNothing) {
  ViewerFixture none;
  // With nothing open, ? still asks, using an AskAbout that names no file.
  EXPECT_EQ(none.press(ch('?')), KeyOutcome::Handled);
  EXPECT_EQ(none.pane.ask_request, AskAbout{});
  PageFixture fx;
  fx.press(ch('?'));
  EXPECT_EQ(fx.pane.ask_request, AskAbout{fx.dir.path() / "p.txt"});
  fx.pane.ask_request.reset();
  // Ctrl+F6 is Ignored and sets no request, while plain F6 asks without a file.
  EXPECT_EQ(fx.press(pty::KeyEvent::function(6, KeyModifiers::Control)), KeyOutcome::Ignored);
  EXPECT_FALSE(fx.pane.ask_request);
  EXPECT_EQ(fx.press(pty::KeyEvent::function(6)), KeyOutcome::Handled);
  EXPECT_EQ(fx.pane.ask_request, AskAbout{}) << "F6 names no file, though one is shown";
}

TEST(Outline, OpensAtTheHeadingAboveTheTopAndJumpsOnlyWhenOffScreen) {
  ViewerFixture fx;
  std::string text = "# One\n\n";
  for (int i = 0; i < 40; ++i) text += "text\n\n";
  text += "# Two\n\nend\n";
  open_document(fx.pane, fx.write("o.md", text));
  fx.draw(60, 10);
  fx.press(ch('o', Alt));
  EXPECT_EQ(fx.pane.mode, ViewerMode::Page) << "o with a modifier is ignored";
  // At top 0 the heading at or above the top is One, so the outline opens on index 0, shown as 1
  // of 2.
  EXPECT_EQ(fx.press(ch('o')), KeyOutcome::Handled);
  EXPECT_EQ(fx.pane.mode, ViewerMode::Outline);
  EXPECT_EQ(fx.pane.outline_cursor.selected, 0u);
  EXPECT_EQ(fx.pane.title(), "o.md · outline · 1/2");
  EXPECT_EQ(fx.pane.esc_hint(), "esc→page");
  // A second o toggles back to the page without moving it.
  fx.press(ch('o'));
  EXPECT_EQ(fx.pane.mode, ViewerMode::Page);
  EXPECT_EQ(fx.pane.page_scroll.top, 0u);

  fx.press(ch('o'));
  // j selects Two, which is off screen, so Enter scrolls to its line. That target is clamped by
  // max_top in case the page ends too soon to put the heading at the top.
  fx.press(ch('j'));
  fx.press(key(KeyCode::Enter));
  EXPECT_EQ(fx.pane.mode, ViewerMode::Page);
  auto two = fx.pane.page_headings.at(1).line;
  EXPECT_EQ(fx.pane.page_scroll.top, std::min<std::size_t>(two, fx.pane.page_scroll.max_top()));
  auto rows = fx.draw(60, 10);
  EXPECT_THAT(testing::joined(rows), HasSubstr("Two"));

  // Enter on a heading already on screen leaves the page where it is.
  auto top = fx.pane.page_scroll.top;
  fx.press(ch('o'));
  // End selects the last heading, Two, which is now on screen, so Enter returns to the page
  // without scrolling.
  fx.press(key(KeyCode::End));
  fx.press(key(KeyCode::Enter));
  EXPECT_EQ(fx.pane.page_scroll.top, top);

  // With headings cleared under a forced outline mode, the title still shows the selection plus
  // one over a count of 0.
  fx.pane.mode = ViewerMode::Outline;
  fx.pane.page_headings.clear();
  EXPECT_EQ(fx.pane.title(), "o.md · outline · 1/0");
}

TEST(Outline, IsIgnoredOnAPageWithoutHeadings) {
  PageFixture fx;
  // PageFixture has only plain lines, so there is no outline to open and the key falls through.
  EXPECT_EQ(fx.press(ch('o')), KeyOutcome::Ignored);
  EXPECT_EQ(fx.pane.mode, ViewerMode::Page);
}

TEST(GrepHit, OpensTheFileWithASeededFindBuiltBeforeTheDraw) {
  PageFixture fx;
  fx.pane.mode = ViewerMode::GrepFromPage;
  GrepOutcome hit{GrepOutcome::Kind::OpenHit, fx.dir.path() / "p.txt", "hit", 1, 31};
  EXPECT_EQ(handle_grep_outcome(fx.pane, hit), KeyOutcome::Handled);
  EXPECT_EQ(fx.pane.mode, ViewerMode::Page);
  ASSERT_TRUE(fx.pane.find);
  EXPECT_EQ(fx.pane.find->matches.size(), 3u) << "built at the known width";
  EXPECT_EQ(fx.pane.find->current, 1u);
  EXPECT_THAT(fx.pane.title(), HasSubstr("/hit · 2/3 · "));
  EXPECT_THAT(fx.pane.title(), ::testing::Not(HasSubstr("changed since")));
  fx.draw(60, 10);
  // Centring row 30 in 10 rows puts top at 30 minus 5, which is 25.
  EXPECT_EQ(fx.pane.page_scroll.top, 25u) << "the hit's row stands in the middle";
}

TEST(GrepHit, SaysSoWhenTheFileChangedSinceTheSearch) {
  PageFixture fx;
  // The hit was the 2nd occurrence on line 31; the file has gained one above.
  fx.write("p.txt", "a hit first\n" + std::string(30, '\n') + "a hit here\n");
  GrepOutcome hit{GrepOutcome::Kind::OpenHit, fx.dir.path() / "p.txt", "hit", 1, 31};
  handle_grep_outcome(fx.pane, hit);
  EXPECT_THAT(fx.pane.title(), HasSubstr("/hit · 2/2 · the file changed since the search"));
  // Reopening the find box drops the changed-file note from the title.
  fx.press(ch('/'));
  EXPECT_THAT(fx.pane.title(), ::testing::Not(HasSubstr("changed since")));
}

TEST(GrepHit, OccurrenceOnLine) {
  std::string text = "Hit hit\nnone\nHIT\n";
  struct Case {
    std::string phrase;
    std::uint64_t ordinal, line;
    bool want;
  } cases[] = {
      {"hit", 0, 1, true}, {"hit", 1, 1, true}, {"hit", 2, 3, true},  {"hit", 2, 1, false},
      {"hit", 1, 2, false}, {"Hit", 1, 3, false}, {"Hit", 0, 1, true}, {"hit", 0, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(occurrence_on_line(text, c.phrase, c.ordinal, c.line), c.want)
        << c.phrase << " #" << c.ordinal << " on " << c.line;
  }
}

TEST(GrepHit, AnUnreadableHitParksThePhraseUntilTheFileCanBeShown) {
  ViewerFixture fx;
  // A directory at the hit's path makes the file unreadable.
  fs::create_directories(fx.dir.path() / "later.txt");
  fx.draw();
  GrepOutcome hit{GrepOutcome::Kind::OpenHit, fx.dir.path() / "later.txt", "word", 0, 1};
  // With no text to search, the phrase is parked with the hit's ordinal. The title reports both
  // the unreadable file and the parked query.
  handle_grep_outcome(fx.pane, hit);
  EXPECT_FALSE(fx.pane.find);
  EXPECT_EQ(fx.pane.parked_query, (ParkedQuery{"word", 0}));
  EXPECT_EQ(fx.pane.title(), "later.txt · unreadable · /word · no match");
  fs::remove(fx.dir.path() / "later.txt");
  fx.write("later.txt", "one word here\n");
  // Once the path is a readable file, r reloads it. The next draw turns the parked query into a
  // find with one match and clears the parked query.
  fx.press(ch('r'));
  fx.draw();
  ASSERT_TRUE(fx.pane.find);
  EXPECT_EQ(fx.pane.find->matches.size(), 1u);
  EXPECT_FALSE(fx.pane.parked_query);

  fx.pane.find.reset();
  fx.pane.parked_query = ParkedQuery{"word", 0};
  // Opening a different document clears a parked query.
  open_document(fx.pane, fx.write("other.txt", "word"));
  EXPECT_FALSE(fx.pane.parked_query) << "another file drops it";
}

TEST(ListKeys, FStartsGrepOnlyWithoutAQueryOrName) {
  ViewerFixture fx;
  fx.write("a.md", "# A\n");
  // In the file list, Esc hands focus back to the agent. f switches to grep from the list, which
  // takes typing, and Esc returns to the list.
  open_file_list(fx.pane);
  EXPECT_EQ(fx.pane.esc_hint(), "esc→agent");
  EXPECT_EQ(fx.press(ch('f')), KeyOutcome::Handled);
  EXPECT_EQ(fx.pane.mode, ViewerMode::GrepFromList);
  EXPECT_EQ(fx.pane.esc_hint(), "esc→list");
  EXPECT_TRUE(fx.pane.takes_typing());
  fx.press(key(KeyCode::Esc));
  EXPECT_EQ(fx.pane.mode, ViewerMode::List);
}

TEST(ListKeys, EnterOnAFileShowsItInThePage) {
  ViewerFixture fx;
  fx.write("a.md", "# Alpha\n");
  open_file_list(fx.pane);
  fx.draw();
  // j moves the selection down one row before Enter opens it. The page's first drawn row is the
  // heading text without its marker.
  fx.press(ch('j'));
  EXPECT_EQ(fx.press(key(KeyCode::Enter)), KeyOutcome::Handled);
  EXPECT_EQ(fx.pane.mode, ViewerMode::Page);
  EXPECT_EQ(fx.draw()[0], "Alpha");
}

TEST(ListKeys, NamingAFileThatIsThereOpensItAndTheNameIsDone) {
  ViewerFixture fx;
  fx.write("README.md", "# Readme\n");
  open_file_list(fx.pane);
  fx.draw();
  // a starts a new name. Typing a name that already exists previews that Enter will open the file
  // rather than create it.
  EXPECT_EQ(fx.press(ch('a')), KeyOutcome::Handled);
  fx.type("README.md");
  EXPECT_EQ(fx.pane.browse.preview, "there already: opens it");
  // Enter opens the existing file with an edit in place and clears both the pending name and its
  // preview.
  EXPECT_EQ(fx.press(key(KeyCode::Enter)), KeyOutcome::Handled);
  EXPECT_EQ(fx.pane.mode, ViewerMode::Page);
  ASSERT_TRUE(fx.pane.edit.has_value());
  EXPECT_EQ(fx.pane.browse.new_name, std::nullopt);
  EXPECT_EQ(fx.pane.browse.preview, std::nullopt);

  // Back in the list, keys are the list's again and join no stale name.
  fx.press(key(KeyCode::Esc));
  // The reopened list takes no typing, so f starts grep instead of joining a leftover name.
  ASSERT_TRUE(open_file_list(fx.pane));
  EXPECT_EQ(fx.pane.mode, ViewerMode::List);
  EXPECT_FALSE(fx.pane.takes_typing());
  EXPECT_EQ(fx.press(ch('f')), KeyOutcome::Handled);
  EXPECT_EQ(fx.pane.mode, ViewerMode::GrepFromList);
}

TEST(Mouse, TheWheelScrollsThePageThreeRows) {
  PageFixture fx;
  pty::MouseEvent down{pty::MouseEventKind::ScrollDown};
  pty::MouseEvent up{pty::MouseEventKind::ScrollUp};
  // Wheel up at top 0 changes nothing and is Ignored, while each wheel step down moves three rows.
  EXPECT_EQ(*fx.pane.handle_mouse(up), KeyOutcome::Ignored);
  EXPECT_EQ(*fx.pane.handle_mouse(down), KeyOutcome::Handled);
  EXPECT_EQ(fx.pane.page_scroll.top, 3u);
  // One row short of max_top, a three-row step clamps to max_top.
  fx.pane.page_scroll.top = fx.pane.page_scroll.max_top() - 1;
  fx.pane.handle_mouse(down);
  EXPECT_EQ(fx.pane.page_scroll.top, fx.pane.page_scroll.max_top());
}

TEST(ScrollKey, TheHubMovesTheOutlineViewNotItsSelection) {
  ViewerFixture fx;
  std::string text;
  for (int i = 0; i < 30; ++i) text += "# H" + std::to_string(i) + "\n\n";
  open_document(fx.pane, fx.write("h.md", text));
  fx.draw(60, 10);
  // With 30 headings drawn 10 rows high, PageDown through scroll_key moves the outline's view top
  // to 9 while the selection stays on the first heading.
  fx.press(ch('o'));
  fx.draw(60, 10);
  EXPECT_EQ(*fx.pane.scroll_key(key(KeyCode::PageDown)), KeyOutcome::Handled);
  EXPECT_EQ(fx.pane.outline_cursor.top, 9u);
  EXPECT_EQ(fx.pane.outline_cursor.selected, 0u);
}

}  // namespace
}  // namespace nolva::panes::viewer
