// The doc-comment view: Rust doc comments and Python docstrings as
// documentation blocks between stretches of code.
#include "panes/viewer/docs.hpp"

#include <gtest/gtest.h>

namespace nolva::panes::viewer {
namespace {

// Only the line range is set, and the text stays empty, as for a stretch of code. The ends are
// exclusive: an empty file gives 0 to 1, and "fn a() {}\n" gives 0 to 2, with the empty line after
// the newline counted.
DocBlock code(std::uint64_t start, std::uint64_t end) {
  DocBlock b;
  b.start_line = start;
  b.end_line = end;
  return b;
}

// Arguments follow DocBlock's field order. The tests show the first two lines as inclusive (a
// three-line run gives 0 and 2) and the last two as exclusive (0 and 3).
DocBlock doc(std::string text, std::uint64_t indent, std::uint64_t first, std::uint64_t last, std::uint64_t start,
             std::uint64_t end) {
  return DocBlock{std::move(text), indent, first, last, start, end};
}

using Blocks = std::vector<DocBlock>;

// The documentation texts of a file, in order.
std::vector<std::string> doc_texts(std::string_view src, const char* path) {
  std::vector<std::string> out;
  for (const auto& b : build_docs_view(src, path))
    if (b.text) out.push_back(*b.text);
  return out;
}

// Each line falls in exactly one block, and a .txt path yields no doc blocks even for /// lines.
TEST(DocsView, CoversEveryLine) {
  EXPECT_EQ(build_docs_view("", "a.rs"), (Blocks{code(0, 1)}));
  EXPECT_EQ(build_docs_view("fn a() {}\n", "a.rs"), (Blocks{code(0, 2)}));
  EXPECT_EQ(build_docs_view("/// x\nfn a() {}", "notes.txt"), (Blocks{code(0, 2)}));
  EXPECT_EQ(build_docs_view("use x;\n/// Doc.\nfn a() {}", "a.rs"),
            (Blocks{code(0, 1), doc("Doc.", 0, 1, 1, 1, 2), code(2, 3)}));
}

// "////" is not a doc line, and a bare "///" gives empty text. The run indented by 4 ends at the
// unindented "/// d", and the final empty line forms a third, code block. Spaces shared by every
// line after the slashes are removed.
TEST(DocsView, RustLineComments) {
  EXPECT_EQ(doc_texts("//// not doc\n///\n", "a.rs"), (std::vector<std::string>{""}));
  auto blocks = build_docs_view("    /// a\n    /// b\n    /// c\n/// d\n", "a.rs");
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], doc("a\nb\nc", 4, 0, 2, 0, 3));
  EXPECT_EQ(blocks[1], doc("d", 0, 3, 3, 3, 4));
  EXPECT_EQ(doc_texts("/// outer\n//! inner\n", "a.rs"), (std::vector<std::string>{"outer", "inner"}));
  EXPECT_EQ(doc_texts("///   indented\n///   more\n", "a.rs"), (std::vector<std::string>{"indented\nmore"}));
}

TEST(DocsView, RustBlockComments) {
  struct {
    const char* src;
    std::vector<std::string> want;
  } cases[] = {
      {"/**/\n", {}},
      {"/** Title */\n", {"Title"}},
      {"/** Title */ fn x() {}\n", {}},
      {"/** Title */ // note\n", {"Title"}},
      {"/**\n * One\n * Two\n */\n", {"One\nTwo"}},
      {"/**\n * One\n   Two\n */\n", {"* One\n  Two"}},
      {"/*!\n  Crate\n*/\n", {"Crate"}},
      {"/** never closed\nfn a() {}\n/// later\n", {"later"}},
  };
  for (const auto& c : cases) EXPECT_EQ(doc_texts(c.src, "a.rs"), c.want) << c.src;
}

// A docstring counts only as the first statement of a module, class or def, after a signature that
// may span lines, and only when it is indented deeper. Prefixes r and BR are accepted; three
// letters are not. Doctest lines are put in a fence unless one is already there. A doctest
// indented under text stays an indented block after a blank line.
TEST(DocsView, PythonDocstrings) {
  struct {
    const char* src;
    std::vector<std::string> want;
  } cases[] = {
      {"# comment\n\"\"\"Module doc.\"\"\"\n", {"Module doc."}},
      {"import os\n\"\"\"Not a doc.\"\"\"\n", {}},
      {"def f(a,\n      b):\n    '''Two-line signature.'''\n", {"Two-line signature."}},
      {"def f():\n'''Too shallow.'''\n", {}},
      {"class A:\n    r'''Raw.'''\n    def m(self):\n        BR\"Bytes.\"\n", {"Raw.", "Bytes."}},
      {"def f():\n    bru'''three letters'''\n", {}},
      {"def f():\n    \"\"\"Summary.\n\n    Details here.\n    \"\"\"\n", {"Summary.\n\nDetails here."}},
      {"def f():\n    '''\n    >>> f(1)\n    2\n    '''\n", {"```\n>>> f(1)\n2\n```"}},
      {"def f():\n    '''\n    ```\n    >>> f(1)\n    ```\n    '''\n", {"```\n>>> f(1)\n```"}},
      {"def f():\n    '''\n    Text.\n        >>> f(1)\n    '''\n", {"Text.\n\n    >>> f(1)"}},
      {"def f():\n    '''unclosed\n", {}},
      {"class A:\n    def one(self): return 1\ndef g():\n    '''After a one-line method.'''\n",
       {"After a one-line method."}},
  };
  for (const auto& c : cases) EXPECT_EQ(doc_texts(c.src, "m.py"), c.want) << c.src;
}

// Blank lines are skipped and counting begins at the index given by the second argument. The third
// argument caps the result and is returned when no line lowers it, as in 4 to 5 past the end.
// Example: from index 1 the indents are 4 and 2, giving 2, while a cap of 1 gives 1.
TEST(DocsView, CommonIndent) {
  std::vector<std::string> lines{"x", "    a", "", "  b"};
  EXPECT_EQ(common_indent(lines, 1, 8), 2u);
  EXPECT_EQ(common_indent(lines, 1, 1), 1u);
  EXPECT_EQ(common_indent(lines, 4, 5), 5u);
}

}  // namespace
}  // namespace nolva::panes::viewer
