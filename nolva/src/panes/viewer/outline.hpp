// Landmarks of the document on show: markdown headings, Rust items and
// Python definitions with their source lines; the outline mode's rows and
// the breadcrumb of enclosing headings. Scrolling and keys are the files view's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panes/viewer/markdown.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer {

struct OutlineEntry {
  std::uint64_t line = 0;  // 0-based source line where it begins
  std::uint8_t depth = 1;  // heading level, or nesting of a definition
  std::string text;        // never empty
  friend bool operator==(const OutlineEntry&, const OutlineEntry&) = default;
};

enum class DocLanguage : std::uint8_t { Rs, Py };

// The outline of `text` as the file at `path`: headings of a markdown file,
// items of a Rust file, definitions of a Python file, else nothing.
std::vector<OutlineEntry> build_outline(std::string_view text, const std::filesystem::path& path);

// Rust for "rs", Python for "py" and "pyi" (any ASCII case), else none.
std::optional<DocLanguage> language_of_path(const std::filesystem::path& path);

// The leading identifier (underscore, letters, digits) and what follows it
// with its leading white space removed.
std::pair<std::string_view, std::string_view> split_identifier(std::string_view text);

// The text up to its first character in `stops`, trailing white space removed.
std::string signature_until(std::string_view text, std::string_view stops);

// The leading white space (in bytes, tabs expanded) and the trimmed text.
std::pair<std::size_t, std::string> indent_and_text(std::string_view line);

// One row of the outline mode, cut to `width`; the selected row is a
// full-width bar, reversed under NO_COLOR (`no_color`).
tui::Line outline_row(const HeadingMark& heading, bool selected, std::size_t width, bool light,
                      bool no_color = false);

// The rows of the outline mode for a view of `height` rows from `top`, and
// whether a scrollbar takes the last of `width` columns.
struct OutlineView {
  std::vector<tui::Line> lines;
  std::size_t text_width = 0;
  bool scrollbar = false;
};
OutlineView outline_view(const std::vector<HeadingMark>& headings, std::size_t top, std::size_t selected,
                         std::size_t width, std::size_t height, bool light, bool no_color = false);

inline constexpr std::string_view kEmptyOutline = "Nothing to list in this document.";

// Draws the outline mode into `area`: the rows from `top` (the list cursor's,
// after it was fitted to the headings and the area's height) with `selected`
// as a bar, and a scrollbar when they do not all fit.
void draw_outline(std::size_t top, std::size_t selected, tui::Buffer& buf, tui::Rect area,
                  const std::vector<HeadingMark>& headings, bool light, bool no_color = false);

// The chain of headings enclosing `page_row`, narrower than 15 columns.
std::optional<std::string> outline_breadcrumb(const std::vector<HeadingMark>& headings, std::uint64_t page_row);

}  // namespace nolva::panes::viewer
