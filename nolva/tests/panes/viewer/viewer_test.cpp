#include "panes/viewer/viewer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <fstream>
#include <thread>

#include "disk/atomic_save.hpp"
#include "disk/recovery.hpp"
#include "panes/viewer/grep/worker.hpp"
#include "platform/path_text.hpp"
#include "../../skip.hpp"
#include "viewer_fixture.hpp"

namespace nolva::panes::viewer {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ViewerFixture;

TEST(OpenDocument, TheSameFileKeepsItsPlaceAnotherStartsAtTheTopWithoutFind) {
  ViewerFixture fx;
  auto a = fx.write("a.md", "# A\n\nneedle\n");
  auto b = fx.write("b.md", "# B\n");
  fx.pane.markdown_files = {b, a};
  ASSERT_TRUE(open_document(fx.pane, a));
  EXPECT_EQ(fx.pane.markdown_index, 1u);
  fx.pane.page_scroll.top = 3;
  fx.pane.find = FindInPage::seeded_with("needle", 0);
  fx.pane.parked_query = ParkedQuery{"x", 0};

  ASSERT_TRUE(open_document(fx.pane, fs::path(fx.dir.path().string() + "//a.md")));  // equal by components
  EXPECT_EQ(fx.pane.page_scroll.top, 3u);
  EXPECT_TRUE(fx.pane.find);
  EXPECT_TRUE(fx.pane.parked_query);

  ASSERT_TRUE(open_document(fx.pane, b));
  EXPECT_EQ(fx.pane.page_scroll.top, 0u);
  EXPECT_FALSE(fx.pane.find);
  EXPECT_FALSE(fx.pane.parked_query);
  EXPECT_EQ(fx.pane.markdown_index, 0u);
  EXPECT_TRUE(fx.pane.page_dirty);
}

TEST(OpenDocument, ChangesTheModeOnlyFromTheOutline) {
  struct Case {
    ViewerMode from, to;
  } cases[] = {
      {ViewerMode::Outline, ViewerMode::Page},
      {ViewerMode::List, ViewerMode::List},
      {ViewerMode::GrepFromList, ViewerMode::GrepFromList},
      {ViewerMode::Page, ViewerMode::Page},
  };
  for (const auto& c : cases) {
    ViewerFixture fx;
    fx.pane.mode = c.from;
    ASSERT_TRUE(open_document(fx.pane, fx.write("n.txt", "x")));
    EXPECT_EQ(fx.pane.mode, c.to) << int(c.from);
  }
}

TEST(OpenDocument, BuildsTheDocumentRecordFromWhatWasRead) {
  ViewerFixture fx;
  ASSERT_TRUE(open_document(fx.pane, fx.write("lib.rs", "/// Adds.\nfn add() {}\n")));
  const auto& doc = std::get<TextDocument>(fx.pane.document);
  EXPECT_EQ(doc.kind, DocumentKind::OtherText);
  EXPECT_TRUE(doc.has_docs);
  EXPECT_FALSE(doc.outline.empty());
  EXPECT_EQ(doc.size, 22u);

  ASSERT_TRUE(open_document(fx.pane, fx.dir.path() / "missing.md"));
  ASSERT_TRUE(std::holds_alternative<ReadFailed>(fx.pane.document));
  EXPECT_EQ(fx.pane.title(), "missing.md · unreadable");
}

TEST(OpenDocument, OffersAKeptRecoveryCopyByTheFilesNameUnderTheRoot) {
  ViewerFixture fx;
  auto file = fx.write("docs/n.md", "# N\n");
  auto drafts = fx.dir.path() / "drafts";
  fs::create_directories(drafts);
  fx.pane.drafts = drafts;
  ASSERT_TRUE(open_document(fx.pane, file));
  EXPECT_FALSE(fx.pane.recovery_offer);

  auto copy = disk::recovery_copy_path(drafts, fs::canonical(file));
  std::ofstream(copy) << "whatever";
  ASSERT_TRUE(open_document(fx.pane, file));
  ASSERT_TRUE(fx.pane.recovery_offer);
  const std::string name = scratch::shown_name("docs/n.md");
  EXPECT_THAT(*fx.pane.recovery_offer, HasSubstr("Unsaved text for " + name + " from "));
  EXPECT_THAT(*fx.pane.recovery_offer, HasSubstr("is kept in a recovery copy · e to resume it."));
  auto rows = fx.draw();
  EXPECT_THAT(rows[0], HasSubstr("Unsaved text for " + name));
}

// A gone run's newest text stayed in its temporary (its rename stalled when
// it was killed), while another window resumed its older copy, typed and
// quit. Opening the file offers the newer copy and names where the other
// text was kept.
TEST(OpenDocument, NamesOtherTextAGoneRunLeftBesideTheOfferedCopy) {
  ViewerFixture fx;
  auto file = fx.write("n.md", "# N\n");
  const fs::path drafts = fx.dir.path() / "profile" / "drafts";
  fx.pane.drafts = drafts;
  const fs::path edited = fs::canonical(file);
  const fs::path copy = disk::recovery_copy_path(drafts, edited);
  // Two runs since gone, given this process's id with other starts.
  disk::CopyWriter killed = disk::this_writer(), quit = disk::this_writer();
  ASSERT_TRUE(killed.started);
  *killed.started += 1;
  *quit.started += 2;
  const sync::FakeClock clock{sync::Instant{}, 1'700'000'123'456};
  const fs::path root = fx.dir.path() / "elsewhere";
  ASSERT_EQ(disk::write_recovery_copy(drafts, root, edited, "typed before the kill\n", std::nullopt, clock, killed),
            std::nullopt);
  const fs::path temp = drafts / disk::temp_file_name(platform::path_to_utf8(copy.filename()), 0, killed.pid);
  fs::rename(copy, temp);
  fs::last_write_time(temp, fs::file_time_type::clock::now() - std::chrono::seconds(60));
  ASSERT_EQ(disk::write_recovery_copy(drafts, root, edited, "typed in another window\n", std::nullopt, clock, quit),
            std::nullopt);

  ASSERT_TRUE(open_document(fx.pane, file));
  const std::string key = platform::path_to_utf8(copy.stem());
  const fs::path kept = drafts / (key + "-20231114-221523.txt");
  ASSERT_TRUE(fx.pane.recovery_offer);
  EXPECT_THAT(*fx.pane.recovery_offer,
              HasSubstr("e to resume it. Other unsaved text for " + scratch::shown_name("n.md") +
                        " from an earlier session is kept in " + platform::path_to_utf8(kept) + "."));
  const auto text_of = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    auto read = disk::parse_recovery_copy(std::string(std::istreambuf_iterator<char>(in), {}));
    return read ? read->text : "(not a copy)";
  };
  EXPECT_EQ(text_of(copy), "typed in another window\n");
  EXPECT_EQ(text_of(kept), "typed before the kill\n");
  EXPECT_FALSE(fs::exists(temp));
}

