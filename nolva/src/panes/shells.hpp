// A workspace's shells: slots that start their program when first drawn (or
// on Enter after it ended), the active one shown, typed into and scrolled,
// opened, cycled and closed by the hub, and the hand-off of a command line to
// a shell that sits at its prompt.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "panes/pane.hpp"
#include "paths.hpp"
#include "term/terminal.hpp"

namespace nolva::panes {

// One program to try for a shell and its arguments.
struct ShellCandidate {
  std::string program;  // as given
  std::vector<std::string> args;
  friend bool operator==(const ShellCandidate&, const ShellCandidate&) = default;
};

struct ShellNotStarted {};
struct ShellSpawned {
  std::unique_ptr<term::Terminal> terminal;
  std::string label;
};
struct ShellStartFailed {
  std::vector<std::string> tried;  // the candidates' programs as given
  std::string error;               // why the last one did not start
  bool folder_missing = false;     // the workspace folder is gone: no program would start
};
using ShellState = std::variant<ShellNotStarted, ShellSpawned, ShellStartFailed>;

struct ShellSlot {
  ShellState state;
  std::filesystem::path dir;
  std::vector<ShellCandidate> candidates;
  tui::Rect last_area{};
  std::uint64_t id = 0;

  const ShellSpawned* spawned() const { return std::get_if<ShellSpawned>(&state); }
  ShellSpawned* spawned() { return std::get_if<ShellSpawned>(&state); }
  // Its program was started and its exit status is not known yet.
  bool running() const {
    const ShellSpawned* s = spawned();
    return s && !s->terminal->exit;
  }
};

// What `send_to_shell` made of a command line.
enum class ShellSend : std::uint8_t {
  Pasted = 0,    // it stands on the shell's command line, not run
  NotReady = 1,  // the shell has not started or is not at its prompt yet
  Refused = 2,   // no such shell, or it ended or would not start
};

class Shells final : public Pane {
 public:
  Shells() = default;
  // `shell_program` is NOLVA_SHELL as read when the workspace was made.
  Shells(std::filesystem::path dir, std::optional<std::string> shell_program)
      : dir_(std::move(dir)), shell_program_(std::move(shell_program)) {}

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

  // Appends a shell that starts when first drawn and makes it active.
  std::uint64_t open_shell();
  // Removes the shell, ending its program; false when there is no such id.
  bool close_shell(std::uint64_t id);
  // Pastes `text` into the shell's command line when it sits at its prompt
  // (bracketed paste on); no Enter is added.
  ShellSend send_to_shell(std::uint64_t id, std::string_view text);
  // Moves the active shell by `step` in the list, wrapping around.
  void step_active(int step);
  std::optional<std::uint64_t> active_id() const { return active_; }
  bool empty() const { return shells_.empty(); }
  bool any_running() const;
  std::size_t running_count() const;
  // Why input to a shell was last refused, taken for the App's notice.
  std::optional<std::string> take_input_refusal();
  // The active shell has started a program (running or ended since).
  bool active_started() const;
  const std::vector<ShellSlot>& shells() const { return shells_; }

 private:
  ShellSlot* find(std::uint64_t id);
  ShellSlot* active_slot();
  const ShellSlot* active_slot() const;

  std::filesystem::path dir_;
  std::optional<std::string> shell_program_;
  std::vector<ShellSlot> shells_;
  std::optional<std::uint64_t> active_;
};

// Takes the next id from `counter`; the counter's maximum is never handed
// out: reaching it ends the program.
std::uint64_t take_shell_id(std::atomic<std::uint64_t>& counter);

// The file stem of a program's path (lossy), or the whole path when it has
// none.
std::string shell_label(const std::filesystem::path& program);
// A program to try: PowerShell gets -NoLogo.
ShellCandidate shell_candidate(std::string program);
// The programs tried when NOLVA_SHELL is not set. Windows: PowerShell 7,
// Windows PowerShell, cmd. POSIX: $SHELL when it names a program this
// system finds, then bash, then sh.
std::vector<std::string> default_shell_programs(const std::optional<std::string>& shell_env,
                                                PathStyle style = kNativePathStyle);
// The well-known full path of a shell by its lower-case label, from the
// variables `env` gives (SystemRoot, ProgramFiles); none for other labels.
std::optional<std::filesystem::path> preferred_shell_path(
    std::string_view label, const std::function<std::optional<std::string>(std::string_view)>& env);
// A fresh slot: NOLVA_SHELL alone when set, else the default programs.
ShellSlot new_shell_slot(const std::filesystem::path& dir, const std::optional<std::string>& shell_program,
                         std::uint64_t id);
// Tries each candidate in order at the area's size (each side at least 1);
// the first that starts wins, else the failure lists them all.
ShellState start_shell(const ShellSlot& slot, tui::Rect area);

// Draws one shell into `area`, starting it there when it has not started.
void render_shell(ShellSlot& slot, tui::Rect area, tui::Buffer& buffer);

}  // namespace nolva::panes
