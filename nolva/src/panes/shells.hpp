// A workspace's shells in the least form the application core needs until
// the shells view lands: slots that start their program when first drawn,
// the active one shown and typed into, opened, cycled and closed by the hub.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panes/pane.hpp"
#include "term/terminal.hpp"

namespace nolva::panes {

struct ShellSlot {
  std::uint64_t id = 0;
  std::unique_ptr<term::Terminal> terminal;  // none until first drawn
  std::optional<std::string> failure;        // why the program did not start
  std::string label;                         // the program's name
  tui::Rect last_area{};
  bool running() const { return terminal && !terminal->exit; }
};

class Shells final : public Pane {
 public:
  Shells() = default;
  Shells(std::filesystem::path dir, std::optional<std::string> shell_override)
      : dir_(std::move(dir)), override_(std::move(shell_override)) {}

  std::string title() const override;
  void render(tui::Frame& frame, tui::Rect area) override;
  bool tick() override;
  PaneResult<KeyOutcome> handle_key(const pty::KeyEvent& key) override;
  PaneResult<KeyOutcome> handle_mouse(const pty::MouseEvent& mouse) override;
  PaneResult<KeyOutcome> scroll_key(const pty::KeyEvent& key) override;
  bool takes_typing() const override;
  std::string_view esc_hint() const override { return takes_typing() ? "f4→agent" : esc_hint_agent; }
  std::optional<std::string_view> footer() const override { return std::nullopt; }
  std::optional<std::pair<std::uint16_t, std::uint16_t>> caret() const override;
  PaneResult<void> set_area(tui::Rect area) override;
  std::optional<std::string> rows_text(std::uint16_t first, std::uint16_t last) const override;
  PaneResult<KeyOutcome> paste(std::string_view text) override;

  std::uint64_t open_shell();
  bool close_shell(std::uint64_t id);
  // Moves the active shell by `step` in the list, wrapping around.
  void step_active(int step);
  std::optional<std::uint64_t> active_id() const { return active_; }
  bool empty() const { return shells_.empty(); }
  bool any_running() const;
  // Why input to a shell was last refused, taken for the App's notice.
  std::optional<std::string> take_input_refusal();
  // The active shell holds a terminal.
  bool active_started() const;
  const std::vector<ShellSlot>& shells() const { return shells_; }

 private:
  ShellSlot* active_slot();
  const ShellSlot* active_slot() const;
  void start(ShellSlot& slot, tui::Rect area);

  std::filesystem::path dir_;
  std::optional<std::string> override_;
  std::vector<ShellSlot> shells_;
  std::optional<std::uint64_t> active_;
};

// The shell program: the override, else $SHELL when it names a program,
// else bash, else sh.
std::string shell_program(const std::optional<std::string>& shell_override);

}  // namespace nolva::panes