TEST(FollowChangedMarkdown, TheLastChangedIsShownAndBothLeadTheList) {
  ViewerFixture fx;
  auto old = fx.write("old.md", "# Old\n");
  auto one = fx.write("one.md", "# One\n");
  auto two = fx.write("two.md", "# Two\n");
  fx.pane.markdown_files = {old, one};
  fx.pane.markdown_index = 1;
  follow_changed_markdown(fx.pane, one);
  follow_changed_markdown(fx.pane, two);
  EXPECT_EQ(fx.pane.markdown_files, (std::vector<fs::path>{two, one, old}));
  EXPECT_EQ(fx.pane.markdown_index, 0u);
  EXPECT_EQ(fx.pane.follow_file, two);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(fx.pane.document)) << "nothing opens before the draw";
  auto rows = fx.draw();
  EXPECT_EQ(rows[0], "Two");
  EXPECT_FALSE(fx.pane.follow_file);
  EXPECT_TRUE(fx.pane.tick()) << "the draw that opened a file owes a frame";
}

TEST(FollowChangedMarkdown, WaitsWhileTheFindBoxIsOpen) {
  ViewerFixture fx;
  open_document(fx.pane, fx.write("a.md", "# A\n"));
  fx.draw();
  fx.press(testing::ch('/'));
  follow_changed_markdown(fx.pane, fx.write("b.md", "# B\n"));
  fx.draw();
  EXPECT_TRUE(fx.pane.follow_file);
  EXPECT_THAT(fx.pane.title(), ::testing::StartsWith("◆ a.md"));
  EXPECT_EQ(fx.pane.esc_hint(), "esc→new file");
  fx.press(testing::key(pty::KeyCode::Esc));
  fx.draw();
  EXPECT_FALSE(fx.pane.follow_file);
  EXPECT_EQ(std::get<TextDocument>(fx.pane.document).path.filename(), "b.md");
}

