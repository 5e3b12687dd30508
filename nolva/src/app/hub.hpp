// The F1 command hub: its commands and what each does, the confirmations by
// repetition, the hub and key-reference tables and their pop-up. The keys
// that reach the hub are routed by the screen loop.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "app/error.hpp"
#include "nolva_pty/input.hpp"
#include "text/scroll.hpp"
#include "tui/buffer.hpp"
#include "tui/text.hpp"

namespace nolva::app {

// A hub command; a value below 27 is a navigation key (its KeyCode) for the
// shown pane's scroll_key.
enum class HubCommand : std::uint8_t {
  ShowHub = 27,
  QuitProgram = 28,
  ShowGit = 29,
  ShowFiles = 30,
  BrowseFiles = 31,
  ShowShell = 32,
  NewShell = 33,
  PreviousShell = 34,
  NextShell = 35,
  CloseShell = 36,
  ShowQueue = 37,
  ShowPad = 38,
  FocusAgent = 39,
  FocusRight = 40,
  NextAgent = 41,
  AnotherAgent = 42,
  ToggleRightPane = 44,
  CycleLayout = 45,
  ToggleDiagnostics = 46,
  ShowAsk = 47,
  SelectRows = 48,
  ToggleTheme = 49,
  VerbatimNext = 50,
};

constexpr HubCommand scroll_command(pty::KeyCode code) { return HubCommand(std::uint8_t(code)); }
constexpr bool is_scroll_command(HubCommand c) { return std::uint8_t(c) < 27; }

enum class TurnOutcome : std::uint8_t { Redraw, Quit };

struct HubRow {
  std::string_view key;
  std::string_view text;
};

extern const std::array<HubRow, 21> kHubTable;
extern const std::array<HubRow, 65> kKeyReference;

inline constexpr std::string_view kHubTitle = " F1 commands · choose a key · Esc dismiss · ? full help ";
inline constexpr std::string_view kReferenceTitle = " F1 key reference · F1 commands · Esc dismiss ";
inline constexpr std::string_view kSessionPaneRefusal =
    "that pane is the session — its exit is nolva's. F1, Q is the way out.";

// The command a key chooses while the hub is open (letters in either case,
// Left, Right, PageUp, PageDown); none for any other key.
std::optional<HubCommand> hub_key_command(const pty::KeyEvent& key);

std::expected<TurnOutcome, AppError> run_hub_command(App& app, HubCommand command, bool confirm);

// Some agent or shell still runs, or the files view holds unsaved text.
bool any_child_live(const App& app);

// What the quit confirmation says of the pads whose text is still unsaved.
std::optional<std::string> pad_quit_warning(const App& app);

// Closes an exited further agent's pane; a refusal text for the notice.
std::optional<std::string> close_agent_pane(App& app, std::uint64_t id);

// Drops a command still waiting for its workspace's shell, telling its ask view.
void cancel_pending_handoff(App& app);

// The pop-up's lines for a table; the layout row shows the mode and its state.
std::vector<tui::Line> hub_rows(std::span<const HubRow> table, AgentLayout layout, tui::Rect agents_area,
                                std::size_t agent_count);

// The key reference's scroll position on the screen as it stands: its rows,
// the rows the pop-up shows of them, and the first shown (kept in range).
ScrollState reference_scroll(const App& app);

// Up, Down, Home and End scroll the key reference while it is shown and
// taller than the screen; true when the key was taken for that.
bool scroll_reference(App& app, const pty::KeyEvent& key);

// Draws the open hub or key reference over everything.
void draw_hub_popup(const App& app, tui::Frame& frame);

// Whether the screen, as it stands, has room for a right pane.
bool screen_has_right_pane(const App& app);

}  // namespace nolva::app
