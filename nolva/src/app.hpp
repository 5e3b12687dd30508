// The application record: everything that lives for the whole run (the
// hosted agents, the workspaces, the shared right-pane views, focus, view and
// hub state, the row selection, mouse capture and frame statistics). Plain
// data; the operations on it live under app/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/claude_link.hpp"
#include "app/dispatch_worker.hpp"
#include "ask/mod.hpp"
#include "background.hpp"
#include "catalogue.hpp"
#include "disk/watch.hpp"
#include "nolva_pty/input.hpp"
#include "panes/ask.hpp"
#include "panes/viewer/viewer.hpp"
#include "panes/git.hpp"
#include "panes/pad.hpp"
#include "panes/queue.hpp"
#include "panes/shells.hpp"
#include "sync/channel.hpp"
#include "sync/clock.hpp"
#include "term/diagnostics.hpp"
#include "term/frame.hpp"
#include "term/terminal.hpp"
#include "tui/rect.hpp"

namespace nolva {

// The view shown in the right pane.
enum class RightView : std::uint8_t { Git = 0, Files = 1, Shell = 2, Queue = 3, Pad = 4, Diagnostics = 5, Ask = 6 };

enum class HubState : std::uint8_t { CommandsShown = 0, ReferenceShown = 1, Closed = 2 };

// How the session agent was started; further agents are started from it.
struct LaunchRecord {
  std::filesystem::path file;
  std::string name;
  std::string host;
  std::vector<std::string> preset_args;
  std::vector<std::string> user_args;
};

// The session agent's exit status and the text rows of its final screen.
struct AgentOutcome {
  pty::ExitStatus status;
  std::vector<std::string> screen;
};

struct HostedAgent {
  term::Terminal terminal;
  app::ClaudeSessionLink link;
  std::string name;
  std::filesystem::path dir;
  std::optional<std::filesystem::path> elsewhere;
  std::optional<AgentOutcome> outcome;
  std::uint64_t id = 0;
  tui::Rect inner{};
  tui::Rect pane{};
  bool typed = false;
  bool typed_while_busy = false;
  bool enter_pending = false;
  app::AgentState status = app::AgentState::Unknown;
};

struct Workspace {
  panes::Shells shells;
  panes::AskPane ask;
  // The running second agent; none until the first question.
  std::optional<ask::AskSession> ask_session;
  panes::PadPane pad;
  std::filesystem::path dir;
  std::string label;
  bool watched = false;
};

// The row selection of the right pane.
struct SelectionCaret {
  std::optional<std::string> note;
  std::optional<std::uint16_t> anchor;
  std::uint16_t caret_row = 0;
  std::uint16_t visible_rows = 0;
};

// Where the last mouse press landed.
struct MouseCapture {
  enum class Kind : std::uint8_t { None, Agent, Right };
  Kind kind = Kind::None;
  std::uint64_t agent_id = 0;           // Agent
  bool inside = false;                  // Agent: within the pane's border
  std::optional<std::uint64_t> shell;   // Right: the active shell at the press
};

enum class DragState : std::uint8_t { None, Pressed, Dragging };

// A shell of a workspace, named by the workspace's directory and its id.
struct ShellRef {
  std::filesystem::path dir;
  std::uint64_t shell_id = 0;
  friend bool operator==(const ShellRef&, const ShellRef&) = default;
};

struct PendingHandoff {
  std::string command;
  std::filesystem::path dir;
  sync::Instant deadline;
  std::uint64_t shell_id = 0;
};

// The screen loop's message: a console event with the instant it was read,
// the arrival of agent output with the instant its waker ran, or the end of
// the console's input.
struct InputArrived {
  pty::Event event;
  sync::Instant at;
};
struct OutputArrived {
  sync::Instant at;
};
// The console's input ended or failed: the terminal has gone.
struct InputEnded {};
using AppEvent = std::variant<InputArrived, OutputArrived, InputEnded>;

inline constexpr std::size_t kLoopChannelBound = 64;
inline constexpr std::size_t kLatencyRing = 120;

struct App {
  const sync::Clock* clock = &sync::SteadyClock::instance();
  // Copies text to the system clipboard; false when the console cannot.
  std::function<bool(std::string_view)> write_clipboard;