TEST(Walk, TheNewestMarkdownFileOpensAtTheNextDrawAndTheFilesReachListAndGrep) {
  scratch::ScratchDir dir;
  dir.write("older.md", "# Older\n");
  auto newer = dir.write("sub/newer.md", "# Newer\n");
  dir.write("code.rs", "fn x() {}\n");
  fs::last_write_time(newer, fs::last_write_time(newer) + std::chrono::hours(1));
  auto pane = new_viewer_pane(dir.path());
  testing::wait_for_walk(pane);
  EXPECT_EQ(pane.follow_file, newer);
  EXPECT_EQ(pane.markdown_files.size(), 2u);
  EXPECT_TRUE(pane.grep.walk_ready);
  EXPECT_EQ(pane.grep.walk_files->size(), 3u);
  EXPECT_TRUE(pane.browse.walk_ready);

  scratch::ScratchDir bare;
  bare.write("notes.txt", "x");
  auto empty = new_viewer_pane(bare.path());
  testing::wait_for_walk(empty);
  EXPECT_FALSE(empty.follow_file) << "without markdown the help text stays";
}

// Ticks the pane until `done` holds; false when it never does.
bool ticks_until(ViewerPane& pane, const std::function<bool()>& done) {
  for (int i = 0; i < 4000; ++i) {
    pane.tick();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Files made after start: a walk asked for by changes starts at a tick once
// the longer of the floor and four times the last walk's length has passed
// since that walk ended, once however often it was asked meanwhile; its
// files reach the folder shown, find, and a grep that answered before they
// were there once the grep is shown.
TEST(Walk, AWalkAskedForByChangesIsPacedAndReachesListFindAndTheGrepShown) {
  scratch::ScratchDir dir;
  dir.write("a.txt", "plain\n");
  sync::FakeClock clock;
  auto pane = new_viewer_pane(dir.path(), clock);
  ASSERT_TRUE(open_file_list(pane));
  browse_key(pane.browse, testing::ch('/'));
  for (char c : std::string("fresh")) browse_key(pane.browse, testing::ch(char32_t(c)));
  testing::wait_for_walk(pane);  // took no time

  pane.mode = ViewerMode::GrepFromList;
  pane.grep.typing = true;
  for (char c : std::string("kumquat")) grep_key(pane.grep, testing::ch(char32_t(c)));
  grep_key(pane.grep, testing::key(pty::KeyCode::Enter));
  ASSERT_TRUE(ticks_until(pane, [&] { return !pane.grep.searching; }));
  EXPECT_TRUE(pane.grep.hits.empty());
  pane.mode = ViewerMode::List;

  dir.write("fresh.txt", "a kumquat pie\n");
  walk_again_soon(pane);
  pane.tick();
  clock.advance(kWalkPaceFloor - std::chrono::milliseconds(1));
  walk_again_soon(pane);
  pane.tick();
  EXPECT_FALSE(pane.walk_result) << "sooner than the floor";
  clock.advance(std::chrono::milliseconds(1));
  pane.tick();
  ASSERT_TRUE(pane.walk_result);
  EXPECT_FALSE(pane.walk_wanted);
  // Asked for while that walk runs: done once after it, four times as long
  // after it as it took.
  walk_again_soon(pane);
  walk_again_soon(pane);
  clock.advance(std::chrono::seconds(3));
  testing::wait_for_walk(pane);  // took 3 s
  EXPECT_TRUE(pane.walk_wanted);
  clock.advance(std::chrono::milliseconds(11999));
  pane.tick();
  EXPECT_FALSE(pane.walk_result);
  clock.advance(std::chrono::milliseconds(1));
  pane.tick();
  ASSERT_TRUE(pane.walk_result);
  testing::wait_for_walk(pane);
  clock.advance(std::chrono::hours(1));
  pane.tick();
  EXPECT_FALSE(pane.walk_result) << "once, not again";

  ASSERT_EQ(pane.browse.matches.size(), 1u);
  EXPECT_EQ((*pane.browse.walk_files)[pane.browse.matches[0]], "fresh.txt");
  std::vector<std::string> labels;
  for (const auto& e : pane.browse.listing) labels.push_back(e.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"a.txt", "fresh.txt"}));
  // The grep is not shown: it waits for that, then asks again.
  EXPECT_FALSE(pane.grep.searching);
  pane.mode = ViewerMode::GrepFromList;
  ASSERT_TRUE(ticks_until(pane, [&] { return !pane.grep.searching && !pane.grep.hits.empty(); }));
  EXPECT_EQ(pane.grep.hits[0].path, "fresh.txt");
}

