// The git view, the right pane's default: shows the current workspace's
// repository from readings its worker thread makes, keeps the selection on
// the same file across readings, and leaves open, ask and start requests for
// the app. Reading git is panes/git/*; the app carries the requests out.
#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agents.hpp"
#include "panes/git/index_copy.hpp"
#include "panes/git/rows.hpp"
#include "panes/git/run.hpp"
#include "panes/git/worker.hpp"
#include "panes/pane.hpp"
#include "sync/channel.hpp"
#include "sync/clock.hpp"
#include "text/scroll.hpp"
#include "worktrees.hpp"

namespace nolva::panes {

// Which agent the app is asked to start, and where.
enum class StartKind : std::uint8_t {
  Hosted = 0,            // the hosted agent's program with its preset arguments
  HostedAsLaunched = 1,  // ... and the user's arguments, as the session was launched
  Entry = 2,             // the named catalogue agent with its own arguments
};

struct AgentStartRequest {
  StartKind kind = StartKind::Hosted;
  std::optional<std::string> agent;  // Entry only
  std::filesystem::path directory;
  friend bool operator==(const AgentStartRequest&, const AgentStartRequest&) = default;
};

// A question for the ask view, about one file or about nothing in particular.
struct GitAskRequest {
  std::optional<std::filesystem::path> file;  // the full path
  friend bool operator==(const GitAskRequest&, const GitAskRequest&) = default;
};

// Where the pane's worker comes from and what it reads time by; tests
// replace both.
struct GitPaneSetup {
  const sync::Clock* clock = &sync::SteadyClock::instance();
  // git itself when none is given: then each git still running when the
  // view goes is ended, and the view waits for its worker to be done with
  // the copy's folder (git_until).
  git::GitRunner run;
  bool start_worker = true;  // false: no worker thread, as when it cannot start
  // The worker reads a copy of the index it keeps in a temporary folder of
  // the view's own (panes/git/index_copy.hpp).
  bool copy_index = true;
  // What the worker's git commands cost in processor time, which paces the
  // readings as their wall time does.
  git::CpuMeter cpu_spent = platform::children_cpu_time;
};

// How long the view, as it goes, waits for its worker to end its git and
// remove the copy's folder: an ended git is gone in milliseconds.
inline constexpr std::chrono::milliseconds kWorkerEndWait{1000};

class GitPane final : public Pane {
 public:
  GitPane() = default;
  GitPane(const GitPane&) = delete;
  GitPane& operator=(const GitPane&) = delete;
  // Ends the worker's git and waits for the worker (kWorkerEndWait), so
  // that no git writes in the copy's folder once it is removed.
  ~GitPane() override;

  // ----- worker link
  // The worker's copy of the index lives here; the worker holds it too.
  std::shared_ptr<const git::IndexCopyFolder> index_folder;
  // Asked as the view goes; the worker's git is ended then.
  std::stop_source worker_stop;
  // Ready once the worker is done, for a worker running git itself.
  std::optional<std::future<void>> worker_done;
  // What the worker said once (the copy of the index given up), not yet
  // taken by the app for its notice line.
  std::optional<std::string> notice;
  sync::Sender<git::GitRequest> requests;
  sync::Receiver<git::GitReply> replies;
  std::filesystem::path workspace_path;
  bool worker_alive = true;
  std::uint64_t generation = 0;
  git::GitState state;
  sync::Instant last_reply{};
  std::optional<sync::Instant> pending_since;  // a request is outstanding
  bool refresh_wanted = false;
  bool slow = false;
  // On screen: only then does the view read (on a timer and for file
  // changes) and does a change of what it shows call for a frame. The app
  // sets it every turn.
  bool shown = true;
  // The file watcher sees every change to this checkout and its git
  // folders: the timed re-read is then only a rare safety net for what no
  // watch sees (tracked files under excluded or ignored folders). The app
  // sets it every turn.
  bool watched = false;
  // Of the last reading answered: request to answer, or its git's processor
  // time where that was longer.
  sync::Duration last_read_time{};
  // File changes since the last request, and whether the first of them came
  // after a quiet second (then it is read without waiting).
  bool change_pending = false;
  bool change_after_quiet = false;  // read without waiting on the pace
  bool change_was_quiet = false;    // the first of them came after a quiet second
  std::optional<sync::Instant> last_change;  // when the last file change came
  // A reading went out for a change after a quiet second: the first change
  // in the git folders that follows it (the rest of a stash, a fetch, a
  // rebase) is read as soon as that reading is answered, not on the pace.
  bool follow_up = false;
  // The next request asks the worker to list the tracked files the file
  // watcher drops (at the start, on another workspace, after a change in
  // the git folders or the ignore rules); the app sets it.
  bool list_dropped = true;
  // The last such list answered and not yet taken by the app.
  std::optional<git::DroppedTracked> dropped;

