// The ask view in the least form the application core needs until the
// second agent lands: notices the core adds, the context it sets, its
// theme. Asks nothing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.hpp"
#include "panes/pane.hpp"

namespace nolva::panes {

// What the user is looking at, sent before the next question.
struct AskContext {
  std::string label;
  std::filesystem::path path;
  friend bool operator==(const AskContext&, const AskContext&) = default;
};

class AskPane final : public Pane {
 public:
  AskPane() = default;
  AskPane(std::filesystem::path dir, std::string host) : dir_(std::move(dir)), host_(std::move(host)) {}

  std::string title() const override { return "ask"; }
  void render(tui::Frame& frame, tui::Rect area) override;
  // Takes the redraw mark.
  bool tick() override { return std::exchange(redraw_, false); }
  PaneResult<KeyOutcome> handle_key(const pty::KeyEvent&) override { return KeyOutcome::Ignored; }
  PaneResult<KeyOutcome> handle_mouse(const pty::MouseEvent&) override { return KeyOutcome::Ignored; }
  PaneResult<KeyOutcome> scroll_key(const pty::KeyEvent&) override { return KeyOutcome::Ignored; }

  // Appends a notice; the same text as the last one counts up instead.
  void add_notice(std::string text);
  void set_context(std::optional<AskContext> context);
  void set_theme(Theme theme);

  struct Notice {
    std::string text;
    std::size_t count = 1;
  };
  const std::vector<Notice>& notices() const { return notices_; }

 private:
  std::filesystem::path dir_;
  std::string host_;
  std::vector<Notice> notices_;
  std::optional<AskContext> context_;
  Theme theme_ = Theme::Dark;
  bool redraw_ = false;
};

}  // namespace nolva::panes
