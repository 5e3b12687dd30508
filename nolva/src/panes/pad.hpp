// The scratch pad in the least form the application core needs until the
// pad lands: its theme and the unsaved-edit questions, with no text to save.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "config/settings.hpp"
#include "panes/pane.hpp"
#include "sync/clock.hpp"

namespace nolva::panes {

class PadPane final : public Pane {
 public:
  PadPane() = default;
  PadPane(std::filesystem::path dir, Theme theme) : dir_(std::move(dir)), theme_(theme) {}

  std::string title() const override { return "pad"; }
  void render(tui::Frame&, tui::Rect) override {}
  PaneResult<KeyOutcome> handle_key(const pty::KeyEvent&) override { return KeyOutcome::Ignored; }
  PaneResult<KeyOutcome> handle_mouse(const pty::MouseEvent&) override { return KeyOutcome::Ignored; }
  PaneResult<KeyOutcome> scroll_key(const pty::KeyEvent&) override { return KeyOutcome::Ignored; }

  void set_theme(Theme theme) { theme_ = theme; }
  // The instant of the last unsaved edit; none when nothing is unsaved.
  std::optional<sync::Instant> unsaved_since() const { return std::nullopt; }
  bool has_unsaved_edits() const { return unsaved_since().has_value(); }
  // Saves now; true when anything shown changed.
  bool save() { return false; }

 private:
  std::filesystem::path dir_;
  Theme theme_ = Theme::Dark;
};

}  // namespace nolva::panes
