/*
 * Tests the grep view's state machine with the test itself playing the worker. Keys and pastes
 * edit the phrase and move the selection. Enter sends a GrepRequest with a new generation.
 * poll_grep takes in only batches of the live generation and returns whether the view changed. A
 * newer walk lets search_again read only the added files, or every file when the shown answer
 * cannot simply grow. Further tests pin status and empty texts, row and draw output, and a real
 * worker thread.
 */
#include "panes/viewer/grep.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../test_files.hpp"
#include "panes/viewer/markdown_palette.hpp"
#include "platform/host.hpp"
#include "platform/path_text.hpp"
#include "text.hpp"
#include "../../key_events.hpp"

namespace nolva::panes::viewer {
namespace {

namespace fs = std::filesystem;
using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;
using GrepKind = GrepOutcome::Kind;

using key_events::key;
using key_events::ch;

// A grep view whose worker is the test: requests land in `sent`, batches are
// pushed through `reply`.
struct Harness {
  // `sent` receives what the view sends to its worker; `reply` feeds batches back to the view.
  GrepState state;
  sync::Receiver<GrepRequest> sent;
  sync::Sender<GrepBatch> reply;

  // Giving the state a two-file walk up front makes Enter start a search at once, instead of
  // waiting for a walk.
  Harness() {
    state.root = "/work/repo";
    auto [req_tx, req_rx] = sync::unbounded<GrepRequest>();
    auto [rep_tx, rep_rx] = sync::unbounded<GrepBatch>();
    state.requests = std::move(req_tx);
    state.replies = std::move(rep_rx);
    sent = std::move(req_rx);
    reply = std::move(rep_tx);
    set_grep_walk(state, std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a", "b"}), false);
  }
  void type(std::string_view text) {
    // Each byte becomes one character key, so only ASCII phrases can be typed this way.
    for (char c : text) grep_key(state, ch(char32_t(c)));
  }
  // Every call starts a fresh phrase and a new search, so each one raises the generation by one.
  void search(std::string_view phrase) {
    state.typing = true;
    state.phrase.clear();
    type(phrase);
    EXPECT_EQ(grep_key(state, key(KeyCode::Enter)).kind, GrepKind::Handled);
  }
  static GrepHit hit(std::string path, std::uint64_t line, std::uint64_t ordinal = 0) {
    // The fixed text has its match at column 2, six characters long.
    return GrepHit{std::move(path), "a needle here", line, 2, 6, ordinal};
  }
  void send(std::vector<GrepHit> hits, BatchState s, std::uint64_t generation, std::uint64_t files_cut = 0,
            std::uint64_t unsearched = 0) {
    GrepBatch b;
    b.hits = std::move(hits);
    b.state = s;
    b.generation = generation;
    b.files_cut = files_cut;
    b.unsearched = unsearched;
    reply.send(std::move(b));
  }
};

TEST(GrepKeys, TypingLeavingAndReturningToResults) {
  Harness h;
  h.state.typing = true;
  // Enter with an empty phrase does nothing.
  EXPECT_EQ(grep_key(h.state, key(KeyCode::Enter)).kind, GrepKind::Ignored);  // nothing typed
  // Esc before any search leaves the grep view.
  EXPECT_EQ(grep_key(h.state, key(KeyCode::Esc)).kind, GrepKind::Leave);
  EXPECT_FALSE(h.state.typing);

  h.search("needle");
  auto request = h.sent.try_recv();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->phrase, "needle");
  EXPECT_EQ(request->generation, 1u);
  // The shared live generation is set to the request's, so a worker can tell this search is
  // current.
  EXPECT_EQ(h.state.live_generation->load(), 1u);
  EXPECT_EQ(request->files->size(), 2u);

  // A new phrase, then Esc: back to the results with the old phrase.
  EXPECT_EQ(grep_key(h.state, ch('/')).kind, GrepKind::Handled);
  EXPECT_TRUE(h.state.phrase.empty());
  h.type("ot");
  EXPECT_EQ(grep_status(h.state), "all files · /ot · enter to search");
  grep_key(h.state, key(KeyCode::Backspace));
  grep_key(h.state, key(KeyCode::Backspace));
  // Two Backspaces empty the phrase but keep typing. A third, on the empty phrase, leaves typing
  // and restores "needle".
  EXPECT_EQ(grep_key(h.state, key(KeyCode::Backspace)).kind, GrepKind::Handled);  // empty: leaves typing
  EXPECT_FALSE(h.state.typing);
  EXPECT_EQ(h.state.phrase, "needle");

