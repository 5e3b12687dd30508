// A markdown document that grows at its end, such as an answer arriving a
// few words at a time, rendered so that each render costs about the size of
// its unsettled end rather than the whole document's.
//
// The document is a body, which only grows, followed by a tail that may
// change freely. A top-level block of the body is settled once a later
// top-level block has begun on a whole line of the body: no text added after
// that line can change how the blocks before it are read, so their rows are
// kept and only what follows is parsed again. Link reference and footnote
// definitions are read across the whole document, so a document whose
// unsettled end may hold one is rendered whole. Either way the rows are the
// ones render_markdown gives for the body and the tail together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/styled_rows.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer {

namespace markdown {
struct Event;
}

class GrowingMarkdown {
 public:
  // Starts again with `body`, for `width` columns in the light or the dark
  // palette; nothing is rendered until render().
  void reset(std::string body, std::size_t width, bool light);
  // Adds to the end of the body.
  void append(std::string_view more);
  // Renders the body followed by `tail`.
  void render(std::string_view tail);

  // The rows of the last render.
  std::size_t size() const { return settled_shown_ + open_rows_.size(); }
  tui::Line row(std::size_t i) const;
  std::vector<tui::Line> rows() const;

  const std::string& body() const { return body_; }
  std::size_t width() const { return width_; }
  bool light() const { return light_; }
  // Bytes at the start of the body whose rows are kept between renders.
  std::size_t settled_bytes() const { return settled_; }

 private:
  std::string body_;
  std::size_t width_ = 0;
  bool light_ = false;
  std::size_t settled_ = 0;
  StyledRows settled_rows_;
  // Rows of settled_rows_ in the last render: all of them, or none when the
  // document was rendered whole.
  std::size_t settled_shown_ = 0;
  std::vector<tui::Line> open_rows_;
};

// Follows the events of one parse: whether each begins a top-level block.
class TopLevelBlocks {
 public:
  bool begins(const markdown::Event& e);

 private:
  std::size_t depth_ = 0;
};

// The latest place a growing text may be cut, given the source lines
// `starts` where its top-level blocks begin, in order: before the latest
// block after the first whose line ends within the first `grown` bytes (the
// bytes after may still change) and that the parser reads there as it would
// at a document's start. The block's index in `starts` and its first byte.
struct BlockCut {
  std::size_t block = 0;
  std::size_t byte = 0;
};
std::optional<BlockCut> latest_block_cut(std::string_view text, std::size_t grown,
                                         std::span<const std::uint64_t> starts);

// Whether a text may define a link reference or a footnote: a line opens,
// past quote and list markers, with "[" and a "]:" follows within the reach
// of a label. A text without one defines neither.
bool may_define_references(std::string_view text);

}  // namespace nolva::panes::viewer
