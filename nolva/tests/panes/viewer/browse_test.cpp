/*
 * Drives the file-list pane through its public functions on a scratch tree and checks listings,
 * status lines, drawn rows and the ListOutcome each key returns. The FileList fixture builds the
 * tree, makes its root canonical, creates a BrowseState on that root with a fake clock, and lists
 * the root before each test. Tests then press keys through browse_key, paste through
 * paste_into_browse, and draw with draw_file_list. Find results come from file lists handed in
 * with set_walk_files, not from a real walk. Ignore-rule listings that arrive later are collected
 * with take_waiting_listing.
 */
#include "panes/viewer/browse.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../test_files.hpp"
#include "panes/viewer/markdown_palette.hpp"
#include "platform/path_text.hpp"
#include "../../key_events.hpp"

namespace nolva::panes::viewer {
namespace {

namespace fs = std::filesystem;
using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;
using ListKind = ListOutcome::Kind;
using ::testing::StartsWith;

using key_events::key;
using key_events::ch;

class FileList : public ::testing::Test {
 protected:
  scratch::ScratchDir dir;
  // Members are initialised in declaration order, so dir must stay above root for dir.path() to be
  // ready here.
  fs::path root = dir.path();
  // The state keeps a pointer to this clock, so rescan throttling only moves when a test calls
  // advance.
  sync::FakeClock clock;
  BrowseState state;