  // A lone Ctrl or Alt is a command; AltGr (both) types.
  h.state.typing = true;
  h.state.phrase.clear();
  // Ctrl or Alt alone marks a command, so the character is not typed. Both together, as AltGr
  // sends them, type it.
  EXPECT_EQ(grep_key(h.state, ch('x', KeyModifiers::Control)).kind, GrepKind::Ignored);
  EXPECT_EQ(grep_key(h.state, ch('x', KeyModifiers::Alt)).kind, GrepKind::Ignored);
  EXPECT_EQ(grep_key(h.state, ch(U'\u00e9', KeyModifiers::Control | KeyModifiers::Alt)).kind, GrepKind::Handled);
  EXPECT_EQ(grep_key(h.state, key(KeyCode::Backspace)).kind, GrepKind::Handled);
  // Deleting the only character leaves the phrase empty; only a Backspace on an empty phrase
  // leaves typing.
  EXPECT_EQ(h.state.phrase, "");
}

TEST(GrepKeys, PasteKeepsTheFirstLineWithoutControls) {
  Harness h;
  // Pasting is ignored unless a phrase is being typed.
  EXPECT_EQ(paste_into_grep(h.state, "x").kind, GrepKind::Ignored);  // not typing
  h.state.typing = true;
  // The tab, the escape and the C1 control are dropped, and everything from the line feed on is
  // dropped, leaving "abcd".
  EXPECT_EQ(paste_into_grep(h.state, "a\tb\x1b" "c\u0085d\nsecond").kind, GrepKind::Handled);
  EXPECT_EQ(h.state.phrase, "abcd");
  // A paste whose first line is empty adds nothing and is ignored.
  EXPECT_EQ(paste_into_grep(h.state, "\r\nsecond").kind, GrepKind::Ignored);
  EXPECT_FALSE(h.sent.try_recv());  // pasting starts no search
}

TEST(GrepKeys, ResultsOpenTheSelectedHit) {
  Harness h;
  h.search("needle");
  h.send({Harness::hit("src/a.rs", 3), Harness::hit("src/a.rs", 9, 1)}, BatchState::Done, 1);
  EXPECT_TRUE(poll_grep(h.state));
  EXPECT_EQ(grep_key(h.state, ch('j')).kind, GrepKind::Handled);
  // Moving past the last hit is ignored rather than wrapping.
  EXPECT_EQ(grep_key(h.state, ch('j')).kind, GrepKind::Ignored);  // the last hit: unchanged
  auto open = grep_key(h.state, key(KeyCode::Enter));
  // The outcome joins the root with the hit's relative path and carries the phrase, the hit's
  // ordinal (1) and its line (9).
  EXPECT_EQ(open, (GrepOutcome{GrepKind::OpenHit, fs::path("/work/repo/src/a.rs"), "needle", 1, 9}));
  EXPECT_EQ(grep_key(h.state, ch('x')).kind, GrepKind::Ignored);
  EXPECT_EQ(grep_key(h.state, key(KeyCode::Esc)).kind, GrepKind::Leave);
  // Moves while typing: clamped, no wrap.
  h.state.typing = true;
  // The selection is already on the last hit, so Tab cannot move. BackTab and Ctrl-N then move it,
  // and Home brings it back to 0.
  EXPECT_EQ(grep_key(h.state, key(KeyCode::Tab)).kind, GrepKind::Ignored);
  EXPECT_EQ(grep_key(h.state, key(KeyCode::BackTab)).kind, GrepKind::Handled);
  EXPECT_EQ(grep_key(h.state, ch('n', KeyModifiers::Control)).kind, GrepKind::Handled);
  EXPECT_EQ(grep_key(h.state, key(KeyCode::Home)).kind, GrepKind::Handled);
  EXPECT_EQ(h.state.cursor.selected, 0u);
}

TEST(GrepKeys, AHitNamedBeyondAsciiOpensThatFile) {
  Harness h;
  h.search("needle");
  h.send({Harness::hit("\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\xA1\xE3\x83\xA2.md", 2)}, BatchState::Done, 1);
  EXPECT_TRUE(poll_grep(h.state));
  auto open = grep_key(h.state, key(KeyCode::Enter));
  EXPECT_EQ(open.kind, GrepKind::OpenHit);
  // The path is built one UTF-8 component at a time through path_from_utf8, so a non-ASCII name
  // opens the right native file.
  EXPECT_EQ(open.path, fs::path("/work/repo") / platform::path_from_utf8("\xE6\x97\xA5\xE6\x9C\xAC") /
                           platform::path_from_utf8("\xE3\x83\xA1\xE3\x83\xA2.md"));
  EXPECT_EQ(platform::path_to_utf8(open.path.filename()), "\xE3\x83\xA1\xE3\x83\xA2.md");
}

TEST(GrepPoll, OnlyTheCurrentSearchReachesTheHits) {
  Harness h;
  h.search("old");
  h.search("new");
  // Two searches bring the generation to 2; batches still tagged 1 belong to the first search.
  EXPECT_EQ(h.state.generation, 2u);
  h.send({Harness::hit("late-old", 1)}, BatchState::More, 1);
  h.send({Harness::hit("x", 1)}, BatchState::More, 2);
  EXPECT_TRUE(poll_grep(h.state));
  EXPECT_TRUE(h.state.searching);
  // The generation-1 hit is dropped. The current search is still running, so its one hit is
  // counted "so far".
  EXPECT_EQ(grep_status(h.state), "all files · /new · 1 so far");
  h.send({}, BatchState::Done, 1);
  EXPECT_FALSE(poll_grep(h.state));  // an old search's end changes nothing
  EXPECT_TRUE(h.state.searching);
  h.send({}, BatchState::Done, 2);
  EXPECT_TRUE(poll_grep(h.state));
  ASSERT_EQ(h.state.hits.size(), 1u);
  EXPECT_EQ(h.state.hits[0].path, "x");
  EXPECT_EQ(grep_status(h.state), "all files · /new · 1 match");
}

// Wraps names in the shared walk list that set_grep_walk takes.
WalkFiles files(std::vector<std::string> names) { return std::make_shared<const std::vector<std::string>>(std::move(names)); }

// Renders each hit as "path:line" for compact comparison.
std::vector<std::string> locations(const GrepState& s) {
  std::vector<std::string> out;
  for (const auto& h : s.hits) out.push_back(h.path + ":" + std::to_string(h.line));
  return out;
}

// Asked again on a newer walk, a search reads only the files added: the hits
// shown stay until theirs are in, which then join them in the list's order,
// the selected hit kept on its row of the view. A file gone takes its hits
// with it at once; the same files again ask nothing. A search that found
// nothing shows the new hits as they come.
TEST(GrepPoll, ASearchAskedAgainOnANewerWalkReadsTheFilesAddedAndKeepsTheUsersPlace) {
  Harness h;
  h.search("needle");
  ASSERT_TRUE(h.sent.try_recv());
  h.send({Harness::hit("b", 1), Harness::hit("b", 2, 1), Harness::hit("b", 3, 2)}, BatchState::Done, 1);
  poll_grep(h.state);
  // A view two rows high: End selects the third hit, and drawing scrolls so the view's top row is
  // 1.
  tui::Buffer buf(tui::Rect{0, 0, 60, 2});
  draw_grep(h.state, buf.area(), buf);
  grep_key(h.state, key(KeyCode::End));
  draw_grep(h.state, buf.area(), buf);
  ASSERT_EQ(h.state.cursor.top, 1u);

  // The new walk keeps "a" and "b" and adds "ab" and "c", but nothing is sent until search_again
  // is called.
  set_grep_walk(h.state, files({"a", "ab", "b", "c"}), false);
  EXPECT_FALSE(h.sent.try_recv()) << "asked again only once shown";
  ASSERT_TRUE(h.state.walk_newer);
  search_again(h.state);
  auto again = h.sent.try_recv();
  ASSERT_TRUE(again);
  // Only the added files are read, in the walk's order.
  EXPECT_EQ(*again->files, (std::vector<std::string>{"ab", "c"}));
  h.send({Harness::hit("ab", 3)}, BatchState::More, again->generation);
  // A partial answer on the added files is held back; the three shown hits stay as they are.
  EXPECT_FALSE(poll_grep(h.state));
  EXPECT_EQ(h.state.hits.size(), 3u);
  EXPECT_EQ(grep_status(h.state), "all files · /needle · 3 matches");
  h.send({Harness::hit("c", 7)}, BatchState::Done, again->generation);
  EXPECT_TRUE(poll_grep(h.state));
  EXPECT_EQ(locations(h.state), (std::vector<std::string>{"ab:3", "b:1", "b:2", "b:3", "c:7"}));
  // Merged in walk order, "b:3" moves from index 2 to 3. Top moves from 1 to 2, so it stays on the
  // view's second row.
  EXPECT_EQ(h.state.cursor.selected, 3u);
  EXPECT_EQ(h.state.cursor.top, 2u);
  EXPECT_EQ(grep_status(h.state), "all files · /needle · 5 matches");

  // "b" left the walk: its hits go at once, no request is sent, and the selection lands on "c:7".
  set_grep_walk(h.state, files({"a", "ab", "c"}), false);
  search_again(h.state);
  EXPECT_FALSE(h.sent.try_recv()) << "nothing added: nothing read";
  EXPECT_FALSE(h.state.searching);
  EXPECT_EQ(locations(h.state), (std::vector<std::string>{"ab:3", "c:7"}));
  EXPECT_EQ(h.state.cursor.selected, 1u);
  set_grep_walk(h.state, files({"a", "ab", "c"}), false);
  // Delivering the same files again does not mark the walk newer.
  EXPECT_FALSE(h.state.walk_newer);

  // A search that found nothing starts from an empty list, so new hits have nothing to wait for.
  h.search("absent");
  auto absent = h.sent.try_recv();
  ASSERT_TRUE(absent);
  h.send({}, BatchState::Done, absent->generation);
  poll_grep(h.state);
  set_grep_walk(h.state, files({"a", "d"}), false);
  search_again(h.state);
  again = h.sent.try_recv();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again->files, (std::vector<std::string>{"d"}));
  h.send({Harness::hit("d", 1)}, BatchState::More, again->generation);
  // With nothing to keep in place, the first partial batch is shown at once.
  EXPECT_TRUE(poll_grep(h.state));
  EXPECT_EQ(h.state.hits.size(), 1u);
  EXPECT_EQ(grep_status(h.state), "all files · /absent · 1 so far");
  h.send({}, BatchState::Done, again->generation);
  EXPECT_TRUE(poll_grep(h.state));
  EXPECT_EQ(locations(h.state), (std::vector<std::string>{"d:1"}));
}

// Where the answer shown is not the whole answer on its files, or would not
// stay so, every file is read again: it was cut at the limit, a file was not
// read in full, a file gone may have had hits past its own limit, or the
// added files' hits take the whole past the limit.
TEST(GrepPoll, ASearchThatCannotJustAddReadsEveryFileAgain) {
  // One file with exactly the per-file limit of hits, and enough hits on distinct files to fill
  // the overall limit.
  std::vector<GrepHit> at_file_limit;
  for (std::uint64_t i = 0; i < kGrepHitsPerFile; ++i) at_file_limit.push_back(Harness::hit("b", i + 1, i));
  std::vector<GrepHit> many;
  for (std::uint64_t i = 0; i < kGrepHitsInAll; ++i) many.push_back(Harness::hit("c" + std::to_string(i), 1));
  struct Case {
    std::string name;
    BatchState first_state;
    std::uint64_t files_cut, unsearched;
    std::vector<GrepHit> first_hits;
    std::vector<std::string> walk;
    std::vector<GrepHit> added_hits;  // the answer on the added files, when asked
  };
  const Case cases[] = {
      {"cut", BatchState::Cut, 0, 0, {Harness::hit("a", 1)}, {"a", "c"}, {}},
      {"unsearched", BatchState::Done, 0, 1, {Harness::hit("a", 1)}, {"a", "c"}, {}},
      {"gone at its limit", BatchState::Done, 1, 0, at_file_limit, {"a", "c"}, {}},
      {"past the limit", BatchState::Done, 0, 0, {Harness::hit("a", 1)}, {"a", "b", "c"}, many},
  };
  // Each case starts from one answered search, delivers a new walk and expects a request for every
  // file of that walk.
  for (const auto& c : cases) {
    Harness h;
    h.search("needle");
    ASSERT_TRUE(h.sent.try_recv());
    h.send(c.first_hits, c.first_state, 1, c.files_cut, c.unsearched);
    poll_grep(h.state);
    set_grep_walk(h.state, files(c.walk), false);
    search_again(h.state);
    auto asked = h.sent.try_recv();
    ASSERT_TRUE(asked) << c.name;
    // In the last case the first request covers only the added file. Its answer would push the
    // total past the overall limit, so a second request follows for every file.
    if (!c.added_hits.empty()) {
      EXPECT_EQ(*asked->files, (std::vector<std::string>{"c"})) << c.name;
      h.send(c.added_hits, BatchState::Done, asked->generation);
      poll_grep(h.state);
      asked = h.sent.try_recv();
      ASSERT_TRUE(asked) << c.name;
    }
    EXPECT_EQ(*asked->files, c.walk) << c.name;
    EXPECT_TRUE(h.state.searching) << c.name;
    // Hits already shown stay until the new answer is complete.
    EXPECT_EQ(h.state.hits, c.first_hits) << c.name << ": the hits shown stay until the new answer is whole";
  }
}

TEST(GrepPoll, AWorkerThatIsGoneIsSaidSo) {
  Harness h;
  { auto drop = std::move(h.sent); }
  h.search("x");
  EXPECT_FALSE(h.state.searching);  // the send failed
  { auto drop = std::move(h.reply); }
  // A closed reply channel is reported once as a change and marks the worker gone; later polls
  // change nothing.
  EXPECT_TRUE(poll_grep(h.state));
  EXPECT_FALSE(h.state.worker_alive);
  EXPECT_FALSE(poll_grep(h.state));
  std::string storage;
  EXPECT_EQ(grep_empty_text(h.state, storage),
            "The search worker stopped. Nothing was read, so this is not an answer about what is under this "
            "directory.");
}

// A "+" follows the count whenever the answer may be incomplete: a file was cut, the search was
// cut, the walk was capped or files were not read in full.
TEST(GrepStatus, Table) {
  struct Case {
    const char* name;
    std::vector<GrepHit> hits;
    BatchState state;
    std::uint64_t files_cut, unsearched;
    bool walk_capped;
    const char* status;
  } cases[] = {
      {"one", {Harness::hit("a", 1)}, BatchState::Done, 0, 0, false, "all files · /p · 1 match"},
      {"none", {}, BatchState::Done, 0, 0, false, "all files · /p · 0 matches"},
      {"file cut", {Harness::hit("a", 1)}, BatchState::Done, 1, 0, false, "all files · /p · 1+ matches · 1 file cut"},
      {"files cut", {Harness::hit("a", 1)}, BatchState::Done, 2, 0, false, "all files · /p · 1+ matches · 2 files cut"},
      {"search cut", {Harness::hit("a", 1)}, BatchState::Cut, 0, 0, false, "all files · /p · 1+ matches"},
      {"walk capped", {Harness::hit("a", 1)}, BatchState::Done, 0, 0, true, "all files · /p · 1+ matches"},
      {"unread", {}, BatchState::Done, 0, 3, false, "all files · /p · 0+ matches · 3 files not read in full"},
  };
  for (const auto& c : cases) {
    Harness h;
    h.state.walk_capped = c.walk_capped;
    h.search("p");
    h.send(c.hits, c.state, 1, c.files_cut, c.unsearched);
    poll_grep(h.state);
    EXPECT_EQ(grep_status(h.state), c.status) << c.name;
  }
  GrepState fresh;
  fresh.phrase = "p";
  // A state that never searched shows only the phrase.
  EXPECT_EQ(grep_status(fresh), "all files · /p");
}

TEST(GrepStatus, AnEmptyResultClaimsAbsenceOnlyWhenEveryFileWasRead) {
  Harness h;
  std::string storage;
  h.search("p");
  // While a search runs, an empty list says nothing about absence.
  EXPECT_EQ(grep_empty_text(h.state, storage), "Reading the files. Matches appear as they are found.");
  h.send({}, BatchState::Done, 1);
  poll_grep(h.state);
  EXPECT_EQ(grep_empty_text(h.state, storage),
            "No file under this directory contains that. Backspace to widen it, Esc to go back.");

  h.search("p");
  // One file not read in full turns the empty answer into a qualified one.
  h.send({}, BatchState::Done, 2, 0, 1);
  poll_grep(h.state);
  EXPECT_EQ(grep_empty_text(h.state, storage),
            "No match in the files that were read, but 1 file could not be read in full, so this is not an answer "
            "about what is under this directory. Backspace to widen it, Esc to go back.");

  h.state.walk_capped = true;
  // Both reasons are named together; the walk's count comes from the harness's two-file walk.
  h.state.unsearched = 2;
  EXPECT_EQ(grep_empty_text(h.state, storage),
            "No match in the files that were read, but 2 files could not be read in full and the walk stopped "
            "after 2 files, so this is not an answer about what is under this directory. Backspace to widen it, "
            "Esc to go back.");
}

TEST(GrepStatus, ASearchBeforeTheWalkWaitsForIt) {
  GrepState s;
  auto [req_tx, req_rx] = sync::unbounded<GrepRequest>();
  s.requests = std::move(req_tx);
  s.typing = true;
  s.phrase = "p";
  // There is no walk yet: Enter sends a request at once, and the status waits for the walk.
  grep_key(s, key(KeyCode::Enter));
  EXPECT_EQ(grep_status(s), "all files · /p · waiting for the walk");
  std::string storage;
  EXPECT_EQ(grep_empty_text(s, storage),
            "Still walking the repository. The search will run as soon as the walk is done.");
  ASSERT_TRUE(req_rx.try_recv());
  set_grep_walk(s, std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"f"}), false);
  auto again = req_rx.try_recv();
  ASSERT_TRUE(again);
  // The first walk delivered sends a second, newer request over that walk's files.
  EXPECT_EQ(again->generation, 2u);
  EXPECT_EQ(again->files->size(), 1u);
  set_grep_walk(s, std::make_shared<const std::vector<std::string>>(), false);
  // A later walk, even an empty one, sends nothing more.
  EXPECT_FALSE(req_rx.try_recv());  // only the first delivery starts a waiting search
}

