// The files view in the least form the application core needs until the
// files view lands: its notices, its theme and watch marks, and the unsaved
// text questions, which have no edit session to answer from.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "config/settings.hpp"
#include "panes/pane.hpp"

namespace nolva::panes {

class ViewerPane final : public Pane {
 public:
  ViewerPane() = default;
  explicit ViewerPane(std::filesystem::path root) : root_(std::move(root)) {}

  std::string title() const override { return "files"; }
  void render(tui::Frame&, tui::Rect) override { redraw_pending_ = false; }
  bool tick() override { return std::exchange(redraw_pending_, false); }
  PaneResult<KeyOutcome> handle_key(const pty::KeyEvent&) override { return KeyOutcome::Ignored; }
  PaneResult<KeyOutcome> handle_mouse(const pty::MouseEvent&) override { return KeyOutcome::Ignored; }
  PaneResult<KeyOutcome> scroll_key(const pty::KeyEvent&) override { return KeyOutcome::Ignored; }

  void set_watching(bool on) { redraw_pending_ |= std::exchange(watching_, on) != on; }
  void set_theme(Theme theme) { redraw_pending_ |= std::exchange(theme_, theme) != theme; }
  Theme theme() const { return theme_; }

  // The notice shown in the right pane's title; cleared by any input.
  const std::optional<std::string>& notice() const { return notice_; }
  void clear_notices() { notice_.reset(); }
  // Ages the edit session's two-key confirmation (no edit session here).
  void age_confirmation() {}

  std::optional<std::filesystem::path> unsaved_path() const { return std::nullopt; }
  std::optional<std::string> unsaved_file_name() const { return std::nullopt; }
  std::optional<std::string> quit_warning() const { return std::nullopt; }
  void keep_unsaved_on_quit() {}
  // Writes a recovery copy that is due (none without an edit session).
  void keep_due_recovery_copy() {}
  void open_file_list() {}

 private:
  std::filesystem::path root_;
  std::optional<std::string> notice_;
  Theme theme_ = Theme::Dark;
  bool watching_ = false;
  bool redraw_pending_ = false;
};

}  // namespace nolva::panes
