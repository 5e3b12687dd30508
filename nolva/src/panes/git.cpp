// The git pane: its worker link (requests, replies, generations, the slow
// mark and the timed re-read), the status view's selection, keys, mouse and
// drawing, and the title. Rows are built and drawn by panes/git/rows.
#include "panes/git.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "panes/git/worktree_list.hpp"
#include "panes/key_chords.hpp"
#include "platform/path_text.hpp"
#include "platform/thread_name.hpp"
#include "text/scroll.hpp"

namespace nolva::panes {

namespace {

using namespace std::chrono_literals;
using pty::KeyCode;
using pty::KeyModifiers;

constexpr auto kSlowAfter = 600ms;
constexpr auto kRereadAfter = 2s;
// While the watcher sees every change, the re-read only looks for what it
// cannot see.
constexpr auto kRereadWatched = 30s;
// Pacing of readings for file changes: a change this long after the one
// before is read at once; under steady changes the next reading starts no
// sooner after the last answer than the floor, nor than that many times the
// last reading's length, so that a large repository is not read back to back.
constexpr auto kQuietBefore = 1s;
constexpr auto kChangeFloor = 1s;
constexpr int kChangeReadings = 4;
constexpr std::string_view kWorkerStopped = "the git worker stopped";

const git::EntryRow* selected_entry(const GitPane& pane) {
  if (pane.selected >= pane.selectable.size()) return nullptr;
  return std::get_if<git::EntryRow>(&pane.rows[pane.selectable[pane.selected]]);
}

// Remembers the path of the selected row, so that a rebuild finds it again.
void remember_selected_path(GitPane& pane) {
  const git::EntryRow* entry = selected_entry(pane);
  pane.selected_path = entry ? std::optional<std::string>(entry->path) : std::nullopt;
}

// The base a path from git is joined to: the top level when it is known.
std::filesystem::path path_base(const GitPane& pane) {
  if (pane.state.kind == git::GitState::Kind::Ready && pane.state.snapshot && pane.state.snapshot->top_level)
    return *pane.state.snapshot->top_level;
  return pane.workspace_path;
}

std::size_t clamp_top(std::size_t top, const ScrollState& s) { return std::min(top, s.max_top()); }

std::string last_component(const std::filesystem::path& dir) {
  std::filesystem::path p = dir;
  if (!p.has_filename()) p = p.parent_path();
  std::string name = platform::path_to_utf8(p.filename());
  return name.empty() ? platform::path_to_utf8(dir) : name;
}

}  // namespace

// ----- the worker link ------------------------------------------------------

std::unique_ptr<GitPane> new_git_pane(const std::filesystem::path& workspace, std::string_view hosted_agent,
                                      std::vector<std::string> launch_words, std::vector<AgentEntry> catalogue,
                                      GitPaneSetup setup) {
  auto pane = std::make_unique<GitPane>();
  pane->clock = setup.clock;
  pane->workspace_path = workspace;
  auto [request_tx, request_rx] = sync::unbounded<git::GitRequest>();
  auto [reply_tx, reply_rx] = sync::unbounded<git::GitReply>();
  pane->requests = std::move(request_tx);
  pane->replies = std::move(reply_rx);
  if (setup.start_worker) {
    if (setup.copy_index) pane->index_folder = git::IndexCopyFolder::create();
    std::promise<void> done;
    if (!setup.run) {
      setup.run = git::git_until(pane->worker_stop.get_token());
      pane->worker_done = done.get_future();
    }
    try {
      std::thread([rx = std::move(request_rx), tx = std::move(reply_tx), path = workspace,
                   run = std::move(setup.run), folder = pane->index_folder, cpu = std::move(setup.cpu_spent),
                   done = std::move(done)]() mutable {
        platform::set_current_thread_name("nolva-git");
        // Folders left by runs that ended without removing theirs.
        git::remove_left_index_folders();
        // A failure that escapes a reading (out of memory, say) ends the
        // worker, not the program: its channel ends go with it and the pane
        // shows that the worker stopped.
        try {
          git::git_worker(std::move(rx), std::move(tx), std::move(path), std::move(run), folder, std::move(cpu));
        } catch (...) {
        }
        // The last of the view and the worker to let go removes the folder.
        folder.reset();
        done.set_value();
      }).detach();
    } catch (const std::system_error&) {
      // The worker's ends are gone with the thread; the first send fails and
      // the pane shows that the worker stopped.
    }
  } else {
    { auto dropped = std::move(request_rx); }
  }
  for (const auto& entry : catalogue) {
    if (ascii_iequal(entry.name, hosted_agent)) {
      pane->hosted_agent_entry = entry.name;
      break;
    }
  }
  pane->catalogue = std::move(catalogue);
  pane->launch_words = std::move(launch_words);
  pane->last_reply = pane->clock->now();
  rebuild_git_rows(*pane);
  request_git_refresh(*pane);
  return pane;
}

GitPane::~GitPane() {
  worker_stop.request_stop();
  { auto gone = std::move(requests); }  // the worker's wait for a request ends
  if (worker_done) (void)worker_done->wait_for(kWorkerEndWait);
}

bool request_git_refresh(GitPane& pane) {
  if (!pane.worker_alive) return mark_git_worker_stopped(pane);
  pane.refresh_wanted = false;
  // A reading for a change after a quiet second may catch git halfway.
  if (pane.change_pending) pane.follow_up = pane.change_was_quiet;
  pane.change_pending = false;
  if (pane.requests.send(git::GitRequest{pane.workspace_path, pane.generation, pane.list_dropped})) {
    pane.list_dropped = false;
    pane.pending_since = pane.clock->now();
    return false;
  }
  pane.worker_alive = false;
  return mark_git_worker_stopped(pane);
}

bool mark_git_worker_stopped(GitPane& pane) {
  pane.pending_since.reset();
  pane.refresh_wanted = false;
  pane.change_pending = false;
  pane.slow = false;
  git::GitState stopped = git::GitState::failed(std::string(kWorkerStopped));
  if (stopped == pane.state) return false;
  pane.state = std::move(stopped);
  rebuild_git_rows(pane);
  return true;
}

bool set_git_workspace(GitPane& pane, const std::filesystem::path& workspace) {
  pane.workspace_path = workspace;
  pane.list_dropped = true;
  pane.dropped.reset();
  pane.chooser_directory.reset();
  ++pane.generation;
  pane.pending_since.reset();
  pane.refresh_wanted = false;
  pane.slow = false;
  pane.open_request.reset();
  pane.selected = 0;
  pane.selected_path.reset();
  pane.scroll.top = 0;
  pane.state = git::GitState::loading();
  rebuild_git_rows(pane);
  // The view now reads "reading the repository…" whatever the request's fate.
  request_git_refresh(pane);
  return true;
}

namespace {

// Whether a reading for file changes may start now.
bool change_due(const GitPane& pane, sync::Instant now) {
  if (!pane.change_pending || !pane.shown || pane.pending_since) return false;
  if (pane.change_after_quiet) return true;
  return now - pane.last_reply >= std::max<sync::Duration>(kChangeFloor, kChangeReadings * pane.last_read_time);
}

}  // namespace

bool refresh_git_soon(GitPane& pane, bool in_git_folders) {
  sync::Instant now = pane.clock->now();
  bool quiet = !pane.last_change || now - *pane.last_change >= kQuietBefore;
  pane.last_change = now;
  bool prompt = quiet;
  if (!quiet && in_git_folders && pane.follow_up) {
    pane.follow_up = false;
    prompt = true;
  }
  // A quiet second lets even a change that waits on the pace be read now.
  pane.change_after_quiet = prompt || (pane.change_pending && pane.change_after_quiet);
  pane.change_was_quiet = quiet || (pane.change_pending && pane.change_was_quiet);
  pane.change_pending = true;
  return change_due(pane, now) ? request_git_refresh(pane) : false;
}

bool refresh_git_next(GitPane& pane) {
  if (!pane.pending_since) return request_git_refresh(pane);
  pane.refresh_wanted = true;
  return false;
}

void set_git_shown(GitPane& pane, bool shown) {
  bool again = shown && !pane.shown;
  pane.shown = shown;
  // Hidden, it did not read: the files, and git's own records (a commit, a
  // checkout), may have moved meanwhile.
  if (again && !pane.pending_since) request_git_refresh(pane);
}

bool GitPane::tick() {
  bool redraw = false;
  bool closed = false;
  for (;;) {
    sync::RecvError why = sync::RecvError::Empty;
    auto reply = replies.try_recv(&why);
    if (!reply) {
      closed = why == sync::RecvError::Disconnected;
      break;
    }
    if (reply->generation != generation) continue;
    if (reply->listing_only) {
      dropped = std::move(reply->dropped);
      continue;
    }
    if (reply->notice) notice = std::move(reply->notice);
    last_reply = clock->now();
    // Paced by the longer of its wall time and its git's processor time: at
    // 100,000 files `git status` spends twice its wall time on its threads,
    // and pacing by wall time alone let it take half a core under churn.
    if (pending_since)
      last_read_time =
          std::max(last_reply - *pending_since, std::chrono::duration_cast<sync::Duration>(reply->cpu));
    pending_since.reset();
    if (slow) {
      slow = false;
      redraw = true;
    }
    git::GitState next = git::GitState::from_reply(std::move(reply->result));
    if (next == state) continue;
    state = std::move(next);
    rebuild_git_rows(*this);
    redraw = true;
  }
  if (closed && worker_alive) {
    worker_alive = false;
    redraw = mark_git_worker_stopped(*this) || redraw;
  }
  sync::Instant now = clock->now();
  if (pending_since) {
    if (!slow && now - *pending_since >= kSlowAfter) {
      slow = true;
      redraw = true;
    }
    // A hidden view changes nothing on screen: no frame for it.
    return redraw && shown;
  }
  // Hidden, the view does not read: it reads when shown again. Shown, it
  // reads again 2 s after each answer (30 s while the watcher sees every
  // change), but never sooner after one than that reading took, so a slow
  // repository is not read back to back; file changes at their own pace.
  const sync::Duration reread = watched ? sync::Duration(kRereadWatched) : sync::Duration(kRereadAfter);
  const bool asked = refresh_wanted || change_due(*this, now);
  if (asked || (shown && now - last_reply >= std::max<sync::Duration>(reread, last_read_time))) {
    redraw = request_git_refresh(*this) || redraw;
  }
  return redraw && shown;
}

// ----- rows and selection ---------------------------------------------------

void rebuild_git_rows(GitPane& pane) {
  git::build_status_rows(pane.state, pane.workspace_path, pane.rows, pane.selectable);
  pane.scroll.len = pane.rows.size();
  if (pane.selected_path) {
    if (auto found = git::nearest_row_for_path(pane.rows, pane.selectable, *pane.selected_path, pane.selected))
      pane.selected = *found;
  }
  pane.selected = pane.selectable.empty() ? 0 : std::min(pane.selected, pane.selectable.size() - 1);
  remember_selected_path(pane);
}

void move_git_selection(GitPane& pane, int step) {
  std::size_t n = pane.selectable.size();
  if (n == 0) return;
  pane.selected = step < 0 ? (pane.selected + n - 1) % n : (pane.selected + 1) % n;
  remember_selected_path(pane);
  ScrollState& s = pane.scroll;
  std::size_t row = pane.selectable[pane.selected];
  std::size_t height = std::max<std::size_t>(s.height, 1);
  if (row < s.top)
    s.top = row;
  else if (row >= s.top + height)
    s.top = s.height == 0 ? row : row + 1 - s.height;
  s.top = clamp_top(s.top, s);
}

std::optional<std::string> selected_git_path(const GitPane& pane) {
  const git::EntryRow* entry = selected_entry(pane);
  if (!entry || entry->deleted || entry->path.ends_with('/')) return std::nullopt;
  return entry->path;
}

std::optional<std::filesystem::path> take_git_open_request(GitPane& pane) {
  if (!pane.open_request) return std::nullopt;
  std::filesystem::path full = path_base(pane) / platform::path_from_utf8(*pane.open_request);
  pane.open_request.reset();
  return full;
}

void open_agent_chooser_in(GitPane& pane, const std::filesystem::path& directory) {
  pane.chooser_directory = directory;
  pane.chooser_selection = 0;
  pane.launch_row_runnable = false;
}

// ----- the Pane operations --------------------------------------------------

std::string GitPane::title() const {
  if (chooser_directory) return "git · start an agent in " + last_component(*chooser_directory);
  if (list_open) return fmt::format("git · worktrees ({})", places.size());
  std::string out = "git";
  switch (state.kind) {
    case git::GitState::Kind::Loading:
      out += " · reading";
      break;
    case git::GitState::Kind::NotARepository:
      out += " · no repo";
      break;
    case git::GitState::Kind::NotFound:
      out += " · no git";
      break;
    case git::GitState::Kind::Failed:
      out += " · error";
      break;
    case git::GitState::Kind::Ready: {
      static const git::GitSnapshot empty;
      const git::GitSnapshot& snap = state.snapshot ? *state.snapshot : empty;
      out += " · ";
      // Ref names may hold C1 controls: the title shows what the rows show.
      if (snap.head)
        out += git::printable(*snap.head);
      else if (snap.oid)
        out += git::printable(snap.oid->substr(0, 7));
      else
        out += "no branch";
      if (snap.ahead != 0) out += fmt::format(" ↑{}", snap.ahead);
      if (snap.behind != 0) out += fmt::format(" ↓{}", snap.behind);
      std::size_t changed = std::count_if(snap.entries.begin(), snap.entries.end(),
                                          [](auto& e) { return e.kind != git::EntryKind::IgnoredPath; });
      out += changed == 0 ? std::string(" · clean") : fmt::format(" · {} changed", changed);
      break;
    }
  }
  if (slow) out += " …";
  return out;
}

std::string_view GitPane::esc_hint() const {
  if (chooser_directory) return "esc→list";
  if (list_open) return "esc→git";
  return esc_hint_agent;
}

void GitPane::render(tui::Frame& frame, tui::Rect area) {
  if (chooser_directory) return render_agent_chooser(*this, frame, area);
  if (list_open) return render_worktree_list(*this, frame, area);
  scroll.len = rows.size();
  scroll.height = area.height;
  scroll.top = clamp_top(scroll.top, scroll);
  if (area.is_empty()) return;
  std::size_t text_width = area.width >= 24 ? area.width - 1u : area.width;
  auto ms = clock->unix_millis();
  std::int64_t now = std::int64_t(ms / 1000);
  std::optional<std::size_t> marked;
  if (selected < selectable.size()) marked = selectable[selected];
  for (std::size_t i = 0; i < area.height && scroll.top + i < rows.size(); ++i) {
    std::size_t index = scroll.top + i;
    tui::Line line = git::draw_git_rows(rows[index], text_width, marked == index, now, no_color);
    frame.buffer.set_line(area.x, std::uint16_t(area.y + i), line, std::uint16_t(text_width));
  }
  draw_scrollbar(scroll, frame.buffer, area);
  // The git view's scrollbar is dark gray, track and thumb alike.
  if (area.width >= 24 && scroll.len > scroll.height)
    frame.buffer.set_style(tui::Rect{std::uint16_t(area.x + area.width - 1), area.y, 1, area.height},
                           tui::fg(tui::colors::DarkGray));
}

PaneResult<KeyOutcome> GitPane::handle_key(const pty::KeyEvent& key) {
  if (chooser_directory) return agent_chooser_key(*this, key);
  if (list_open) return worktree_list_key(*this, key);
  switch (scroll_by_key(scroll, key)) {
    case ScrollMove::Moved:
      return KeyOutcome::Handled;
    case ScrollMove::Unchanged:
      return KeyOutcome::Ignored;
    case ScrollMove::NotAScrollKey:
      break;
  }
  switch (key.code) {
    case KeyCode::Enter:
      open_request = selected_git_path(*this);
      return KeyOutcome::Handled;
    case KeyCode::Tab:
      move_git_selection(*this, +1);
      return KeyOutcome::Handled;
    case KeyCode::BackTab:
      move_git_selection(*this, -1);
      return KeyOutcome::Handled;
    case KeyCode::F:
      // F6 asks as ? does, about nothing in particular.
      if (key.fn != 6 || key.modifiers != KeyModifiers::None) return KeyOutcome::Ignored;
      ask_request = GitAskRequest{std::nullopt};
      return KeyOutcome::Handled;
    case KeyCode::Char:
      break;
    default:
      return KeyOutcome::Ignored;
  }
  if (ctrl_or_alt(key)) return KeyOutcome::Ignored;
  switch (key.ch) {
    case '?': {
      auto path = selected_git_path(*this);
      ask_request = GitAskRequest{path ? std::optional(path_base(*this) / platform::path_from_utf8(*path)) : std::nullopt};
      return KeyOutcome::Handled;
    }
    case 'A':
      open_agent_chooser_in(*this, workspace_path);
      return KeyOutcome::Handled;
    case 'a':
      if (pty::has(key.modifiers, KeyModifiers::Shift)) return KeyOutcome::Ignored;
      start_request = AgentStartRequest{StartKind::Hosted, std::nullopt, workspace_path};
      return KeyOutcome::Handled;
    case 'w':
      list_open = true;
      places_wanted = true;
      return KeyOutcome::Handled;
    case 'r':
      refresh_git_next(*this);
      return KeyOutcome::Handled;
    default:
      return KeyOutcome::Ignored;
  }
}

PaneResult<KeyOutcome> GitPane::handle_mouse(const pty::MouseEvent& mouse) {
  if (chooser_directory) return KeyOutcome::Handled;
  if (list_open) return worktree_list_mouse(*this, mouse);
  switch (mouse.kind) {
    case pty::MouseEventKind::ScrollUp:
    case pty::MouseEventKind::ScrollDown: {
      // Clamped both ways: the rows may have shrunk since the last drawing.
      std::size_t top = clamp_top(mouse.kind == pty::MouseEventKind::ScrollUp
                                      ? (scroll.top > kWheelRows ? scroll.top - kWheelRows : 0)
                                      : scroll.top + kWheelRows,
                                  scroll);
      if (top == scroll.top) return KeyOutcome::Ignored;
      scroll.top = top;
      return KeyOutcome::Handled;
    }
    case pty::MouseEventKind::Down: {
      if (mouse.button != pty::MouseButton::Left) return KeyOutcome::Ignored;
      std::size_t row = scroll.top + mouse.row;
      auto it = std::find(selectable.begin(), selectable.end(), row);
      if (it == selectable.end()) return KeyOutcome::Ignored;
      selected = std::size_t(it - selectable.begin());
      remember_selected_path(*this);
      return KeyOutcome::Handled;
    }
    default:
      return KeyOutcome::Ignored;
  }
}

}  // namespace nolva::panes
