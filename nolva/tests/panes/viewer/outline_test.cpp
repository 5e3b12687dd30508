// Outlines of markdown, Rust and Python files; outline rows and breadcrumbs.
#include "panes/viewer/outline.hpp"

#include <gtest/gtest.h>

#include "panes/viewer/markdown_palette.hpp"

namespace nolva::panes::viewer {
namespace {

using Entries = std::vector<OutlineEntry>;

TEST(BuildOutline, MarkdownHeadings) {
  // Backticks and asterisks are dropped from heading text, which is why "Two `code` *em*" comes
  // out as "Two code em".
  EXPECT_EQ(build_outline("# One\n\ntext\n\n## Two `code` *em*\n\nSetext\n===\n\n#\n", "a.md"),
            (Entries{{0, 1, "One"}, {4, 2, "Two code em"}, {6, 1, "Setext"}}));
  EXPECT_EQ(build_outline("---\ntitle: x\n---\n# After\n", "A.MARKDOWN"), (Entries{{3, 1, "After"}}));
  EXPECT_TRUE(build_outline("# x", "notes.txt").empty());
  // A name that is nothing but ".md" yields no entries, just as a ".txt" file does.
  EXPECT_TRUE(build_outline("# x", ".md").empty());
}

TEST(BuildOutline, RustItems) {
  const char* src =
      "impl<T: Clone> Foo<T> {\n"
      "    pub(crate) async fn run(&self) {}\n"
      "}\n"
      "/// fn not_this()\n"
      " * struct Nope\n"
      "pub const fn make() -> u8 { 1 }\n"
      "pub const LIMIT: usize = 4;\n"
      "type Alias<T> = Vec<T>;\n"
      "extern \"C\" fn ffi() {}\n"
      "extern fn bare() {}\n"
      "pub(crate)fn glued() {}\n"
      "static mut COUNT: u32 = 0;\n"
      "mod inner;\n";
  // Each expected title drops visibility, async, const-fn qualifiers, generic parameters on type
  // aliases and everything after "=" or "{", but keeps the impl header in full; the fn indented
  // inside the impl nests one level deeper.
  EXPECT_EQ(build_outline(src, "lib.rs"), (Entries{{0, 1, "impl<T: Clone> Foo<T>"},
                                                   {1, 2, "fn run"},
                                                   {5, 1, "fn make"},
                                                   {6, 1, "const LIMIT: usize"},
                                                   {7, 1, "type Alias"},
                                                   {9, 1, "fn bare"},
                                                   {11, 1, "static mut COUNT: u32"},
                                                   {12, 1, "mod inner"}}));
}

TEST(BuildOutline, PythonDefinitions) {
  const char* src =
      "class A(Base):\n"
      "    async def go(self):\n"
      "        '''\n"
      "        def hidden():\n"
      "        ''' ; def after_close(): pass\n"
      "    # def comment():\n"
      "def f(x): pass\n"
      "x = 'def no()'\n";
  // The base class list and the async keyword are dropped from titles; ".pyi" counts as Python.
  EXPECT_EQ(build_outline(src, "m.pyi"), (Entries{{0, 1, "class A"}, {1, 2, "def go"}, {6, 1, "def f"}}));
}

// Each line is indented one space more than the one before, so every def nests inside the previous
// one and depth would reach 300 without the cap.
TEST(BuildOutline, DeepNestingCapsAt255) {
  std::string src;
  for (int i = 0; i < 300; ++i) src += std::string(std::size_t(i), ' ') + "def f():\n";
  auto entries = build_outline(src, "deep.py");
  // The cap limits depth only: none of the 300 entries is dropped.
  ASSERT_EQ(entries.size(), 300u);
  EXPECT_EQ(entries.back().depth, 255);
}

TEST(OutlineHelpers, Pieces) {
  // The leading word ends at the first run of whitespace, and the whole run is consumed, not just
  // one space.
  EXPECT_EQ(split_identifier("fn  name(x)"), (std::pair<std::string_view, std::string_view>{"fn", "name(x)"}));
  EXPECT_EQ(split_identifier("(x"), (std::pair<std::string_view, std::string_view>{"", "(x"}));
  // The text is cut at the first "(" and the trailing space before it is trimmed.
  EXPECT_EQ(signature_until("fn name (x)", "("), "fn name");
  // The tab counts as four columns here (4 + 2 = 6), and the text is trimmed on both sides.
  EXPECT_EQ(indent_and_text("\t  x  "), (std::pair<std::size_t, std::string>{6, "x"}));
  EXPECT_EQ(language_of_path("a/B.RS"), DocLanguage::Rs);
  EXPECT_EQ(language_of_path("x.pyi"), DocLanguage::Py);
  EXPECT_EQ(language_of_path("Makefile"), std::nullopt);
}

TEST(OutlineRow, IndentMarksAndSelection) {
  const auto& pal = markdown_palette(false);
  // Level 4 puts seven spaces and a "▸ " marker before the text; spans[1] is the marker and
  // spans[2] the text.
  auto four = outline_row(HeadingMark{"Four", 0, 4}, false, 40, false);
  EXPECT_EQ(four.text(), "       ▸ Four");
  EXPECT_EQ(four.spans[1].style, tui::fg(pal.muted));
  EXPECT_EQ(four.spans[2].style, tui::fg(pal.warning).remove(tui::Modifier::Bold));
  // At level 9 the row is nine spaces with no marker.
  EXPECT_EQ(outline_row(HeadingMark{"Nine", 0, 9}, false, 40, false).text(), "         Nine");
  auto sel = outline_row(HeadingMark{"Top", 0, 1}, true, 10, false);
  // A selected row is padded with spaces to the full width of 10 and takes the code background.
  EXPECT_EQ(sel.text(), " Top      ");
  EXPECT_EQ(sel.style, tui::fg(pal.text).bg_(pal.code_background));
  // At width 8 the text is cut so that, with its leading space and the ellipsis, it fills exactly
  // eight columns.
  EXPECT_EQ(outline_row(HeadingMark{"A long heading", 0, 1}, false, 8, false).text(), " A long…");
}

TEST(OutlineView, ScrollbarAndEmpty) {
  std::vector<HeadingMark> hs;
  for (int i = 0; i < 10; ++i) hs.push_back(HeadingMark{"h", std::uint64_t(i), 1});
  // Ten headings overflow five rows, yet at width 23 there is no scrollbar; from width 24 one
  // column goes to it and the text keeps 23.
  auto narrow = outline_view(hs, 0, 0, 23, 5, false);
  EXPECT_EQ(narrow.text_width, 23u);
  EXPECT_FALSE(narrow.scrollbar);
  auto wide = outline_view(hs, 2, 3, 24, 5, false);
  EXPECT_EQ(wide.text_width, 23u);
  EXPECT_TRUE(wide.scrollbar);
  ASSERT_EQ(wide.lines.size(), 5u);
  // The selection background falls on row 1, which is the third argument minus the second (3 − 2).
  EXPECT_TRUE(wide.lines[1].style.bg.has_value());
  auto empty = outline_view({}, 0, 0, 40, 5, false);
  ASSERT_EQ(empty.lines.size(), 1u);
  EXPECT_EQ(empty.lines[0].text(), kEmptyOutline);
}

// Each cell's symbol is appended in turn, so multi-byte marks such as "║" show up as their UTF-8
// text.
std::string row_text(const tui::Buffer& buf, std::uint16_t y) {
  std::string out;
  for (std::uint16_t x = 0; x < buf.area().width; ++x) out += buf.at(x, y).symbol();
  return out;
}

TEST(DrawOutline, RowsAndScrollbar) {
  std::vector<HeadingMark> hs;
  for (int i = 0; i < 6; ++i) hs.push_back(HeadingMark{"h" + std::to_string(i), std::uint64_t(i), 2});
  tui::Buffer wide(tui::Rect{0, 0, 24, 3});
  draw_outline(2, 3, wide, wide.area(), hs, false);
  // Starting from heading 2, the first row shows "h2" behind the three-column indent given to
  // level 2.
  EXPECT_EQ(row_text(wide, 0).substr(0, 6), "   h2 ");
  EXPECT_EQ(wide.at(20, 1).bg, markdown_palette(false).code_background);
  EXPECT_NE(row_text(wide, 0).find("║"), std::string::npos);
  // The last column holds the scrollbar, drawn either as its "║" track or as its "█" thumb.
  EXPECT_TRUE(row_text(wide, 0).ends_with("║") || row_text(wide, 0).ends_with("█"));

  tui::Buffer narrow(tui::Rect{0, 0, 23, 3});
  draw_outline(0, 0, narrow, narrow.area(), hs, false);
  EXPECT_EQ(row_text(narrow, 0).find("║"), std::string::npos);
  // With no scrollbar the selected row's background reaches the last column, 22.
  EXPECT_EQ(narrow.at(22, 0).bg, markdown_palette(false).code_background);

  tui::Buffer empty(tui::Rect{0, 0, 40, 2});
  draw_outline(0, 0, empty, empty.area(), {}, false);
  EXPECT_TRUE(row_text(empty, 0).starts_with(kEmptyOutline));
}

// Every expected string fits in 14 columns; when the full trail is wider, leading headings are
// replaced by "…", and a heading that still does not fit is cut with "…".
TEST(OutlineBreadcrumb, Candidates) {
  std::vector<HeadingMark> hs{{"Guide", 0, 1}, {"Setup", 5, 2}, {"Linux", 9, 3}};
  EXPECT_EQ(outline_breadcrumb({}, 3), std::nullopt);
  EXPECT_EQ(outline_breadcrumb(hs, 0), "Guide");
  EXPECT_EQ(outline_breadcrumb(hs, 6), "Guide › Setup");
  // "Guide › Setup › Linux" is 21 columns, more than the 14 available, so only the last heading is
  // kept after "…".
  EXPECT_EQ(outline_breadcrumb(hs, 9), "… › Linux");
  std::vector<HeadingMark> late{{"A", 4, 1}};
  // A line that comes before the first heading has no trail.
  EXPECT_EQ(outline_breadcrumb(late, 2), std::nullopt);
  std::vector<HeadingMark> wide{{"Alpha", 0, 1}, {"Bravo", 1, 2}, {"Installation guide", 2, 3}};
  EXPECT_EQ(outline_breadcrumb(wide, 2), "… › Installat…");
  std::vector<HeadingMark> single{{"A very long single heading", 0, 1}};
  EXPECT_EQ(outline_breadcrumb(single, 0), "A very long s…");
}

}  // namespace
}  // namespace nolva::panes::viewer