// A walk asked for by changes waits, the list marked stale, while nothing on
// screen shows its result: a hidden files view, or its page. The next
// showing of the file list or grep walks once; r walks at once, whatever
// the pace.
TEST(Walk, OnlyAShownFileListOrGrepWalksAgain) {
  scratch::ScratchDir dir;
  dir.write("a.txt", "plain\n");
  sync::FakeClock clock;
  auto pane = new_viewer_pane(dir.path(), clock);
  testing::wait_for_walk(pane);
  struct Case {
    bool on_screen;
    ViewerMode mode;
    bool walks;
  };
  const Case cases[] = {
      {false, ViewerMode::List, false},  {false, ViewerMode::GrepFromList, false}, {true, ViewerMode::Page, false},
      {true, ViewerMode::Outline, false}, {true, ViewerMode::List, true},          {true, ViewerMode::GrepFromPage, true},
  };
  for (const auto& c : cases) {
    pane.on_screen = c.on_screen;
    pane.mode = c.mode;
    walk_again_soon(pane);
    clock.advance(std::chrono::hours(1));
    pane.tick();
    EXPECT_EQ(pane.walk_result.has_value(), c.walks) << int(c.mode) << " on screen " << c.on_screen;
    EXPECT_NE(pane.walk_wanted, c.walks);
    if (c.walks) testing::wait_for_walk(pane);
  }
  // Hidden through any number of changes, then shown: one walk.
  pane.on_screen = false;
  pane.mode = ViewerMode::List;
  for (int i = 0; i < 5; ++i) {
    walk_again_soon(pane);
    clock.advance(std::chrono::seconds(10));
    pane.tick();
    EXPECT_FALSE(pane.walk_result);
  }
  pane.on_screen = true;
  pane.tick();
  ASSERT_TRUE(pane.walk_result);
  testing::wait_for_walk(pane);
  clock.advance(std::chrono::hours(1));
  pane.tick();
  EXPECT_FALSE(pane.walk_result);

  // r on the page, just after a walk ended.
  pane.mode = ViewerMode::Page;
  ASSERT_EQ(*pane.handle_key(testing::ch('r')), KeyOutcome::Handled);
  EXPECT_TRUE(pane.walk_result);
  testing::wait_for_walk(pane);
}

