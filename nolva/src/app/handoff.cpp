// Shell hand-off.
#include "app/handoff.hpp"

#include <fmt/format.h>

#include "app/agents.hpp"
#include "app/dispatch.hpp"
#include "app/hub.hpp"
#include "paths.hpp"
#include "disk/utf8.hpp"

namespace nolva::app {
namespace {

constexpr std::string_view kControlCharacter =
    "that command was not typed anywhere: it carries a control character, and what a terminal does with one of "
    "those is not what the row above the composer showed you. nolva does not send bytes it cannot draw. It is still "
    "in the answer above — copy it out if it is really what you want.";
// The `{}` templates from here down are filled with the command by tell, through fmt::runtime
// because the text reaches fmt::format as a run-time argument; kControlCharacter above has no `{}`
// and is added as it stands.
constexpr std::string_view kReplaced =
    "`{}` was still waiting for a shell when you chose another, so it has been dropped and the newer one is what "
    "will be typed. One command waits at a time. The older is still in the answer above: pick it with `tab` and "
    "press `enter`.";
constexpr std::string_view kMovedAway =
    "`{}` was never typed: you moved to another workspace before this one's shell was ready to take it, and a "
    "command chosen here typed at another checkout's prompt is the wrong repository with no error at all. It is "
    "still in the answer above — pick it with `tab` and press `enter` from here.";
constexpr std::string_view kLeft =
    "`{}` was never typed: you left, hid, selected from, or chose another shell before this one was ready. It is "
    "still in the answer above — return to the shell you want, pick it with `tab`, and press `enter` again.";
constexpr std::string_view kShellGone =
    "`{}` was never typed: that shell is no longer available. Start or choose a shell, then pick the command with "
    "`tab` and press `enter` again.";
constexpr std::string_view kNeverReady =
    "the shell would not take `{}`. A command is typed into it as a paste, and a shell that has not asked for "
    "bracketed paste — `cmd.exe` never does — is one nolva will not write to unasked, because without that mode a "
    "newline in what it wrote would submit. Type it there yourself, or start the pane on a shell that asks.";

// Linear search by same_path, so two spellings of one directory still match; `index` is written
// only on a hit, and nullptr means no workspace has that directory.
Workspace* workspace_at(App& app, const std::filesystem::path& dir, std::size_t* index = nullptr) {
  for (std::size_t i = 0; i < app.workspaces.size(); ++i)
    if (same_path(app.workspaces[i].dir, dir)) {
      if (index) *index = i;
      return &app.workspaces[i];
    }
  return nullptr;
}

void tell(Workspace& ws, std::string_view text, const std::string& command) {
  ws.ask.add_notice(fmt::format(fmt::runtime(text), command));
}

// A command just chosen in the current workspace.
bool accept(App& app, std::string command) {
  // A command with a control character is refused before the older waiting command is touched, so
  // that one keeps waiting.
  Workspace& ws = app.workspaces[app.current_workspace];
  if (has_control_character(command)) {
    ws.ask.add_notice(std::string(kControlCharacter));
    return true;
  }
  // Only one command waits at a time; the older one is told about in its own workspace, which need
  // not be the current one, and silently dropped if that workspace has gone.
  if (app.pending_handoff) {
    PendingHandoff older = std::move(*app.pending_handoff);
    app.pending_handoff.reset();
    if (Workspace* at = workspace_at(app, older.dir)) tell(*at, kReplaced, older.command);
  }
  // The shell id is recorded so that try_waiting can tell if the user later switched shells; with
  // no shell, a new one is opened and chosen.
  std::optional<std::uint64_t> shell = ws.shells.active_id();
  if (!shell) shell = ws.shells.open_shell();
  // Nothing is typed on this turn: try_waiting does it on a later one, up to kHandoffWait (10 s)
  // from now.
  app.pending_handoff = PendingHandoff{std::move(command), ws.dir, app.clock->now() + kHandoffWait, *shell};
  set_right_view(app, RightView::Shell);
  if (screen_has_right_pane(app)) set_right_focus(app, true);
  return true;
}

// The command waiting from an earlier turn.
bool try_waiting(App& app) {
  // Taken out first so that every path below leaves nothing waiting, except NotReady before the
  // deadline, which puts it back.
  PendingHandoff handoff = std::move(*app.pending_handoff);
  app.pending_handoff.reset();
  std::size_t index = 0;
  Workspace* ws = workspace_at(app, handoff.dir, &index);
  if (!ws) return false;  // its workspace is gone, and with it the answer
  if (has_control_character(handoff.command)) {
    ws->ask.add_notice(std::string(kControlCharacter));
    return true;
  }
  if (index != app.current_workspace) {
    tell(*ws, kMovedAway, handoff.command);
    return true;
  }
  // The user must still be looking at this very shell, focused, with no hub pop-up and no
  // selection; anything else means they left, and typing there unseen is refused.
  bool still_there = app.view == RightView::Shell && screen_has_right_pane(app) && app.right_focused &&
                     app.hub == HubState::Closed && !app.selection && ws->shells.active_id() == handoff.shell_id;
  if (!still_there) {
    tell(*ws, kLeft, handoff.command);
    return true;
  }
  switch (ws->shells.send_to_shell(handoff.shell_id, handoff.command)) {
    case panes::ShellSend::Pasted: return true;
    case panes::ShellSend::Refused: tell(*ws, kShellGone, handoff.command); return true;
    case panes::ShellSend::NotReady:
      // Still within 10 s: kept for the next turn, and false since nothing on screen changed.
      if (app.clock->now() < handoff.deadline) {
        app.pending_handoff = std::move(handoff);
        return false;
      }
      tell(*ws, kNeverReady, handoff.command);
      return true;
  }
  return true;
}

}  // namespace

bool has_control_character(std::string_view text) {
  bool found = false;
  // Every code point is checked: "ls\n" is found (U+000A is below U+0020), "é" (U+00E9) is not,
  // and U+0085 is.
  disk::for_each_code_point(text, [&](char32_t c) { found = found || c < 0x20 || (c >= 0x7f && c <= 0x9f); });
  return found;
}

bool hand_off_to_shell(App& app) {
  // Only the current workspace's choice counts; another's is dropped unseen.
  std::optional<std::string> chosen;
  // take_handoff_request is called on every workspace so a request left in a non-current one is
  // consumed and discarded rather than kept for later.
  for (std::size_t i = 0; i < app.workspaces.size(); ++i) {
    std::optional<std::string> request = app.workspaces[i].ask.take_handoff_request();
    if (i == app.current_workspace) chosen = std::move(request);
  }
  // A fresh choice takes precedence, and accept replaces any command already waiting.
  if (chosen) return accept(app, std::move(*chosen));
  if (app.pending_handoff) return try_waiting(app);
  return false;
}

}  // namespace nolva::app
