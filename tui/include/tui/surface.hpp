// The frame surface: two cell buffers (the frame on screen and the one being
// drawn), compared cell by cell so that only changed cells reach the backend.
// Owns no bytes and no terminal; the backend turns cells into output.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace tui {

// An I/O failure of a backend, with the system's text.
struct IoError {
  std::string message;
  const std::string& describe() const { return message; }
};
template <class T = void>
using IoResult = std::expected<T, IoError>;

struct Size {
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

// One changed cell handed to the backend; `cell` points into the surface's
// current buffer and is valid during the call.
struct ChangedCell {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  const Cell* cell = nullptr;
};

enum class ClearKind : std::uint8_t { All, AfterCursor, BeforeCursor, CurrentLine, UntilNewLine };

// Where a surface's output goes.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual IoResult<> draw(std::span<const ChangedCell> cells) = 0;
  virtual IoResult<> hide_cursor() = 0;
  virtual IoResult<> show_cursor() = 0;
  virtual IoResult<> set_cursor(Position p) = 0;
  virtual IoResult<> clear(ClearKind kind) = 0;
  virtual IoResult<Size> size() = 0;
  virtual IoResult<> flush() = 0;
};

class Surface {
 public:
  // A full-screen surface at the backend's current size.
  static IoResult<Surface> full_screen(Backend& backend);
  Surface(Backend& backend, Rect area);

  // Draws one frame: follows a size change (both buffers resized, screen
  // cleared), runs `render` over the current buffer, hands the changed cells
  // row by row to the backend, places or hides the cursor, swaps, flushes.
  template <class Render>
  IoResult<> draw(Render&& render) {
    if (auto r = autoresize(); !r) return r;
    Frame frame{current()};
    render(frame);
    return finish(frame.cursor);
  }

  // The full clear: the whole screen, and the previous frame forgotten so
  // that the next frame writes every cell.
  IoResult<> clear();
  IoResult<> resize(Rect area);
  IoResult<> hide_cursor();
  IoResult<> show_cursor();
  IoResult<> set_cursor(Position p);

  Buffer& current() { return buffers_[current_]; }
  const Buffer& previous() const { return buffers_[1 - current_]; }
  Rect area() const { return area_; }
  bool cursor_hidden() const { return hidden_cursor_; }
  Backend& backend() { return *backend_; }

  // Fills `out` with the cells of `next` that differ from `prev` (same
  // area), row by row, skipping cells covered by a wide symbol.
  static void diff(const Buffer& prev, const Buffer& next, std::vector<ChangedCell>& out);

 private:
  IoResult<> autoresize();
  IoResult<> finish(std::optional<Position> cursor);

  Backend* backend_;
  Buffer buffers_[2];
  int current_ = 0;
  Rect area_{};
  bool hidden_cursor_ = false;
  std::vector<ChangedCell> changes_;  // reused every frame
};

}  // namespace tui