  // Files are created under the uncanonical root first; the canonical form names the same
  // directory.
  void SetUp() override {
    fs::create_directories(root / "src" / "deep");
    fs::create_directories(root / "empty");
    fs::create_directories(root / "docs");
    touch("README.md");
    touch("src/main.rs");
    touch("src/lib.rs");
    touch("src/deep/x.rs");
    touch("docs/guide.md");
    // The tests compare state.dir and opened paths with root / ..., so root is made canonical
    // before the state is built from it.
    root = fs::canonical(root);
    state = new_browse_state(root);
    // new_browse_state returns a whole new state, so the clock can only be attached after it is
    // assigned.
    state.clock = &clock;
    // Revealing no path lists the root with the first row selected, which the tests rely on.
    reveal_path(state, std::nullopt);
  }
  // `rel` is UTF-8, as the program's names are.
  void touch(const std::string& rel) {
    // Converting from UTF-8 lets non-ASCII names in the tests reach the disk as the same names the
    // program shows.
    const auto p = root / platform::path_from_utf8(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x\n";
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& e : state.listing) out.push_back(e.label);
    return out;
  }
  // Every key goes through browse_key, so the outcome kind tells whether the pane used it
  // (Handled, Open, and so on) or left it (Ignored).
  ListOutcome press(KeyEvent k) { return browse_key(state, k); }
  // Each byte is sent as its own character, so only ASCII text works here; non-ASCII characters
  // are pressed one at a time with ch instead.
  void type(std::string_view text) {
    for (char c : text) press(ch(char32_t(c)));
  }
  // Concatenates each cell's symbol across the buffer's width, so tests can match a drawn row as
  // text.
  std::string screen_row(const tui::Buffer& buf, std::uint16_t y) {
    std::string out;
    for (std::uint16_t x = 0; x < buf.area().width; ++x) out += buf.at(x, y).symbol();
    return out;
  }
  // Uses the two-argument form; passing true as a third argument, as one test does, marks the walk
  // as stopped short.
  void walk(std::vector<std::string> files) {
    set_walk_files(state, std::make_shared<const std::vector<std::string>>(std::move(files)));
  }
};

// Folders come first with a trailing slash, then files. The root has no ".." row, so all 4 rows
// count as items, and both Backspace and '-' are ignored there.
TEST_F(FileList, RootHasNoParentRowAndGoingUpThereDoesNothing) {
  EXPECT_EQ(labels(), (std::vector<std::string>{"docs/", "empty/", "src/", "README.md"}));
  EXPECT_EQ(browse_status(state), "./ · 4 items");
  EXPECT_EQ(press(key(KeyCode::Backspace)).kind, ListKind::Ignored);
  EXPECT_EQ(press(ch('-')).kind, ListKind::Ignored);
}

// From docs/ two Downs pass empty/ and land on src/. Inside, the ".." row is not counted in "3
// items". End selects main.rs, and Enter both returns Open and records state.opened. '-' then
// returns to the root with src/ selected again.
TEST_F(FileList, WalkingIntoFoldersAndBackSelectsWhereWeCameFrom) {
  press(key(KeyCode::Down));
  press(key(KeyCode::Down));  // src/
  EXPECT_EQ(press(key(KeyCode::Enter)).kind, ListKind::Handled);
  EXPECT_EQ(state.dir, root / "src");
  EXPECT_EQ(labels(), (std::vector<std::string>{"..", "deep/", "lib.rs", "main.rs"}));
  EXPECT_EQ(browse_status(state), "src/ · 3 items");
  press(key(KeyCode::End));
  auto open = press(key(KeyCode::Enter));
  EXPECT_EQ(open, (ListOutcome{ListKind::Open, false, root / "src" / "main.rs", {}}));
  EXPECT_EQ(state.opened, root / "src" / "main.rs");
  EXPECT_EQ(press(ch('-')).kind, ListKind::Handled);
  EXPECT_EQ(state.dir, root);
  EXPECT_EQ(state.listing[state.list_cursor.selected].label, "src/");
}

// empty/ is the second row, so one Down reaches it. The 70-column buffer shows the selection
// background at column 40, so the highlight spans the row, while column 1 of ".." stays muted.
TEST_F(FileList, AnEmptyFolderShowsOnlyTheParentRowAndAHint) {
  press(key(KeyCode::Down));  // empty/
  press(key(KeyCode::Enter));
  EXPECT_EQ(labels(), (std::vector<std::string>{".."}));
  EXPECT_EQ(browse_status(state), "empty/ · 0 items");
  tui::Buffer buf(tui::Rect{0, 0, 70, 4});
  draw_file_list(state, buf.area(), buf);
  EXPECT_THAT(screen_row(buf, 0), StartsWith(" .."));
  EXPECT_THAT(screen_row(buf, 1), StartsWith("Nothing else here that is not ignored. a to name a new file."));
  EXPECT_EQ(buf.at(0, 1).fg, markdown_palette(false).muted);
  // The selected row is drawn in the selection colours across the row.
  EXPECT_EQ(buf.at(40, 0).bg, markdown_palette(false).code_background);
  EXPECT_EQ(buf.at(1, 0).fg, markdown_palette(false).muted);  // the ".." label keeps its own colour
}

// The true argument marks the walk as cut short. Counts gain a "+" and the status names the 2
// files walked, including when no file matches.
TEST_F(FileList, FindOnAWalkThatStoppedShortSaysSo) {
  press(ch('/'));
  set_walk_files(state, std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a.md", "b.md"}),
                 true);
  type("md");
  EXPECT_EQ(browse_status(state), "/md · 2+ matches · the walk stopped after 2 files");
  type("zz");
  EXPECT_EQ(browse_status(state), "/mdzz · 0+ matches · the walk stopped after 2 files");
  tui::Buffer buf(tui::Rect{0, 0, 200, 3});
  draw_file_list(state, buf.area(), buf);
  EXPECT_THAT(screen_row(buf, 0), StartsWith("No file matches among the 2 files walked, but the walk stopped there"));
}

// Before any walk, find shows 0 matches and a waiting line. An empty query lists every walked file
// in walk order. "main" keeps only src/main.rs, drawn as its name and then its folder; column 10
// falls on "src/", which is muted. After "zz" and two Backspaces the query is "main" again. Enter
// opens the file, closes find, and moves the list to the file's folder with the file selected.
// Revealing the already opened file keeps the user's Up move on lib.rs; revealing another file
// moves to its folder.
TEST_F(FileList, FindListsWalkOrderThenRanksAndOpens) {
  EXPECT_EQ(press(ch('/')).kind, ListKind::Handled);
  EXPECT_EQ(browse_status(state), "/ · 0 matches");
  tui::Buffer buf(tui::Rect{0, 0, 70, 3});
  draw_file_list(state, buf.area(), buf);
  EXPECT_THAT(screen_row(buf, 0), StartsWith("Still walking the repository. The find will fill in a moment."));

  walk({"README.md", "docs/guide.md", "src/deep/x.rs", "src/lib.rs", "src/main.rs"});
  EXPECT_EQ(state.matches, (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
  type("main");
  EXPECT_EQ(browse_status(state), "/main · 1 match");
  buf.reset();
  draw_file_list(state, buf.area(), buf);
  EXPECT_THAT(screen_row(buf, 0), StartsWith(" main.rs  src/   "));
  EXPECT_EQ(buf.at(10, 0).fg, markdown_palette(false).muted);

  type("zz");
  buf.reset();
  draw_file_list(state, buf.area(), buf);
  EXPECT_THAT(screen_row(buf, 0), StartsWith("No file matches. Backspace to widen it, Esc to go back to the list."));
  press(key(KeyCode::Backspace));
  press(key(KeyCode::Backspace));
  auto open = press(key(KeyCode::Enter));
  EXPECT_EQ(open, (ListOutcome{ListKind::Open, false, root / "src" / "main.rs", {}}));
  EXPECT_FALSE(state.query);
  EXPECT_EQ(state.dir, root / "src");
  EXPECT_EQ(state.listing[state.list_cursor.selected].label, "main.rs");
  // Showing the list again for the same file leaves it where it is.
  press(key(KeyCode::Up));
  reveal_path(state, root / "src" / "main.rs");
  EXPECT_EQ(state.listing[state.list_cursor.selected].label, "lib.rs");
  reveal_path(state, root / "docs" / "guide.md");
  EXPECT_EQ(state.dir, root / "docs");
  EXPECT_EQ(state.listing[state.list_cursor.selected].label, "guide.md");
}

// Down selects the second match, b/one.md. The newer walk puts 0/one.md first, and the selection
// follows the path to its new index rather than staying on index 1.
TEST_F(FileList, FindKeepsTheSelectedPathWhenTheWalkDelivers) {
  walk({"a/one.md", "b/one.md", "c.md"});
  press(ch('/'));
  type("one");
  press(key(KeyCode::Down));
  ASSERT_EQ((*state.walk_files)[state.matches[state.find_cursor.selected]], "b/one.md");
  walk({"0/one.md", "a/one.md", "b/one.md"});
  EXPECT_EQ((*state.walk_files)[state.matches[state.find_cursor.selected]], "b/one.md");
  // Typing always selects the best match again.
  type(".");
  EXPECT_EQ(state.find_cursor.selected, 0u);
}

// A newer walk keeps the user's place in find: the selected file on its row
// of the view, or, when the file is gone, the same position.
TEST_F(FileList, ANewerWalkKeepsTheFindsRowAndPosition) {
  // In a 4-row view, six Downs leave f6 at index 6 with top 3, so f6 sits on the view's fourth
  // row.
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) files.push_back("f" + std::to_string(i));
  walk(files);
  press(ch('/'));
  tui::Buffer buf(tui::Rect{0, 0, 40, 4});
  draw_file_list(state, buf.area(), buf);
  for (int i = 0; i < 6; ++i) press(key(KeyCode::Down));
  draw_file_list(state, buf.area(), buf);
  ASSERT_EQ(state.find_cursor.selected, 6u);
  ASSERT_EQ(state.find_cursor.top, 3u);
  // With an empty query matches follow walk order, so inserting "e" moves f6 to index 7. top
  // becomes 4 to keep f6 on the same row (7 - 4 = 6 - 3).
  files.insert(files.begin(), "e");
  walk(files);
  draw_file_list(state, buf.area(), buf);
  EXPECT_EQ((*state.walk_files)[state.matches[state.find_cursor.selected]], "f6");
  EXPECT_EQ(state.find_cursor.top, 4u);
  // Once f6 is gone, the selection stays at index 7 (now f7) and top stays at 4.
  std::erase(files, "f6");
  walk(files);
  draw_file_list(state, buf.area(), buf);
  EXPECT_EQ(state.find_cursor.selected, 7u);
  EXPECT_EQ(state.find_cursor.top, 4u);
}

// Names beyond ASCII: the find matches them as typed and opens the file that
// is there, in a listing that shows its name.
TEST_F(FileList, FindOpensNamesBeyondAscii) {
  touch("\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\xA1\xE3\x83\xA2.md");
  touch("na\xC3\xAFve file.txt");
  walk({"README.md", "na\xC3\xAFve file.txt", "\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\xA1\xE3\x83\xA2.md"});
  press(ch('/'));
  // A single char32 press sends the whole character, which type() could not do byte by byte. It
  // matches only the file inside the non-ASCII folder.
  press(ch(U'\u30E1'));  // メ
  ASSERT_EQ(state.matches.size(), 1u);
  const auto memo = root / platform::path_from_utf8("\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\xA1\xE3\x83\xA2.md");
  EXPECT_EQ(press(key(KeyCode::Enter)), (ListOutcome{ListKind::Open, false, memo, {}}));
  EXPECT_TRUE(fs::is_regular_file(memo));
  EXPECT_EQ(state.dir, memo.parent_path());
  EXPECT_EQ(labels(), (std::vector<std::string>{"..", "\xE3\x83\xA1\xE3\x83\xA2.md"}));
  EXPECT_EQ(state.listing[state.list_cursor.selected].label, "\xE3\x83\xA1\xE3\x83\xA2.md");
}

// Up on the first match is Ignored, and Down on the last match is Ignored, so the selection does
// not wrap. Ctrl-p moves from the last of three matches to index 1. Alt-x is refused, but a plain
// j becomes query text rather than a movement key. Esc closes find, and Backspace on an empty
// query closes it as well.
TEST_F(FileList, FindKeys) {
  walk({"a1", "a2", "a3"});
  press(ch('/'));
  EXPECT_EQ(press(key(KeyCode::Up)).kind, ListKind::Ignored);
  EXPECT_EQ(press(key(KeyCode::Tab)).kind, ListKind::Handled);
  EXPECT_EQ(press(key(KeyCode::End)).kind, ListKind::Handled);
  EXPECT_EQ(press(key(KeyCode::Down)).kind, ListKind::Ignored);  // no wrap
  EXPECT_EQ(press(ch('p', KeyModifiers::Control)).kind, ListKind::Handled);
  EXPECT_EQ(state.find_cursor.selected, 1u);
  EXPECT_EQ(press(ch('x', KeyModifiers::Alt)).kind, ListKind::Ignored);
  EXPECT_EQ(press(ch('j')).kind, ListKind::Handled);  // j is text here
  EXPECT_EQ(*state.query, "j");
  EXPECT_EQ(press(key(KeyCode::Esc)).kind, ListKind::Handled);
  EXPECT_FALSE(state.query);
  press(ch('/'));
  press(key(KeyCode::Backspace));  // on an empty query: closes find
  EXPECT_FALSE(state.query);
}

// 'a' opens the name prompt. An existing name gets the verdict that it will be opened, and the
// status shows the name with a block caret. Nine Backspaces clear the nine characters of
// README.md. A paste keeps only its first line, and the preview names the folders that will be
// created. Ctrl-x is Ignored, while Ctrl+Alt+@ is typed as text the way AltGr sends it. Enter
// returns NewFile with the current folder and the name.
TEST_F(FileList, NamingShowsAVerdictAndPastesOneLine) {
  EXPECT_EQ(press(ch('a')).kind, ListKind::Handled);
  type("README.md");
  EXPECT_EQ(state.preview, "there already: opens it");
  EXPECT_EQ(browse_status(state), "new file: README.md\u258c · in ./ · there already: opens it");
  for (int i = 0; i < 9; ++i) press(key(KeyCode::Backspace));
  EXPECT_EQ(paste_into_browse(state, "new/dir/x.md\nsecond line").kind, ListKind::Handled);
  EXPECT_EQ(*state.new_name, "new/dir/x.md");
  EXPECT_EQ(state.preview, "creates new/dir/");
  EXPECT_EQ(press(ch('x', KeyModifiers::Control)).kind, ListKind::Ignored);
  EXPECT_EQ(press(ch(U'@', KeyModifiers::Control | KeyModifiers::Alt)).kind, ListKind::Handled);  // AltGr types
  EXPECT_EQ(*state.new_name, "new/dir/x.md@");
  auto enter = press(key(KeyCode::Enter));
  EXPECT_EQ(enter, (ListOutcome{ListKind::NewFile, false, root, "new/dir/x.md@"}));

  // A refusal set by the files view is drawn above the list in the caution colour.
  state.refusal = "Not a name:\nsecond line";
  // The two refusal rows take the top of the 5-row area, so the list is left 3 rows.
  tui::Buffer buf(tui::Rect{0, 0, 40, 5});
  draw_file_list(state, buf.area(), buf);
  EXPECT_THAT(screen_row(buf, 0), StartsWith("Not a name:"));
  EXPECT_THAT(screen_row(buf, 1), StartsWith("second line"));
  EXPECT_EQ(buf.at(0, 0).fg, markdown_palette(false).caution);
  EXPECT_EQ(state.list_cursor.height, 3u);
  // Typing into the name clears the refusal. After Esc closes the prompt, a paste is Ignored.
  press(ch('y'));
  EXPECT_FALSE(state.refusal);  // changing the name clears it
  EXPECT_EQ(press(key(KeyCode::Esc)).kind, ListKind::Handled);
  EXPECT_FALSE(state.new_name);
  EXPECT_EQ(paste_into_browse(state, "x").kind, ListKind::Ignored);
}

// The first 'r' relists and reports a change because added.txt appeared. A second 'r' at the same
// instant is Ignored even though another.txt exists. Exactly 250 ms is enough to allow the next
// rescan, which picks up another.txt. One second later nothing has changed, so the flag is false.
TEST_F(FileList, RescanRelistsAtMostOnceIn250Milliseconds) {
  touch("added.txt");
  auto first = press(ch('r'));
  EXPECT_EQ(first, (ListOutcome{ListKind::Rescan, true, {}, {}}));
  touch("another.txt");
  EXPECT_EQ(press(ch('r')).kind, ListKind::Ignored);
  clock.advance(std::chrono::milliseconds(250));
  EXPECT_EQ(press(ch('r')), (ListOutcome{ListKind::Rescan, true, {}, {}}));
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(press(ch('r')), (ListOutcome{ListKind::Rescan, false, {}, {}}));
}

// End selects README.md, the last row. AAA.txt and aaa/ add rows before it, and the relist keeps
// README.md selected by path. Once README.md is removed, the selection keeps its index, clamped to
// the new last row. A relist that finds nothing new returns false.
TEST_F(FileList, RelistKeepsTheSelectedPath) {
  press(key(KeyCode::End));  // README.md
  touch("AAA.txt");
  fs::create_directories(root / "aaa");
  EXPECT_TRUE(relist_directory(state));
  EXPECT_EQ(state.listing[state.list_cursor.selected].label, "README.md");
  fs::remove(root / "README.md");
  auto before = state.list_cursor.selected;
  EXPECT_TRUE(relist_directory(state));
  EXPECT_EQ(state.list_cursor.selected, std::min<std::uint64_t>(before, state.listing.size() - 1));
  EXPECT_FALSE(relist_directory(state));
}

// Takes the waiting listing once it arrives; false when it never does.
bool listing_arrives(BrowseState& state) {
  // Polls in real time rather than on the fake clock, because the listing is produced outside the
  // key calls; it gives up after 60 s.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!take_waiting_listing(state)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A folder under a large ignore file not parsed yet is shown at once, empty
// with a line that says why, and keys are served; its rows follow when the
// rules have been read elsewhere, with the asked-for row selected. Leaving
// the folder first drops the late rows.
TEST_F(FileList, AFolderWaitingForItsIgnoreRulesFillsInWhenTheyAreRead) {
  // A drop.skip file is added in src/ so the test can show it is left out once the *.skip rule is
  // read.
  touch("src/drop.skip");
  // Padding of '#' lines kQuickIgnoreFile bytes long makes the ignore file too large to read at
  // once, so the folder waits for its rules.
  std::ofstream(root / "src" / ".ignore") << std::string(disk::kQuickIgnoreFile, '#') << "\n*.skip\n";
  reveal_path(state, root / "src" / "main.rs");
  EXPECT_EQ(state.dir, root / "src");
  EXPECT_TRUE(state.listing.empty());
  tui::Buffer buf(tui::Rect{0, 0, 70, 3});
  draw_file_list(state, buf.area(), buf);
  EXPECT_THAT(screen_row(buf, 0), StartsWith("Still reading the ignore rules. The list will fill in a moment."));
  EXPECT_EQ(browse_status(state), "src/ · reading…");
  // While the listing is pending, 'r' still returns Rescan, with the flag false.
  EXPECT_EQ(press(ch('r')), (ListOutcome{ListKind::Rescan, false, {}, {}}));
  ASSERT_TRUE(listing_arrives(state));
  // drop.skip is absent, so the *.skip rule was applied, and the row asked for by reveal_path is
  // selected.
  EXPECT_EQ(labels(), (std::vector<std::string>{"..", "deep/", "lib.rs", "main.rs"}));
  EXPECT_EQ(state.listing[state.list_cursor.selected].label, "main.rs");
  EXPECT_FALSE(state.waiting);
  EXPECT_EQ(browse_status(state), "src/ · 3 items");

  touch("docs/drop.skip");
  std::ofstream(root / "docs" / ".ignore") << std::string(disk::kQuickIgnoreFile, '#') << "\n*.skip\n";
  reveal_path(state, root / "docs" / "guide.md");
  ASSERT_TRUE(state.waiting);
  // Going up before the docs rules arrive clears waiting and drops the late rows. The root is
  // listed with docs/, the folder just left, selected.
  EXPECT_EQ(press(ch('-')).kind, ListKind::Handled);
  EXPECT_EQ(state.dir, root);
  EXPECT_FALSE(state.waiting);
  EXPECT_EQ(labels(), (std::vector<std::string>{"docs/", "empty/", "src/", "README.md"}));
  EXPECT_EQ(state.listing[state.list_cursor.selected].label, "docs/");
}

TEST_F(FileList, AListCutAtItsLimitSaysSo) {
  // Together with guide.md this puts 2002 files in docs/. The list stops at 2000, sets capped, and
  // shows "2000+" in the status.
  for (int i = 0; i < 2001; ++i) touch("docs/f" + std::to_string(i));
  reveal_path(state, root / "docs" / "guide.md");
  EXPECT_TRUE(state.capped);
  EXPECT_EQ(browse_status(state), "docs/ · 2000+ items");
}

}  // namespace
}  // namespace nolva::panes::viewer
