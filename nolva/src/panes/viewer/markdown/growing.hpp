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
// ones render_markdown gives for the body and the tail together, but for
// one kind of cut: a single block longer than kLongBlockBytes (one long
// paragraph, one code block, a list of many items) is cut at one of its
// lines, its rows so far kept and the rest read as the same block going
// on. Across such a cut a paragraph starts a new row, and what only later
// text could restyle (an emphasis or code span open over the cut, a
// setext underline) is read as if the block had ended there.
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
enum class EventKind : std::uint8_t;
}  // namespace markdown

// The most bytes of one unsettled block that are parsed again on every
// render: past it the block is cut at one of its lines.
inline constexpr std::size_t kLongBlockBytes = 8 << 10;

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
  // The most of one block parsed again on every render (kLongBlockBytes).
  void set_long_block_bytes(std::size_t bytes) { long_block_bytes_ = bytes; }

 private:
  struct Pass;
  Pass render_open(std::string_view doc, std::uint64_t body_lines) const;
  bool cut_long_block(std::string_view doc, std::size_t grown, std::size_t from, const Pass& pass);

  std::string body_;
  std::size_t width_ = 0;
  bool light_ = false;
  std::size_t settled_ = 0;
  StyledRows settled_rows_;
  // Rows of settled_rows_ in the last render: all of them, or none when the
  // document was rendered whole.
  std::size_t settled_shown_ = 0;
  std::vector<tui::Line> open_rows_;
  // The block the settled rows end in goes on past them (a long block was
  // cut): no blank row separates it, and `carry_` (its fence line, for a
  // fenced code block) is read before the unsettled rest.
  bool continues_ = false;
  std::string carry_;
  std::size_t long_block_bytes_ = kLongBlockBytes;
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

// Follows the events of one parse for the latest top-level block that
// begins before line `before_line`: its kind and first line, and the lines
// of the fenced code blocks within it, which a cut may not fall inside.
class LatestBlock {
 public:
  explicit LatestBlock(std::uint64_t before_line = std::uint64_t(-1)) : before_line_(before_line) {}
  // Takes one event; `top` when it begins a top-level block.
  void take(const markdown::Event& e, bool top);

  bool any = false;
  markdown::EventKind kind{};
  bool fenced = false;
  bool has_number = false;
  std::uint64_t line = 0;
  std::uint64_t code_lines = 0;  // a fenced code block's lines inside its fences
  struct Fence {
    std::uint64_t line = 0;
    std::uint64_t code_lines = 0;
  };
  std::vector<Fence> fences;  // within it

 private:
  std::uint64_t before_line_;
  bool past_ = false;  // a later block has begun
};

// Where a growing text's latest top-level block, too long to parse again on
// every change, may be cut: at the start of its latest whole line within
// the first `grown` bytes that is read alone (after the fence line, in a
// fenced code block) as the same kind of block, that lies inside none of
// the fenced code blocks within it and, in a fenced code block itself, is
// neither its first line of code nor its closing fence. The
// cut's first byte and what the rest must be read after: the block's fence
// line for a fenced code block, nothing for any other. None when no line
// within the last few qualifies.
struct LongBlockCut {
  std::size_t byte = 0;
  std::string carry;
};
std::optional<LongBlockCut> long_block_cut(std::string_view text, std::size_t grown, const LatestBlock& block);

// Whether a text may define a link reference or a footnote: a line opens,
// past quote and list markers, with "[" and a "]:" follows within the reach
// of a label. A text without one defines neither.
bool may_define_references(std::string_view text);

}  // namespace nolva::panes::viewer