  // ----- status view
  std::vector<git::GitRow> rows;
  std::vector<std::size_t> selectable;  // indices of the entry rows, in order
  std::size_t selected = 0;             // index into `selectable`
  std::optional<std::string> selected_path;
  ScrollState scroll;
  std::optional<std::string> open_request;
  std::optional<GitAskRequest> ask_request;
  bool no_color = false;  // the selected row is reversed, its background unseen

  // ----- worktree list and agent chooser (their views are drawn elsewhere)
  bool list_open = false;
  std::vector<Place> places;    // the worktree list's rows, as the app last handed them over
  bool places_wanted = false;   // sticky: set when the list is first opened
  std::size_t place_selection = 0;
  std::optional<std::filesystem::path> selected_place_path;
  ScrollState list_scroll;
  std::optional<std::filesystem::path> kill_confirmation;  // the place a first x armed
  std::optional<std::filesystem::path> point_request;
  std::optional<std::filesystem::path> kill_request;
  std::optional<AgentStartRequest> start_request;
  std::optional<std::filesystem::path> chooser_directory;  // the chooser is open while set
  std::size_t chooser_selection = 0;
  bool launch_row_runnable = false;
  std::vector<AgentEntry> catalogue;
  std::optional<std::string> hosted_agent_entry;
  std::vector<std::string> launch_words;

  const sync::Clock* clock = &sync::SteadyClock::instance();

  // ----- Pane
  std::string title() const override;
  void render(tui::Frame& frame, tui::Rect area) override;
  bool tick() override;
  PaneResult<KeyOutcome> handle_key(const pty::KeyEvent& key) override;
  PaneResult<KeyOutcome> handle_mouse(const pty::MouseEvent& mouse) override;
  PaneResult<KeyOutcome> scroll_key(const pty::KeyEvent& key) override { return handle_key(key); }
  std::string_view esc_hint() const override;
};

// The pane for the first workspace with its worker running and its first
// request on its way. `launch_words` are the hosted agent's name followed by
// the user's arguments, each quoted for display.
std::unique_ptr<GitPane> new_git_pane(const std::filesystem::path& workspace, std::string_view hosted_agent,
                                      std::vector<std::string> launch_words, std::vector<AgentEntry> catalogue,
                                      GitPaneSetup setup = {});

// Opens the agent chooser for `directory`; the worktree list stays open
// beneath it when it was.
void open_agent_chooser_in(GitPane& pane, const std::filesystem::path& directory);

// Each returns whether the pane must be drawn again.
bool request_git_refresh(GitPane& pane);
bool mark_git_worker_stopped(GitPane& pane);
bool set_git_workspace(GitPane& pane, const std::filesystem::path& workspace);
// A file change. The first after a quiet second is read now, or as soon as
// the outstanding reading is answered; while changes go on, the next reading
// waits after the last answer for the larger of a second and four times the
// last reading's length (its git's processor time where longer). A change
// in the git folders (`in_git_folders`) that follows a reading of a change
// after a quiet second is read without that wait, once: git writes its records in several steps, and a reading
// may catch the first of them. Hidden, the view reads for them when shown
// again.
bool refresh_git_soon(GitPane& pane, bool in_git_folders = false);
// The key r: a reading now, or one as soon as the outstanding one is
// answered.
bool refresh_git_next(GitPane& pane);
// Whether the view is on screen; hidden, neither its timer nor file changes
// make it read. Shown again, it reads now unless a reading is already on its
// way (then, for file changes that came meanwhile, once that one is answered).
void set_git_shown(GitPane& pane, bool shown);

void rebuild_git_rows(GitPane& pane);
void move_git_selection(GitPane& pane, int step);
// The selected file, when it is one that can be opened (not deleted, not an
// untracked directory).
std::optional<std::string> selected_git_path(const GitPane& pane);
// Removes the open request and gives the file's full path.
std::optional<std::filesystem::path> take_git_open_request(GitPane& pane);

}  // namespace nolva::panes
