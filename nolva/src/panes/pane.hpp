// The interface every right-pane view implements, and the result of its input
// operations. The application reaches views only through it; which view is
// shown and how views switch belong to the application.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "nolva_pty/input.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace nolva::panes {

enum class KeyOutcome : std::uint8_t { Handled = 0, Ignored = 1 };

// An error from a pane's input operation; it ends the screen loop.
struct PaneError {
  std::string message;
  const std::string& describe() const { return message; }
};

template <class T>
using PaneResult = std::expected<T, PaneError>;

inline constexpr std::string_view esc_hint_agent = "esc→agent";

// The defaults of `rows_text` and `paste`, for panes that forward to them.
inline std::optional<std::string> rows_text_none() { return std::nullopt; }
inline PaneResult<KeyOutcome> paste_ignored() { return KeyOutcome::Ignored; }

class Pane {
 public:
  virtual ~Pane() = default;

  virtual std::string title() const = 0;
  virtual void render(tui::Frame& frame, tui::Rect area) = 0;
  virtual bool tick() { return false; }
  virtual PaneResult<KeyOutcome> handle_key(const pty::KeyEvent& key) = 0;
  // Column and row are relative to the pane's inner area, clamped into it.
  virtual PaneResult<KeyOutcome> handle_mouse(const pty::MouseEvent& mouse) = 0;
  // Up, Down, PageUp or PageDown sent by the F1 hub without focusing the pane.
  virtual PaneResult<KeyOutcome> scroll_key(const pty::KeyEvent& key) = 0;
  virtual bool takes_typing() const { return false; }
  virtual std::string_view esc_hint() const { return esc_hint_agent; }
  virtual std::optional<std::string_view> footer() const { return std::nullopt; }
  // Relative to the pane's inner area.
  virtual std::optional<std::pair<std::uint16_t, std::uint16_t>> caret() const { return std::nullopt; }
  virtual PaneResult<void> set_area(tui::Rect) { return {}; }
  // The text of rows first..last (inclusive, relative to the inner area).
  virtual std::optional<std::string> rows_text(std::uint16_t /*first*/, std::uint16_t /*last*/) const {
    return rows_text_none();
  }
  virtual PaneResult<KeyOutcome> paste(std::string_view) { return paste_ignored(); }
};

}  // namespace nolva::panes