// Joins a row's spans into plain text.
std::string row_text(const tui::Line& line) { return line.text(); }

TEST(GrepRows, LocationColumnAndMatchWindow) {
  GrepState s;
  s.hits.push_back(GrepHit{"src/deep/folder/file.rs", "let x = needle;", 120, 8, 6, 0});
  // An index past the one hit means no row is selected.
  s.cursor.selected = 1;  // nothing selected
  // Width 40: the location takes 16 columns, cut at its start.
  tui::Line row = grep_row(s, 0, 40);
  // Sixteen columns hold the location, its start cut behind an ellipsis, after a leading space.
  EXPECT_EQ(row_text(row), " \u2026der/file.rs:120 let x = needle;");
  const auto& palette = markdown_palette(false);
  // The row is split into four spans, with the match in the third.
  ASSERT_EQ(row.spans.size(), 4u);
  EXPECT_EQ(row.spans[2].content, "needle");
  EXPECT_EQ(row.spans[2].style, tui::fg(palette.match_fg).bg_(palette.match_bg).remove(tui::Modifier::Underlined));

  // The selected row fills the width in the selection colours, its match
  // underlined on the current-match colour.
  s.cursor.selected = 0;
  row = grep_row(s, 0, 40);
  // A selected row is padded to the full width.
  EXPECT_EQ(nolva::str_width(row_text(row)), 40u);
  EXPECT_EQ(row.style, tui::fg(palette.text).bg_(palette.code_background));
  EXPECT_EQ(row.spans[2].style, tui::fg(palette.match_fg).bg_(palette.current_match_bg).add(tui::Modifier::Underlined));
  // Under NO_COLOR, where no background is written, it is reversed too, and
  // a row not selected has its match reversed instead.
  s.no_color = true;
  // Under NO_COLOR the selected row is also reversed.
  EXPECT_EQ(grep_row(s, 0, 40).style, tui::fg(palette.text).bg_(palette.code_background).add(tui::Modifier::Reversed));
  s.cursor.selected = 1;
  row = grep_row(s, 0, 40);
  // An unselected row is not reversed; its match span is reversed instead.
  EXPECT_FALSE(tui::has(row.style.add_modifier, tui::Modifier::Reversed));
  EXPECT_EQ(row.spans[2].content, "needle");
  EXPECT_TRUE(tui::has(row.spans[2].style.add_modifier, tui::Modifier::Reversed));
  s.cursor.selected = 0;
  s.no_color = false;

  // A text longer than the room is shown around the match.
  std::string long_text(100, 'a');
  long_text.replace(60, 6, "needle");
  s.hits[0] = GrepHit{"f:", long_text, 1, 60, 6, 0};
  s.cursor.selected = 1;
  // The room of 22 columns puts the window 11 characters before the match.
  row = grep_row(s, 0, 40);  // room 40 - 16 - 2 = 22, the window starts 11 before the match
  // The ellipses make it two columns wider than the room; the row is cut.
  EXPECT_EQ(row_text(row), " f::1" + std::string(13, ' ') + "\u2026" + std::string(11, 'a') + "needle" +
                               std::string(3, 'a') + "\u2026");
  // No room for text at all on a narrow row.
  EXPECT_EQ(row_text(grep_row(s, 0, 8)), " f::1   ");

  // A match ending on a decomposed character's base keeps its mark.
  s.hits[0] = GrepHit{"f", "xa\u0308y", 1, 1, 1, 0};
  row = grep_row(s, 0, 40);
  ASSERT_EQ(row.spans.size(), 4u);
  EXPECT_EQ(row.spans[2].content, "a\u0308");
  EXPECT_EQ(row.spans[3].content, "y");
}

