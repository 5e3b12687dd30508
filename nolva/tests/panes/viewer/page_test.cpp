/*
 * Tests how the viewer pane turns an opened file into page rows, by driving ViewerFixture's pane
 * through open_document and then build_page or draw, and then inspecting the pane's fields and
 * title. The checks cover the line-number gutter and how wrapped lines sit under it, doc comments
 * rendered in place versus raw source, background highlighting that leaves keys answered and
 * rebuilds the page once, truncation, the help and error pages, find jumps and the scroll position
 * kept across widths. Free helpers are also checked: cycling through markdown files, the position
 * and size texts, and resolving a path that does not exist yet.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "panes/viewer/highlight.hpp"
#include "panes/viewer/highlight_worker.hpp"
#include "panes/viewer/viewer.hpp"
#include "platform/host.hpp"
#include "viewer_fixture.hpp"

namespace nolva::panes::viewer {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ViewerFixture;

// The final newline is popped, so the text ends on line N without an empty line after it.
std::string numbered(std::size_t lines) {
  std::string s;
  for (std::size_t i = 1; i <= lines; ++i) s += "line " + std::to_string(i) + "\n";
  s.pop_back();
  return s;
}

// These cases fit a gutter of at least three digit columns plus a space, shown only from width 30:
// at width 29 there is none, 10 lines get "  1 ", and 12345 lines need five digits plus a space,
// which is 6.
TEST(SourcePage, TheGutterFollowsTheWidthAndTheLineCount) {
  struct Case {
    std::size_t lines;
    std::uint64_t width;
    std::uint64_t gutter;  // digits and the space
    std::string first_row;
  } cases[] = {
      {10, 29, 0, "line 1"},
      {10, 30, 4, "  1 line 1"},
      {12345, 40, 6, "    1 line 1"},
  };
  for (const auto& c : cases) {
    ViewerFixture fx;
    open_document(fx.pane, fx.write("f.txt", numbered(c.lines)));
    build_page(fx.pane, c.width);
    EXPECT_EQ(fx.pane.gutter_width, c.gutter) << c.lines << " lines at " << c.width;
    EXPECT_EQ(fx.pane.page_lines.at(0).text(), c.first_row);
    EXPECT_EQ(fx.pane.line_rows.size(), c.lines);
    // With a gutter, every page row counts as a gutter row, including rows that are not the first
    // row of a line.
    EXPECT_EQ(fx.pane.gutter_rows, c.gutter == 0 ? 0 : fx.pane.page_lines.size());
  }
}

TEST(SourcePage, ALongLineContinuesUnderABlankGutter) {
  ViewerFixture fx;
  open_document(fx.pane, fx.write("f.txt", std::string(50, 'a') + "\nb"));
  // At width 30 the gutter takes 4 columns, leaving 26 for text: the 50 a's split into 26 and 24,
  // and "b" starts on row 2.
  build_page(fx.pane, 30);
  ASSERT_EQ(fx.pane.page_lines.size(), 3u);
  EXPECT_EQ(fx.pane.page_lines[0].text(), "  1 " + std::string(26, 'a'));
  EXPECT_EQ(fx.pane.page_lines[1].text(), "    " + std::string(24, 'a'));
  // line_rows gives the first page row of each source line.
  EXPECT_EQ(fx.pane.line_rows, (std::vector<std::uint64_t>{0, 2}));
}

TEST(SourcePage, DocCommentsRenderInPlaceUnlessSourceIsAskedOrTheyDoNotFit) {
  ViewerFixture fx;
  std::string text = "/// Adds **two** numbers.\nfn add() {}\n";
  open_document(fx.pane, fx.write("lib.rs", text));
  // In rendered mode the "///" is dropped and the markdown bold is shown as plain styled text,
  // while the line number stays.
  build_page(fx.pane, 60);
  EXPECT_EQ(fx.pane.page_lines[0].text(), "  1 Adds two numbers.");
  EXPECT_THAT(fx.pane.title(), HasSubstr("lib.rs · rendered"));
  EXPECT_EQ(toggle_source_view(fx.pane), KeyOutcome::Handled);
  EXPECT_EQ(fx.pane.page_lines[0].text(), "  1 /// Adds **two** numbers.");
  EXPECT_THAT(fx.pane.title(), HasSubstr("lib.rs · source"));

  // show_source belongs to the pane: the next file opens as source too.
  open_document(fx.pane, fx.write("r.md", "# Title\n"));
  // In source mode even markdown keeps its gutter and raw "#"; toggling back renders it with no
  // gutter at all.
  build_page(fx.pane, 60);
  EXPECT_EQ(fx.pane.page_lines[0].text(), "  1 # Title");
  toggle_source_view(fx.pane);
  EXPECT_EQ(fx.pane.page_lines[0].text(), "Title");

  // A block indented past the room shows its source lines.
  ViewerFixture deep;
  // At width 44 the text width is 40, so a 40-space indent leaves no room for the rendered
  // comment, and the raw lines are wrapped instead.
  std::string indented = std::string(40, ' ') + "/// Deep words here.\n" + std::string(40, ' ') + "fn f() {}\n";
  open_document(deep.pane, deep.write("deep.rs", indented));
  build_page(deep.pane, 44);
  ASSERT_GE(deep.pane.page_lines.size(), 2u);
  EXPECT_EQ(deep.pane.page_lines[0].text(), "  1 " + std::string(40, ' '));
  // The comment continues on the next row under a blank gutter.
  EXPECT_EQ(deep.pane.page_lines[1].text(), "    /// Deep words here.");
}

// The first `skip` spans are ignored, which lets callers pass 1 to leave out the line-number span.
bool any_colour(const tui::Line& line, std::size_t skip) {
  for (std::size_t i = skip; i < line.spans.size(); ++i)
    if (line.spans[i].style.fg) return true;
  return false;
}

TEST(Page, KeysAreAnsweredWhileTheTextIsStillBeingHighlighted) {
  // Highlighting a text past the share a page colours at once runs off the
  // loop: until it is done the page stands plain and keys are answered, and
  // then the page is built again with exactly the colours of highlighting
  // the text whole.
  std::string code;
  // Lines are added until the text is larger than kHighlightAtOnceBytes, so it is sent to the
  // worker instead of being coloured at once.
  for (int i = 0; code.size() <= kHighlightAtOnceBytes; ++i) code += "const a" + std::to_string(i) + " = x<y<z; // on\n";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {{"a.jsx", code}, {"a.md", "# Code\n\n```jsx\n" + code + "```\n"}};
  for (const auto& c : cases) {
    ViewerFixture fx;
    // Holding the worker keeps it busy for as long as the test needs to check the plain page.
    fx.pane.highlights.hold(true);
    ASSERT_TRUE(open_document(fx.pane, fx.write(c.name, c.text)));
    fx.draw(60, 10);
    ASSERT_TRUE(fx.pane.highlights.busy()) << c.name;
    for (const auto& row : fx.pane.page_lines.to_lines()) EXPECT_FALSE(any_colour(row, 1)) << c.name << ": " << row.text();
    const std::string first = fx.draw(60, 10)[0];
    // While the worker is still held, "j" scrolls the page by one row, and the next draw already
    // shows the change.
    EXPECT_EQ(fx.press(testing::ch('j')), KeyOutcome::Handled) << c.name;
    EXPECT_EQ(fx.pane.page_scroll.top, 1u) << c.name;
    EXPECT_NE(fx.draw(60, 10)[0], first) << c.name << ": the key is seen before the colours";
    EXPECT_TRUE(fx.pane.highlights.busy()) << c.name;

    fx.pane.highlights.hold(false);
    fx.pane.highlights.wait_until_done();
    // The first tick picks up the finished colours and reports a rebuild; the second tick has
    // nothing new.
    EXPECT_TRUE(fx.pane.tick()) << c.name;
    EXPECT_FALSE(fx.pane.tick()) << c.name << ": the page is built again once";
    fx.draw(60, 10);
    const std::size_t width = fx.pane.page_width;
    if (std::string_view(c.name).ends_with(".md")) {
      EXPECT_EQ(fx.pane.page_lines, render_markdown_rows(c.text, width, false).rows) << c.name;
    } else {
      // For the source file, each of the first 40 rows, with its line-number span removed, must
      // match the whole text highlighted in one pass.
      const HighlightedText whole = highlight_text(c.text, syntax_for_token("jsx"), false);
      for (std::size_t i = 0; i < 40; ++i) {
        auto spans = fx.pane.page_lines.at(i).spans;
        ASSERT_FALSE(spans.empty());
        spans.erase(spans.begin());  // the line number
        EXPECT_EQ(spans, whole[i]) << c.name << " line " << i;
      }
    }
    EXPECT_FALSE(fx.pane.highlights.busy());
  }
  // A small text is coloured at once: nothing waits on the worker.
  ViewerFixture fx;
  // A text under the threshold is coloured at once, so it is coloured even though the worker is
  // held.
  fx.pane.highlights.hold(true);
  ASSERT_TRUE(open_document(fx.pane, fx.write("b.jsx", "const a = x<y<z;\n")));
  fx.draw(60, 10);
  EXPECT_FALSE(fx.pane.highlights.busy());
  EXPECT_TRUE(any_colour(fx.pane.page_lines.at(0), 1));
}

TEST(Page, ThePageShownIsColouredFirstAndTheOneLeftIsDropped) {
  // A markdown page queues its fences; the file opened after it is the one
  // the worker takes first, and what the markdown page asked for goes.
  std::string code;
  for (int i = 0; code.size() <= kHighlightAtOnceBytes; ++i) code += "const a" + std::to_string(i) + " = x<y<z; // on\n";
  std::string markdown;
  // Each of the three fences is larger than the threshold, so every one of them is queued for the
  // worker.
  for (int n = 0; n < 3; ++n) markdown += "```jsx\n// fence " + std::to_string(n) + "\n" + code + "```\n\n";
  ViewerFixture fx;
  fx.pane.highlights.hold(true);
  ASSERT_TRUE(open_document(fx.pane, fx.write("a.md", markdown)));
  fx.draw(60, 10);
  ASSERT_TRUE(fx.pane.highlights.busy());
  ASSERT_TRUE(open_document(fx.pane, fx.write("b.jsx", code)));
  fx.draw(60, 10);
  ASSERT_FALSE(any_colour(fx.pane.page_lines.at(0), 1));

  // Releasing a single job is enough to leave the worker idle, so the job it ran was b.jsx's and
  // the markdown page's fences were dropped.
  fx.pane.highlights.let_one();
  EXPECT_FALSE(fx.pane.highlights.busy()) << "the worker owes the markdown page nothing";
  EXPECT_TRUE(fx.pane.tick());
  fx.draw(60, 10);
  EXPECT_TRUE(any_colour(fx.pane.page_lines.at(0), 1)) << fx.pane.page_lines.at(0).text();

  // Built again at another width, a page keeps what it asked for: nothing
  // of it is highlighted twice.
  fx.pane.highlights.hold(false);
  // Redrawing at width 50 rebuilds the page without asking the worker again, and the colours stay.
  fx.draw(50, 10);
  EXPECT_FALSE(fx.pane.highlights.busy());
  EXPECT_TRUE(any_colour(fx.pane.page_lines.at(0), 1));
}

// A plain text file has no rendered form, so the toggle does nothing and leaves show_source false.
TEST(SourcePage, ToggleIsIgnoredForPlainText) {
  ViewerFixture fx;
  open_document(fx.pane, fx.write("a.txt", "x"));
  build_page(fx.pane, 40);
  EXPECT_EQ(toggle_source_view(fx.pane), KeyOutcome::Ignored);
  EXPECT_FALSE(fx.pane.show_source);
}

TEST(Page, ATruncatedFileEndsWithTheLimitAndItsSize) {
  ViewerFixture fx;
  std::string big;
  while (big.size() < 3'000'000) big += "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxy\n";
  // The file is 3,000,000 bytes, and only 512 KB (524288 bytes) of it is loaded.
  big.resize(3'000'000);
  open_document(fx.pane, fx.write("big.txt", big));
  fx.draw(81, 20);
  const auto& rows = fx.pane.page_lines;
  ASSERT_GE(rows.size(), 2u);
  // size_text turns 3,000,000 into 2.9 MB because it divides by 1048576.
  EXPECT_EQ(rows.back().text(), "— stopped at 512.0 KB of 2.9 MB —");
  EXPECT_EQ(rows[rows.size() - 2].text(), "");
  // The blank row and the notice row at the end sit outside the gutter rows.
  EXPECT_EQ(fx.pane.gutter_rows, rows.size() - 2);
  EXPECT_THAT(fx.pane.title(), HasSubstr(" · truncated · 0%"));
}

// With no document open, the help page is drawn; its watcher sentence appears only when
// watcher_running is false.
TEST(Page, TheHelpGainsTheWatcherSentenceExactlyWhenItDoesNotRun) {
  for (bool running : {true, false}) {
    ViewerFixture fx;
    fx.pane.watcher_running = running;
    auto text = testing::joined(fx.draw(70, 20));
    EXPECT_THAT(text, HasSubstr("Nothing open yet."));
    EXPECT_THAT(text, HasSubstr("F1, B  the file list"));
    EXPECT_EQ(text.find("The file watcher could not start here") != std::string::npos, !running);
  }
}

TEST(Page, AnUnreadableFileNamesItselfWithTheErrorAndTheWayOn) {
  ViewerFixture fx;
  // A directory named like a markdown file cannot be read as text, so the error page is shown.
  fs::create_directories(fx.dir.path() / "folder.md");
  open_document(fx.pane, fx.dir.path() / "folder.md");
  auto text = testing::joined(fx.draw(70, 10));
  // The error page puts the name on its own line, followed by a blank line.
  EXPECT_THAT(text, HasSubstr("folder.md\n\n"));
  EXPECT_THAT(text, HasSubstr("r to retry · Tab for the next markdown file · F1, G for git"));
}

TEST(Page, AJumpCentresAnOffScreenMatchAndLeavesAVisibleOneInPlace) {
  ViewerFixture fx;
  open_document(fx.pane, fx.write("n.txt", "needle\n" + numbered(50) + "\nneedle\n" + numbered(50)));
  fx.pane.find = FindInPage::seeded_with("needle", 0);
  fx.draw(60, 10);
  EXPECT_EQ(fx.pane.page_scroll.top, 0u) << "the first match is on screen";
  fx.pane.find->current = 1;
  fx.pane.find->jump_pending = true;
  auto rows = fx.draw(60, 10);
  EXPECT_EQ(fx.pane.page_scroll.top, 51u - 5u);
  EXPECT_THAT(rows[5], HasSubstr("needle"));
  // The title counts matches from 1, so current index 1 shows as "2/2".
  EXPECT_THAT(fx.pane.title(), HasSubstr("/needle · 2/2"));
}

// A new width wraps the text anew; what was on top stays on top: the same
// source line (as far into its rows as before), or the same heading.
TEST(Page, ANewWidthKeepsTheLineOrHeadingOnTop) {
  std::string source;  // lines of about 100 columns
  for (int i = 1; i <= 600; ++i) source += fmt::format("l{:03} ", i) + std::string(95, 'x') + "\n";
  std::string words;  // a paragraph of 300 columns
  for (int w = 0; w < 60; ++w) words += "word ";
  std::string markdown;
  for (int i = 1; i <= 60; ++i) markdown += fmt::format("## Part {}\n\n{}\n\n", i, words);
  struct Case {
    const char* name;
    std::string file, text;
    std::string top_at_200;  // the text the top row starts with
    std::uint16_t row_at_200;
    std::string top_after;
  } cases[] = {
      {"source", "long.txt", source, "471 l471", 470, "471 l471"},
      {"markdown", "parts.md", markdown, "Part 41", 0, "Part 41"},
  };
  for (const auto& c : cases) {
    ViewerFixture fx;
    open_document(fx.pane, fx.write(c.file, c.text));
    fx.draw(200, 30);
    // The markdown case has no fixed row, so it looks up the row of the "Part 41" heading.
    std::uint64_t top = c.row_at_200;
    if (c.row_at_200 == 0) {  // the heading's row
      for (const auto& h : fx.pane.page_headings)
        if (h.text == c.top_at_200) top = h.line;
    }
    fx.pane.page_scroll.top = top;
    ASSERT_THAT(fx.draw(200, 30)[0], HasSubstr(c.top_at_200)) << c.name;
    // Narrower widths wrap every line, yet the top row must still begin at the same line or
    // heading.
    for (std::uint16_t width : {80, 120, 200}) {
      auto rows = fx.draw(width, 30);
      EXPECT_THAT(rows[0], HasSubstr(c.top_after)) << c.name << " at " << width;
    }
  }
  // Halfway into a line's rows stays halfway into them.
  ViewerFixture fx;
  open_document(fx.pane, fx.write("wide.txt", "a\n" + std::string(400, 'y') + "\nb"));
  fx.draw(45, 3);  // 40 columns of text after the gutter: line 2 takes rows 1 to 10
  ASSERT_EQ(fx.pane.line_rows, (std::vector<std::uint64_t>{0, 1, 11}));
  fx.pane.page_scroll.top = 6;
  fx.draw(85, 3);  // 80 columns: rows 1 to 5
  EXPECT_EQ(fx.pane.page_scroll.top, 3u);
}

TEST(Page, AMatchKeepsTheMarksOfItsCharacters) {
  // "a" matches the base of a decomposed ä: its diaeresis is painted with it
  // rather than left behind at the start of the next span.
  ViewerFixture fx;
  // The two matches sit at column 1 ("xä") and column 5 ("bä"), because each combining diaeresis
  // shares a cell with its base letter.
  open_document(fx.pane, fx.write("n.txt", "xa\u0308y ba\u0308\n"));
  fx.pane.find = FindInPage::seeded_with("a", 0);
  fx.pane.find->current = 1;
  tui::Buffer buf(tui::Rect{0, 0, 20, 3});
  tui::Frame frame{buf, std::nullopt};
  fx.pane.render(frame, buf.area());
  ASSERT_EQ(fx.pane.find->matches.size(), 2u);
  EXPECT_EQ(drawn::row(buf, 0), "xa\u0308y ba\u0308");
  EXPECT_EQ(buf.at(1, 0).symbol(), "a\u0308");
  EXPECT_EQ(buf.at(5, 0).symbol(), "a\u0308");
  // current = 1 picks the second match, the one underlined at column 5.
  EXPECT_TRUE(tui::has(buf.at(5, 0).modifier, tui::Modifier::Underlined)) << "the current match";
}

TEST(Page, ADrawnFileNameWithEscapesIsHarmless) {
  ViewerFixture fx;
  // The file name embeds terminal control sequences that start with ESC and end with BEL.
  auto path = fx.dir.path() / "evil\x1b]0;owned\x07\x1b[2J.md";
  fx.write(path.filename().string(), "# Hi\n");
  open_document(fx.pane, path);
  fx.draw();
  tui::Buffer buf(tui::Rect{0, 0, 60, 5});
  tui::Frame frame{buf, std::nullopt};
  fx.pane.render(frame, buf.area());
  for (const auto& cell : buf.content()) {
    // No cell drawn anywhere may contain an ESC byte, and the readable part of the name still
    // shows in the title.
    for (char c : cell.symbol()) EXPECT_NE(c, '\x1b');
  }
  EXPECT_THAT(fx.pane.title(), HasSubstr("evil"));
}

TEST(NextMarkdown, WrapsBothWaysAndStartsAtTheFirstWhenNothingIsOpen) {
  ViewerFixture fx;
  auto a = fx.write("a.md", "# A\n");
  auto b = fx.write("b.md", "# B\n");
  auto c = fx.write("c.md", "# C\n");
  // Without a markdown_files list the key is ignored.
  EXPECT_EQ(open_next_markdown(fx.pane, true), KeyOutcome::Ignored) << "no markdown list";
  fx.pane.markdown_files = {a, b, c};
  fx.pane.markdown_index = 2;
  // Nothing is open yet, so the first move opens the first file no matter what markdown_index is;
  // after that, false goes back one (from a, wrapping round to c) and true goes forward (from c to
  // a).
  EXPECT_EQ(open_next_markdown(fx.pane, false), KeyOutcome::Handled);
  EXPECT_EQ(std::get<TextDocument>(fx.pane.document).path, a);
  open_next_markdown(fx.pane, false);
  EXPECT_EQ(std::get<TextDocument>(fx.pane.document).path, c);
  open_next_markdown(fx.pane, true);
  EXPECT_EQ(std::get<TextDocument>(fx.pane.document).path, a);
  EXPECT_EQ(fx.pane.markdown_index, 0u);
}

TEST(PageTexts, ScrollPositionAndSizes) {
  // The fields are {top, total, height}: when the total fits in the height the text is "all".
  EXPECT_EQ(scroll_position_text({0, 10, 20}), "all");
  EXPECT_EQ(scroll_position_text({0, 100, 20}), "0%");
  // The scrollable range is 100 − 20 = 80, and 40 of it is 50%; a top of 80 is the "end".
  EXPECT_EQ(scroll_position_text({40, 100, 20}), "50%");
  EXPECT_EQ(scroll_position_text({80, 100, 20}), "end");
  EXPECT_EQ(size_text(1023), "1023 B");
  EXPECT_EQ(size_text(524288), "512.0 KB");
  // Units step by 1024: 524288 / 1024 is 512.0 KB, and 3,000,000 / 1048576 ≈ 2.86 is shown as 2.9
  // MB.
  EXPECT_EQ(size_text(3'000'000), "2.9 MB");
  EXPECT_EQ(size_text(5ull << 30), "5.0 GB");
}

TEST(ResolveNewPath, ResolvesTheNearestPartThatExists) {
  scratch::ScratchDir dir;
  fs::create_directories(dir.path() / "real");
  auto canon = fs::canonical(dir.path());
  if (!platform::host_is_windows()) {  // the tests make symbolic links on POSIX only
    fs::create_symlink(dir.path() / "real", dir.path() / "link");
    // The deepest part that exists (the link) is canonicalised to its target, and the parts that
    // do not exist are appended to it unchanged.
    EXPECT_EQ(resolve_new_path(dir.path() / "link" / "new" / "f.md"), canon / "real" / "new" / "f.md");
  }
  EXPECT_EQ(resolve_new_path(dir.path() / "real" / "new" / "f.md"), canon / "real" / "new" / "f.md");
  EXPECT_EQ(resolve_new_path(dir.path() / "real"), canon / "real");
  // A relative name with no existing part gives no path.
  EXPECT_EQ(resolve_new_path("relative-name-that-is-not-there"), std::nullopt);
}

}  // namespace
}  // namespace nolva::panes::viewer