// On POSIX a name is bytes and need not be UTF-8: it is shown with U+FFFD,
// and find, the page, the editor's save and grep all reach the file of that
// very name.
TEST(Walk, ANameThatIsNotUtf8IsFoundOpenedSavedAndGreppedUnderItsOwnBytes) {
  NOLVA_SKIP_ON_WINDOWS("a name of raw bytes that are not UTF-8");
  scratch::ScratchDir dir;
  const std::string raw = "caf\xE9 notes.md";
  const fs::path file = dir.path() / fs::path(raw);
  std::ofstream(file, std::ios::binary) << "a needle here\n";
  auto pane = new_viewer_pane(dir.path());
  pane.drafts = dir.path() / ".profile" / "drafts";
  testing::wait_for_walk(pane);

  // Find shows it with U+FFFD and Enter opens the file that is there.
  open_file_list(pane);
  for (char c : std::string("/caf")) ASSERT_TRUE(pane.handle_key(testing::ch(char32_t(c))).has_value());
  tui::Buffer buf(tui::Rect{0, 0, 60, 10});
  tui::Frame frame{buf, std::nullopt};
  pane.render(frame, buf.area());
  EXPECT_THAT(testing::joined(drawn::rows(buf)), HasSubstr("caf\xEF\xBF\xBD notes.md"));
  ASSERT_EQ(*pane.handle_key(testing::key(pty::KeyCode::Enter)), KeyOutcome::Handled);
  auto* doc = std::get_if<TextDocument>(&pane.document);
  ASSERT_NE(doc, nullptr) << "the file did not open";
  EXPECT_EQ(doc->path, file);
  EXPECT_EQ(doc->text, "a needle here\n");
  EXPECT_THAT(pane.title(), HasSubstr("caf\xEF\xBF\xBD notes.md"));

  // Edited and saved under the same bytes: nothing else appears beside it.
  ASSERT_EQ(*pane.handle_key(testing::ch('e')), KeyOutcome::Handled);
  ASSERT_TRUE(pane.edit.has_value());
  ASSERT_EQ(*pane.handle_key(testing::ch('X')), KeyOutcome::Handled);
  ASSERT_EQ(*pane.handle_key(testing::ch('s', pty::KeyModifiers::Control)), KeyOutcome::Handled);
  EXPECT_FALSE(holds_unsaved(*pane.edit));
  EXPECT_EQ(scratch::slurp(file), "Xa needle here\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename() != ".profile") names.push_back(platform::path_to_utf8(e.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{raw});

  // Grep reads it and its hit opens it.
  auto [tx, rx] = sync::unbounded<GrepBatch>();
  std::atomic<std::uint64_t> generation{1};
  ASSERT_TRUE(grep_file(GrepRequest{dir.path(), "needle", pane.grep.walk_files, 1}, generation, tx));
  std::vector<GrepHit> hits;
  while (auto b = rx.try_recv()) hits.insert(hits.end(), b->hits.begin(), b->hits.end());
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(dir.path() / fs::path(hits[0].path), file);
}

TEST(SetViewerRoot, MovesEverythingToTheNewRoot) {
  struct Case {
    ViewerMode from, to;
  } cases[] = {
      {ViewerMode::GrepFromPage, ViewerMode::Page},
      {ViewerMode::GrepFromList, ViewerMode::List},
      {ViewerMode::Outline, ViewerMode::Page},
      {ViewerMode::List, ViewerMode::List},
  };
  for (const auto& c : cases) {
    ViewerFixture fx;
    scratch::ScratchDir other;
    other.write("x.md", "# X\n");
    open_document(fx.pane, fx.write("a.md", "# A\n"));
    fx.pane.find = FindInPage::typed(0);
    fx.pane.follow_file = fx.dir.path() / "a.md";
    fx.pane.markdown_files = {fx.dir.path() / "a.md"};
    fx.pane.mode = c.from;
    ASSERT_TRUE(set_viewer_root(fx.pane, other.path()));
    EXPECT_EQ(fx.pane.mode, c.to);
    EXPECT_EQ(fx.pane.root, other.path());
    EXPECT_EQ(fx.pane.browse.root, other.path());
    EXPECT_EQ(fx.pane.grep.root, other.path());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(fx.pane.document));
    EXPECT_FALSE(fx.pane.find);
    EXPECT_FALSE(fx.pane.follow_file);
    EXPECT_TRUE(fx.pane.markdown_files.empty());
    testing::wait_for_walk(fx.pane);
    EXPECT_EQ(fx.pane.follow_file, other.path() / "x.md");
  }
}

TEST(OpenFileList, LeavesGrepForTheListRevealingTheShownFile) {
  ViewerFixture fx;
  auto file = fx.write("src/deep/a.md", "# A\n");
  fx.write("src/b.md", "# B\n");
  open_document(fx.pane, file);
  fx.pane.mode = ViewerMode::GrepFromPage;
  fx.pane.grep.typing = true;
  fx.pane.grep.searched = "needle";
  fx.pane.grep.phrase = "nee";
  ASSERT_TRUE(open_file_list(fx.pane));
  EXPECT_EQ(fx.pane.mode, ViewerMode::List);
  EXPECT_FALSE(fx.pane.grep.typing);
  EXPECT_EQ(fx.pane.grep.phrase, "needle");
  EXPECT_EQ(fx.pane.browse.dir, fx.dir.path() / "src" / "deep");

  // From grep entered from the list it only returns to the list.
  show_directory(fx.pane.browse, fx.dir.path(), std::nullopt);
  fx.pane.mode = ViewerMode::GrepFromList;
  ASSERT_TRUE(open_file_list(fx.pane));
  EXPECT_EQ(fx.pane.mode, ViewerMode::List);
  EXPECT_EQ(fx.pane.browse.dir, fx.dir.path());
}

TEST(ParkFindQuery, ParksOnlyAClosedFindWithoutMatches) {
  ViewerFixture fx;
  fx.pane.find = FindInPage::typed(0);
  fx.pane.find->query = "q";
  park_find_query(fx.pane);
  EXPECT_TRUE(fx.pane.find) << "the box is open";
  fx.pane.find->box_open = false;
  fx.pane.find->matches.push_back({0, 0, 1});
  park_find_query(fx.pane);
  EXPECT_TRUE(fx.pane.find) << "it has matches";
  fx.pane.find->matches.clear();
  fx.pane.find->current = 2;
  park_find_query(fx.pane);
  EXPECT_FALSE(fx.pane.find);
  EXPECT_EQ(fx.pane.parked_query, (ParkedQuery{"q", 2}));
}