  // Agents.
  std::vector<HostedAgent> agents;
  std::size_t current_agent = 0;
  LaunchRecord launch;
  Catalogue catalogue;
  std::string host;
  std::vector<std::string> claimed_session_ids;

  // Workspaces.
  std::vector<Workspace> workspaces;
  std::size_t current_workspace = 0;
  std::filesystem::path root;

  // Background workers: one of each kind at a time, results over the channel.
  sync::Sender<BackgroundResult> background_tx;
  sync::Receiver<BackgroundResult> background_rx;
  bool agents_poll_running = false;
  bool worktrees_listing_running = false;
  app::DispatchWorker dispatch_worker;  // running() is the dispatch in flight
  bool dispatch_succeeded = false;  // some dispatch started a background session
  bool agents_wanted = false;       // the git view's worktree list has been shown
  sync::Instant agents_polled_at{};
  sync::Instant worktrees_listed_at{};
  std::vector<Worktree> worktrees;
  // Worktrees the last listing held past those followed.
  std::size_t worktrees_left_out = 0;
  std::vector<ClaudeSession> background_sessions;

  // Shared panes.
  term::DiagnosticsPane diagnostics;
  panes::QueuePane queue;
  std::unique_ptr<panes::GitPane> git;
  panes::viewer::ViewerPane files;
  std::optional<sync::Sender<AppEvent>> loop_tx;
  // The file watcher of `root`; absent when it could not start.
  std::optional<disk::FileWatcher> watcher;

  // Focus, view and F1 hub.
  RightView view = RightView::Git;
  RightView view_before_diagnostics = RightView::Git;
  bool right_focused = false;
  bool right_hidden = false;
  Theme theme = Theme::Dark;
  AgentLayout agent_layout = AgentLayout::Auto;
  HubState hub = HubState::Closed;
  // The first row of the key reference shown; it scrolls when taller than
  // the screen.
  std::size_t reference_top = 0;
  bool verbatim_next = false;
  bool confirm_pending = false;
  bool hold = false;
  // NO_COLOR: no colour reaches the console, so what colour alone marks
  // (the focused frame, the git view's selection) is marked by modifiers.
  bool no_color = false;
  tui::Rect screen{};
  std::optional<tui::Rect> right_area;

  // Notices and two-step confirmations.
  std::optional<std::string> notice;
  std::optional<std::uint64_t> close_agent_armed;
  std::optional<std::uint64_t> kill_prompt_drawn;
  std::optional<ShellRef> close_shell_armed;
  std::optional<ShellRef> close_shell_prompt_drawn;
  std::optional<PendingHandoff> pending_handoff;

  // Selection and mouse.
  std::vector<std::string> rows_drawn;
  std::optional<SelectionCaret> selection;
  bool selection_took_focus = false;
  MouseCapture capture;
  DragState drag = DragState::None;
  std::uint16_t press_row = 0;

  // Frame statistics.
  std::vector<sync::Duration> latencies;  // oldest first, at most kLatencyRing
  sync::Instant last_frame_at{};
  sync::Duration last_frame_time{};
  sync::Instant fps_window_start{};
  sync::Duration longest_frame{};
  sync::Duration longest_frame_previous{};
  sync::Duration last_latency{};
  sync::Duration turn_work_time{};
  sync::Duration post_draw_time{};
  term::FrameStats last_frame_stats{};
  std::optional<sync::Instant> earliest_unanswered;
  std::uint64_t frames_drawn = 0;
  std::uint32_t frames_in_window = 0;
  float frames_per_second = 0;
  sync::Instant last_status_poll{};
};

// The waker installed in every agent's session: posts OutputArrived without
// waiting; a full or closed channel drops it (the new-output flag stays set).
void send_output_arrived(sync::Sender<AppEvent>& tx, const sync::Clock& clock);

}  // namespace nolva
