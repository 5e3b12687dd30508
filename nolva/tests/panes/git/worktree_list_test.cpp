/*
 * Tests the git pane's worktree list and agent chooser by driving a pane built on a fake clock
 * with keys, mouse events and set_git_places, then reading its drawn rows and the request fields
 * it leaves. The fixture opens the list with 'w' before handing over places, because
 * set_git_places asks for no redraw while the list is closed. Start, point and kill requests are
 * not carried out here; they stay on the pane as fields for the test to check. wrap_launch_words
 * is tested on its own, by the widths it is given for the first and later lines.
 */
#include "panes/git/worktree_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "../../drawn_text.hpp"

namespace nolva::panes {
namespace {

using namespace std::chrono_literals;
using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;

// Defaults give a place with no agents, not current, no label and inside; the arguments are
// reordered into Place's field order, where the label comes before agents.
Place place(std::string text, std::filesystem::path path, std::uint64_t agents = 0, bool current = false,
            std::optional<std::string> label = std::nullopt, bool inside = true) {
  return Place{std::move(text), std::move(path), std::move(label), agents, current, inside};
}

class WorktreeList : public ::testing::Test {
 protected:
  sync::FakeClock clock;
  // The launch command "claude --model opus" and a two-entry catalogue, where "review" is hosted
  // by claude, are what the chooser tests expect to see drawn.
  std::unique_ptr<GitPane> pane = new_git_pane("/repo", "claude", {"claude", "--model", "opus"},
                                               {AgentEntry{.name = "claude", .host = "claude"},
                                                AgentEntry{.name = "review", .host = "claude"}},
                                               {&clock, {}, false});
  KeyOutcome key(KeyEvent k) { return pane->handle_key(k).value(); }
  KeyOutcome ch(char c) { return key(KeyEvent::character(char32_t(c))); }
  // Each call renders into a fresh buffer, so the rows reflect only the pane's current state.
  std::vector<std::string> draw(std::uint16_t w, std::uint16_t h) {
    tui::Buffer buf(tui::Rect{0, 0, w, h});
    tui::Frame frame{buf, std::nullopt};
    pane->render(frame, buf.area());
    return drawn::rows(buf);
  }
  void open_with(std::vector<Place> places) {
    ch('w');
    set_git_places(*pane, std::move(places));
  }
};

TEST_F(WorktreeList, RowsShowMarkerTextAndNote) {
  open_with({place("main", "/repo", 1, true), place("feature", "/w/feature", 2, false, "s1 · busy", false),
             place("a-very-long-branch-name-that-is-cut", "/w/long")});
  // Row 0 is worked as " ▸ main" (7) plus 27 spaces plus "agent" (5) = 39; one agent gives the
  // singular form.
  auto rows = draw(40, 4);
  // 39 columns of text beside the scrollbar's column; the note at the right edge.
  EXPECT_EQ(rows[0], " ▸ main" + std::string(27, ' ') + "agent");
  // The name is cut to "fe…" so that the note fits; "unwatched" comes from inside being false.
  EXPECT_EQ(rows[1], "   fe… 2 agents · s1 · busy · unwatched");
  EXPECT_EQ(rows[2], "   a-very-long-branch-name-that-is-cut");
  EXPECT_EQ(pane->title(), "git · worktrees (3)");
  set_git_places(*pane, {});
  rows = draw(40, 4);
  EXPECT_EQ(rows[0], "no worktrees to show");
  EXPECT_EQ(rows[2], "git worktree list has said nothing yet");
}

TEST_F(WorktreeList, NewPlacesKeepTheSelectedPlace) {
  open_with({place("a", "/a"), place("b", "/b"), place("c", "/c")});
  key(KeyEvent::key(KeyCode::Down));
  EXPECT_EQ(pane->selected_place_path, std::filesystem::path("/b"));
  // Equal lists: no redraw. The selected place moved: still selected.
  EXPECT_FALSE(set_git_places(*pane, {place("a", "/a"), place("b", "/b"), place("c", "/c")}));
  EXPECT_TRUE(set_git_places(*pane, {place("b", "/b"), place("c", "/c")}));
  EXPECT_EQ(pane->place_selection, 0u);
  // The selected last place gone: the new last place.
  key(KeyEvent::key(KeyCode::Down));
  EXPECT_EQ(pane->selected_place_path, std::filesystem::path("/c"));
  // With /c gone, the selection falls to the last remaining place, index 0.
  set_git_places(*pane, {place("b", "/b")});
  EXPECT_EQ(pane->place_selection, 0u);
  EXPECT_EQ(pane->selected_place_path, std::filesystem::path("/b"));
  // Wrapping both ways; no redraw asked while the list is closed.
  set_git_places(*pane, {place("a", "/a"), place("b", "/b")});
  // Re-adding /a keeps /b selected at index 1; the first Up goes to /a and the second wraps to the
  // last place, /b.
  key(KeyEvent::key(KeyCode::Up));
  key(KeyEvent::key(KeyCode::Up));
  EXPECT_EQ(pane->selected_place_path, std::filesystem::path("/b"));
  key(KeyEvent::key(KeyCode::Esc));
  EXPECT_FALSE(set_git_places(*pane, {place("z", "/z")}));
}

TEST_F(WorktreeList, KillNeedsTwoXOnTheSamePlace) {
  open_with({place("a", "/a"), place("b", "/b")});
  ch('x');
  EXPECT_EQ(pane->kill_confirmation, std::filesystem::path("/a"));
  ch('x');
  EXPECT_EQ(pane->kill_request, std::filesystem::path("/a"));
  EXPECT_FALSE(pane->kill_confirmation);
  pane->kill_request.reset();
  // x, Down, x arms the second place instead of killing.
  ch('x');
  key(KeyEvent::key(KeyCode::Down));
  EXPECT_FALSE(pane->kill_confirmation);
  ch('x');
  EXPECT_EQ(pane->kill_confirmation, std::filesystem::path("/b"));
  EXPECT_FALSE(pane->kill_request);
}

TEST_F(WorktreeList, KeysLeaveTheirRequests) {
  open_with({place("a", "/a"), place("b", "/b")});
  // Tab moves the selection to /b here, which is why the requests that follow name /b.
  key(KeyEvent::key(KeyCode::Tab));
  EXPECT_EQ(ch('a'), KeyOutcome::Handled);
  EXPECT_EQ(pane->start_request, (AgentStartRequest{StartKind::Hosted, std::nullopt, "/b"}));
  EXPECT_EQ(ch('A'), KeyOutcome::Handled);
  EXPECT_EQ(pane->chooser_directory, std::filesystem::path("/b"));
  key(KeyEvent::key(KeyCode::Esc));  // back to the list
  EXPECT_TRUE(pane->list_open);
  EXPECT_FALSE(pane->chooser_directory);
  EXPECT_EQ(key(KeyEvent::key(KeyCode::Enter)), KeyOutcome::Handled);
  EXPECT_EQ(pane->point_request, std::filesystem::path("/b"));
  EXPECT_FALSE(pane->list_open);
  // Without places the place keys are Ignored.
  ch('w');
  set_git_places(*pane, {});
  // With no places these keys do nothing, but 'w' still toggles the list closed.
  for (char c : {'a', 'A', 'x'}) EXPECT_EQ(ch(c), KeyOutcome::Ignored) << c;
  EXPECT_EQ(key(KeyEvent::key(KeyCode::Enter)), KeyOutcome::Ignored);
  EXPECT_EQ(ch('w'), KeyOutcome::Handled);
  EXPECT_FALSE(pane->list_open);
}

TEST_F(WorktreeList, MouseSelectsAndScrolls) {
  std::vector<Place> many;
  for (int i = 0; i < 10; ++i) many.push_back(place("p" + std::to_string(i), "/p" + std::to_string(i)));
  open_with(many);
  draw(30, 4);
  // With a height of 4 one scroll step moves the top to 3, so a press on row 2 selects index 3 + 2
  // = 5, that is /p5.
  EXPECT_EQ(pane->handle_mouse({pty::MouseEventKind::ScrollDown}).value(), KeyOutcome::Handled);
  EXPECT_EQ(pane->list_scroll.top, 3u);
  pty::MouseEvent press{pty::MouseEventKind::Down, pty::MouseButton::Left, 0, 2};
  EXPECT_EQ(pane->handle_mouse(press).value(), KeyOutcome::Handled);
  EXPECT_EQ(pane->selected_place_path, std::filesystem::path("/p5"));
  set_git_places(*pane, {place("only", "/only")});
  // With one place, row 2 is past the list, so the same press is Ignored.
  EXPECT_EQ(pane->handle_mouse(press).value(), KeyOutcome::Ignored);
}

TEST(WrapLaunchWords, WordsFillLinesAndLongWordsBreak) {
  // The first width bounds the first line and the second bounds every later line: with 9 and 7,
  // "--model" (7) fills the second line exactly.
  EXPECT_EQ(wrap_launch_words({"claude", "--model", "opus"}, 20, 20), (std::vector<std::string>{"claude --model opus"}));
  EXPECT_EQ(wrap_launch_words({"claude", "--model", "opus"}, 9, 7),
            (std::vector<std::string>{"claude", "--model", "opus"}));
  // The broken word's tail shares its line with what follows.
  EXPECT_EQ(wrap_launch_words({"claude", "--model", "opus"}, 9, 6),
            (std::vector<std::string>{"claude", "--mode", "l opus"}));
  EXPECT_EQ(wrap_launch_words({"abcdefghij"}, 4, 3), (std::vector<std::string>{"abcd", "efg", "hij"}));
  // A zero width still puts one cluster on each line, so the wrapping always makes progress.
  EXPECT_EQ(wrap_launch_words({"ab", "cd"}, 0, 0), (std::vector<std::string>{"a", "b", "c", "d"}));
  // A long word breaks between clusters, each as wide as it is drawn.
  EXPECT_EQ(wrap_launch_words({"--x=\U0001F44D\U0001F3FD\U0001F44D\U0001F3FDab"}, 8, 8),
            (std::vector<std::string>{"--x=\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD", "ab"}));
}

TEST_F(WorktreeList, ChooserShowsTheLaunchRowAndTheCatalogue) {
  ch('A');
  auto rows = draw(40, 8);
  EXPECT_EQ(rows[0], "   claude --model opus" + std::string(7, ' ') + "as launched");
  EXPECT_EQ(rows[1], " ▸ claude" + std::string(24, ' ') + "session");
  // A catalogue row names its host after the arrow.
  EXPECT_EQ(rows[2], "   review" + std::string(23, ' ') + "→ claude");
  EXPECT_EQ(rows[3], "");
  EXPECT_EQ(rows[4], "enter starts");
  EXPECT_TRUE(pane->launch_row_runnable);
  EXPECT_EQ(key(KeyEvent::key(KeyCode::Enter)), KeyOutcome::Handled);
  EXPECT_EQ(pane->start_request, (AgentStartRequest{StartKind::HostedAsLaunched, std::nullopt, "/repo"}));
  EXPECT_FALSE(pane->chooser_directory);
}

TEST_F(WorktreeList, ATooLongLaunchCommandCannotRun) {
  pane->launch_words = {"claude"};
  for (int i = 0; i < 12; ++i) pane->launch_words.push_back("--flag-" + std::to_string(i));
  ch('A');
  auto rows = draw(40, 6);  // the launch row may take 6 - (2 + 2) = 2 lines
  EXPECT_EQ(rows[0], "   claude" + std::string(8, ' ') + "too long · widen to run");
  // The second launch line is indented under the command and cut with "…" once the two lines
  // allowed are spent.
  EXPECT_EQ(rows[1], "     --flag-0 --flag-1 --flag-2 --flag-…");
  EXPECT_FALSE(pane->launch_row_runnable);
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_FALSE(pane->start_request);
  EXPECT_TRUE(pane->chooser_directory);
  // A catalogue row still starts its agent; selection wraps over n + 1 rows.
  key(KeyEvent::key(KeyCode::Up));
  // The chooser has the launch row plus two catalogue rows, so Up from row 0 wraps to row 2,
  // "review".
  EXPECT_EQ(pane->chooser_selection, 2u);
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_EQ(pane->start_request, (AgentStartRequest{StartKind::Entry, "review", "/repo"}));
}

TEST(AgentChooser, AnEmptyCatalogueKeepsTheLaunchRow) {
  sync::FakeClock clock;
  auto pane = new_git_pane("/repo", "claude", {"claude"}, {}, {&clock, {}, false});
  open_agent_chooser_in(*pane, "/repo");
  // With only the launch row, every move keeps the selection at 0.
  for (auto k : {KeyCode::Up, KeyCode::Down, KeyCode::Tab}) {
    pane->handle_key(KeyEvent::key(k));
    EXPECT_EQ(pane->chooser_selection, 0u);
  }
  tui::Buffer buf(tui::Rect{0, 0, 40, 6});
  tui::Frame frame{buf, std::nullopt};
  pane->render(frame, buf.area());
  EXPECT_EQ(drawn::rows(buf)[1], "no agents to choose from");
}

}  // namespace
}  // namespace nolva::panes