TEST(GrepDraw, EmptyTextAndRows) {
  Harness h;
  tui::Buffer buf(tui::Rect{0, 0, 30, 3});
  // Before any search, the empty text shows the prompt in the muted colour, cut to the width.
  draw_grep(h.state, buf.area(), buf);
  std::string first;
  for (int x = 0; x < 30; ++x) first += buf.at(x, 0).symbol();
  EXPECT_EQ(first, std::string("Type a phrase and press Enter.").substr(0, 30));
  EXPECT_EQ(buf.at(0, 0).fg, markdown_palette(false).muted);

  h.search("n");
  std::vector<GrepHit> hits;
  for (int i = 0; i < 5; ++i) hits.push_back(Harness::hit("f", i + 1, i));
  h.send(hits, BatchState::Done, 1);
  poll_grep(h.state);
  buf.reset();
  draw_grep(h.state, buf.area(), buf);
  // Five hits in three rows: the cursor records the height, a scrollbar takes the last column, and
  // the third row shows "f" after a leading space.
  EXPECT_EQ(h.state.cursor.height, 3u);
  EXPECT_EQ(buf.at(29, 0).symbol(), "\u2588");  // the scrollbar's thumb at the top
  EXPECT_EQ(buf.at(1, 2).symbol(), "f");
}

