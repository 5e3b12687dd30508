// The doc-comment view: a Rust or Python source read as alternating
// stretches of documentation (as markdown) and code, covering every line.
// Rendering the stretches belongs to the files view's page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nolva::panes::viewer {

struct DocBlock {
  std::optional<std::string> text;  // markdown; none for a stretch of code
  std::uint64_t indent = 0;
  std::uint64_t first_text_line = 0;
  std::uint64_t last_text_line = 0;
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;  // exclusive
  friend bool operator==(const DocBlock&, const DocBlock&) = default;
};

// Never empty; blocks in order, each starting where the one before ended,
// the last ending at the line count (line feeds + 1).
std::vector<DocBlock> build_docs_view(std::string_view text, const std::filesystem::path& path);

// The raw lines of one comment or docstring as a documentation block.
DocBlock tidy_doc_block(std::uint64_t start, std::uint64_t end, std::uint64_t indent,
                        std::vector<std::string> raw, bool docstring);

// The fewest leading spaces among the non-blank lines from `first` on,
// never more than `bound`.
std::size_t common_indent(const std::vector<std::string>& lines, std::size_t first, std::size_t bound);

}  // namespace nolva::panes::viewer
