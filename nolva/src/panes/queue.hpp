// The queue view in the least form the application core needs until the
// queue lands: the agents as delivery targets, the two smallest pane
// operations, and no items. Delivers nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/claude_link.hpp"
#include "panes/pane.hpp"

namespace nolva::panes {

// One agent as the queue sees it.
struct QueueTarget {
  std::string label;
  std::uint64_t agent_id = 0;
  bool user_typing = false;
  bool can_receive = false;
  app::AgentState state = app::AgentState::Unknown;
  friend bool operator==(const QueueTarget&, const QueueTarget&) = default;
};

class QueuePane final : public Pane {
 public:
  QueuePane() = default;
  QueuePane(std::filesystem::path root, std::string host) : root_(std::move(root)), host_(std::move(host)) {}

  std::string title() const override { return "queue"; }
  void render(tui::Frame&, tui::Rect) override {}
  PaneResult<KeyOutcome> handle_key(const pty::KeyEvent&) override { return KeyOutcome::Ignored; }
  PaneResult<KeyOutcome> handle_mouse(const pty::MouseEvent&) override { return KeyOutcome::Ignored; }
  PaneResult<KeyOutcome> scroll_key(const pty::KeyEvent&) override { return KeyOutcome::Ignored; }
  bool takes_typing() const override { return editor_open_; }
  std::string_view esc_hint() const override { return editor_open_ ? "esc→list" : esc_hint_agent; }

  // Replaces the targets and the current agent; true when anything changed.
  bool set_targets(std::vector<QueueTarget> targets, std::uint64_t current);
  const std::vector<QueueTarget>& targets() const { return targets_; }
  void cancel_confirmation() {}
  // Marks undeliverable items and runs the first ready item's countdown;
  // whether anything changed. Nothing is queued yet, so nothing changes.
  bool tick() { return false; }
  // Seconds until the next typed delivery; none while nothing counts down.
  std::optional<std::uint64_t> seconds_to_next_send() const { return std::nullopt; }
  // The countdown the view shows; true when it changed.
  bool set_countdown(std::optional<std::uint64_t> seconds) {
    if (seconds == countdown_) return false;
    countdown_ = seconds;
    return true;
  }
  // The text shown on the target agent's pane while a delivery counts down.
  std::optional<std::pair<std::uint64_t, std::string>> next_delivery_text() const { return std::nullopt; }
  std::optional<std::string> queue_summary() const { return std::nullopt; }

 private:
  std::filesystem::path root_;
  std::string host_;
  std::vector<QueueTarget> targets_;
  std::uint64_t current_ = 0;
  bool editor_open_ = false;
  std::optional<std::uint64_t> countdown_;
};

}  // namespace nolva::panes