TEST(GrepWorkerThread, SearchesARealTreeAndNamesItsThread) {
  scratch::ScratchDir dir;
  const fs::path& root = dir.path();
  fs::create_directories(root / "d");
  std::ofstream(root / "d" / "x.txt") << "one\nTwo two\n";
  std::ofstream(root / "y.txt") << "two\n";
  // Starts a real worker thread on the scratch tree; hits come back through poll_grep.
  GrepState s = spawn_grep_worker(root);
  set_grep_walk(s, std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"d/x.txt", "y.txt"}),
                false);
  s.typing = true;
  for (char c : std::string("two")) grep_key(s, ch(char32_t(c)));
  grep_key(s, key(KeyCode::Enter));
  // Polls for up to about 10 s (2000 × 5 ms) until the search ends.
  for (int i = 0; i < 2000 && s.searching; ++i) {
    poll_grep(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(s.searching);
  ASSERT_EQ(s.hits.size(), 3u);
  EXPECT_EQ(s.hits[0].path, "d/x.txt");
  EXPECT_EQ(s.hits[0].column, 0u);
  // The lower-case phrase folds "Two" at column 0, and the second "two" follows at column 4.
  EXPECT_EQ(s.hits[1].column, 4u);
  EXPECT_EQ(s.hits[2].path, "y.txt");
  EXPECT_EQ(grep_status(s), "all files · /two · 3 matches");
  // The worker thread carries its name where the system lists threads (on
  // Windows the platform tests read a thread's name back).
  if (!platform::host_is_windows() && fs::exists("/proc/self/task")) {
    bool named = false;
    // Each task of this process exposes its thread name in a "comm" file; one of them must be the
    // worker's.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::string name;
      std::getline(std::ifstream(task.path() / "comm"), name);
      named = named || name == "nolva-grep";
    }
    EXPECT_TRUE(named);
  }
}

}  // namespace
}  // namespace nolva::panes::viewer
