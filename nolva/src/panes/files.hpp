// The files view in the least form the application core needs until the
// files view lands: its notices, its theme and watch marks, the unsaved
// text questions, which have no edit session to answer from, and what the
// service turn hands it (opened files, file changes, followed markdown) or
// takes from it (the ask request).
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.hpp"
#include "panes/pane.hpp"

namespace nolva::panes {

// A question for the ask view, about one file or about nothing in particular.
struct AskAbout {
  std::optional<std::filesystem::path> path;
  friend bool operator==(const AskAbout&, const AskAbout&) = default;
};

// The edited file: as the view names it and as it lies on disk.
struct EditSession {
  std::filesystem::path path;
  std::filesystem::path disk_path;
};

// The last save: the file as named and as written, and the bytes written.
struct LastSave {
  std::filesystem::path path;
  std::filesystem::path disk_path;
  std::string bytes;
};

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

  std::optional<EditSession> edit;
  std::optional<LastSave> last_save;
  std::optional<AskAbout> ask_request;
  std::optional<std::filesystem::path> follow_file;
  std::vector<std::filesystem::path> markdown_files;
  std::optional<std::filesystem::path> document;

  void mark_redraw() { redraw_pending_ = true; }

 private:
  std::filesystem::path root_;
  std::optional<std::string> notice_;
  Theme theme_ = Theme::Dark;
  bool watching_ = false;
  bool redraw_pending_ = false;
};

// Shows the file in the page; false when unsaved text keeps the view where it
// is (the least form never holds any).
bool open_document(ViewerPane& pane, std::filesystem::path path);
// A markdown file that changed: first in the markdown list, and followed.
void follow_changed_markdown(ViewerPane& pane, std::filesystem::path path);
// A changed file: 0 or 1 (redraw) when it is the edited file or the echo of
// the last save, 2 when it is not this view's file.
int on_file_changed(ViewerPane& pane, const std::filesystem::path& path);
// The edited file against the disk; true when the view must be redrawn.
bool reconcile_with_disk(ViewerPane& pane);

}  // namespace nolva::panes