TEST(Theme, TheAppsSettingsMarkThePageStaleOnlyWhenTheyChange) {
  ViewerFixture fx;
  fx.draw();
  ASSERT_FALSE(fx.pane.page_dirty);
  fx.pane.set_theme(Theme::Dark);
  fx.pane.set_watching(true);
  EXPECT_FALSE(fx.pane.page_dirty);
  fx.pane.set_theme(Theme::Light);
  EXPECT_TRUE(fx.pane.page_dirty);
  EXPECT_TRUE(fx.pane.grep.light);
  EXPECT_TRUE(fx.pane.browse.light);
}

// Whether any cell of the drawn row holding `text` is reversed; fails when
// no row holds it.
bool reversed_row(const tui::Buffer& buf, std::string_view text) {
  for (std::uint16_t y = 0; y < buf.area().height; ++y) {
    if (drawn::row(buf, y).find(text) == std::string::npos) continue;
    for (std::uint16_t x = 0; x < buf.area().width; ++x)
      if (tui::has(buf.at(x, y).modifier, tui::Modifier::Reversed)) return true;
    return false;
  }
  ADD_FAILURE() << "no row holds " << text;
  return false;
}

TEST(NoColor, TheSelectedRowOfTheFileListAndTheOutlineIsReversed) {
  // Under NO_COLOR the selection's background never reaches the console.
  for (bool no_color : {false, true}) {
    ViewerFixture fx;
    fx.write("a.md", "# One\n\n## Two\n");
    fx.write("b.txt", "b\n");
    fx.pane.set_no_color(no_color);
    ASSERT_TRUE(open_file_list(fx.pane));
    tui::Buffer buf(tui::Rect{0, 0, 40, 6});
    tui::Frame frame{buf, std::nullopt};
    fx.pane.render(frame, buf.area());
    EXPECT_EQ(reversed_row(buf, "a.md"), no_color);
    EXPECT_FALSE(reversed_row(buf, "b.txt"));

    open_document(fx.pane, fx.dir.path() / "a.md");
    fx.pane.mode = ViewerMode::Page;
    fx.pane.render(frame, buf.area());  // the page's headings
    fx.press(testing::ch('o'));
    ASSERT_EQ(fx.pane.mode, ViewerMode::Outline);
    buf.reset();
    fx.pane.render(frame, buf.area());
    EXPECT_EQ(reversed_row(buf, "One"), no_color);
    EXPECT_FALSE(reversed_row(buf, "Two"));

    // A new root keeps the setting for its list and its grep.
    scratch::ScratchDir other;
    ASSERT_TRUE(set_viewer_root(fx.pane, other.path()));
    EXPECT_EQ(fx.pane.browse.no_color, no_color);
    EXPECT_EQ(fx.pane.grep.no_color, no_color);
  }
}

TEST(NoColor, EveryFindMatchIsSeenAndTheCurrentOneToldApart) {
  // Under NO_COLOR a match's background never reaches the console: every
  // match is reversed, and the current one alone is underlined.
  for (bool no_color : {false, true}) {
    ViewerFixture fx;
    fx.pane.set_no_color(no_color);
    ASSERT_TRUE(open_document(fx.pane, fx.write("a.txt", "ab ab ab\n")));
    fx.pane.find = FindInPage::seeded_with("ab", 1);
    tui::Buffer buf(tui::Rect{0, 0, 20, 3});  // narrow: no line numbers
    tui::Frame frame{buf, std::nullopt};
    fx.pane.render(frame, buf.area());
    ASSERT_EQ(drawn::row(buf, 0).substr(0, 8), "ab ab ab");
    for (std::uint16_t x = 0; x < 9; ++x) {
      const bool in_match = x % 3 != 2, current = x == 3 || x == 4;
      const auto m = buf.at(x, 0).modifier;
      EXPECT_EQ(tui::has(m, tui::Modifier::Reversed), no_color && in_match) << "column " << x;
      EXPECT_EQ(tui::has(m, tui::Modifier::Underlined), current) << "column " << x;
    }
  }
}

}  // namespace
}  // namespace nolva::panes::viewer
