// The scratch pad view: the workspace's note edited with the program's
// editor and highlighted as markdown, or shown rendered and only scrolled.
// Saves itself two seconds after the last edit and on Ctrl+S; the record and
// the file are panes/pad/store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.hpp"
#include "editor/editor.hpp"
#include "panes/pad/store.hpp"
#include "panes/pane.hpp"
#include "sync/clock.hpp"

namespace nolva::panes {

class PadPane final : public Pane {
 public:
  PadPane() : PadPane({}, std::nullopt, Theme::Dark) {}
  // The pad of `dir` kept in `file`; none keeps nothing.
  PadPane(std::filesystem::path dir, std::optional<std::filesystem::path> file, Theme theme,
          const sync::Clock& clock = sync::SteadyClock::instance());
  // Workspaces live in a vector, which copies what may throw on a move; the
  // editor's undo deque only allocates when moved.
  PadPane(PadPane&&) noexcept = default;
  PadPane& operator=(PadPane&&) noexcept = default;

  std::string title() const override { return rendered_ ? "pad · rendered" : "pad"; }
  void render(tui::Frame& frame, tui::Rect area) override;
  bool tick() override;
  PaneResult<KeyOutcome> handle_key(const pty::KeyEvent& key) override;
  PaneResult<KeyOutcome> handle_mouse(const pty::MouseEvent& mouse) override;
  PaneResult<KeyOutcome> scroll_key(const pty::KeyEvent& key) override;
  bool takes_typing() const override { return !rendered_; }
  std::optional<std::string_view> footer() const override {
    return rendered_ ? std::string_view("t→editing") : std::string_view("alt+t→rendered");
  }
  std::optional<std::pair<std::uint16_t, std::uint16_t>> caret() const override { return caret_; }
  PaneResult<KeyOutcome> paste(std::string_view text) override;

  void set_theme(Theme theme) { light_ = theme == Theme::Light; }
  // The instant of the last unsaved edit; none when nothing is unsaved.
  std::optional<sync::Instant> unsaved_since() const { return store_.unsaved_since; }
  bool has_unsaved_edits() const { return unsaved_since().has_value(); }
  // Saves now; true when the notice shown changed.
  bool save() { return pad::save_pad(store_, clock_->now()); }
  // For a pad that goes away (quit, its workspace closed): saves what is
  // unsaved and, when that fails, keeps the text as a recovery copy.
  void keep_before_closing();
  // What the quit confirmation says of this pad; none when nothing is lost.
  std::optional<std::string> quit_warning() const { return pad::pad_quit_warning(store_); }
  std::optional<disk::KeptNote> kept_note() const { return pad::pad_kept_note(store_); }

  const pad::PadStore& store() const { return store_; }
  bool rendered() const { return rendered_; }
  const ScrollState& view_scroll() const { return view_.view_scroll; }
  std::uint16_t notice_rows() const { return notice_rows_; }

 private:
  void load();
  void note_text_edit();
  std::vector<std::string> notices() const;

  std::filesystem::path dir_;
  const sync::Clock* clock_;
  editor::EditView view_;
  bool restore_scroll_ = false;
  std::uint64_t restore_top_ = 0;
  std::uint64_t restore_last_top_ = 0;
  pad::PadStore store_;
  std::optional<std::vector<tui::Line>> rendering_;
  std::uint16_t rendering_width_ = 0;
  std::uint64_t rendering_version_ = 0;
  bool rendering_light_ = false;
  tui::Rect area_;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> caret_;
  std::uint16_t notice_rows_ = 0;
  bool light_ = false;
  bool rendered_ = false;
  bool refused_ = false;
};

// The pad of the workspace `dir`, kept in the profile folder when there is
// one; nothing is read until it is first used.
PadPane new_pad_pane(std::filesystem::path dir, Theme theme, const sync::Clock& clock = sync::SteadyClock::instance());

}  // namespace nolva::panes
