// The F1 hub's commands, confirmations, tables and pop-up.
#include "app/hub.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/agents.hpp"
#include "app/dispatch.hpp"
#include "app/end_drafts.hpp"
#include "app/git_link.hpp"
#include "app/render.hpp"
#include "layout.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace nolva::app {

using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;

// Shown by draw_hub_popup while the hub is CommandsShown; the keys actually work through
// hub_key_command, so editing a row here changes only the text. hub_rows rewrites the "L" row with
// the live layout state.
const std::array<HubRow, 21> kHubTable{{
    {"G", "git (keeps current focus)"},
    {"E", "files / reader (keeps current focus)"},
    {"B", "file browser (opens and focuses)"},
    {"S", "active shell (starts one if needed; focuses)"},
    {"C", "new shell (starts fresh and focuses)"},
    {"← / →", "previous / next shell (wraps)"},
    {"X", "close active shell (repeat F1, X to confirm)"},
    {"W", "work queue (keeps current focus)"},
    {"P", "scratch pad (opens and focuses)"},
    {"A", "ask (opens and focuses)"},
    {"D", "diagnostics (keeps current focus)"},
    {"T", "reader theme (keeps current focus)"},
    {"Z", "hide / show right pane"},
    {"L", "agent layout: auto / one column / two columns"},
    {"J / K", "scroll right pane down / up"},
    {"PgDn / PgUp", "page right pane down / up"},
    {"N", "next agent (focuses it)"},
    {"O", "open another agent (choose; Enter = as launched)"},
    {"Q", "quit (confirm with F1, Q if a child is live)"},
    {"?", "full key reference"},
    {"Esc", "dismiss commands"},
}};

// Shown while the hub is ReferenceShown; at 65 rows it can outgrow the screen, which is why
// reference_scroll and scroll_reference exist. The row with empty key and text draws as a blank
// separator, and the "F1, L" row is rewritten by hub_rows like "L" in the commands table.
const std::array<HubRow, 65> kKeyReference{{
    {"F1", "open the command hub; command keys below are sequences, not chords"},
    {"F1, G / E", "show git / reader, keeping current focus"},
    {"F1, B", "open the file browser and focus it"},
    {"F1, S", "show and focus the active shell; create one if none exists"},
    {"F1, C", "create and focus a fresh shell"},
    {"F1, ← / →", "select the previous / next shell, wrapping around"},
    {"F1, X", "close the active shell (repeat F1, X to confirm)"},
    {"F1, W", "show the work queue, keeping current focus"},
    {"F1, P / A", "open the scratch pad / ask composer and focus it"},
    {"F1, D / T", "toggle diagnostics / reader theme, keeping current focus"},
    {"F1, Z", "hide / show the right pane"},
    {"F1, L", "agent layout: auto / one column / two columns"},
    {"F4 / F5", "focus agent / right pane"},
    {"F1, J / K", "scroll right pane, without focusing it"},
    {"F1, PgDn / PgUp", "page right pane, without focusing it"},
    {"F1, N", "next agent and focus it"},
    {"F1, O", "open another agent: the git chooser; Enter = the command line you started with"},
    {"F1, Q", "quit (repeat F1, Q while a child is live)"},
    {"F1, ?", "this full reference"},
    {"F7", "select rows of the right pane, and focus it — or just drag, which copies on its own"},
    {"Ctrl+\\ or F12", "send the next key to the agent verbatim"},
    {"", ""},
    {"j / k, arrows", "right pane, when focused: scroll a line"},
    {"space / b, PgDn / PgUp", "scroll a page"},
    {"Ctrl+D / Ctrl+U", "scroll a half page"},
    {"g / G, Home / End", "jump to top / bottom"},
    {"Tab / Shift+Tab", "next / previous item"},
    {"Enter", "git: open the file · list: open · queue: do it now"},
    {"Enter (worktrees)", "point the right pane at that worktree"},
    {"a (worktrees)", "start another agent there (F1, N reaches it)"},
    {"a (git)", "start another agent here, in the checkout on screen"},
    {"x (exited agent)", "close that pane, twice over — never the session's own agent"},
    {"x (worktrees)", "kill the agent standing there, twice over — the pane's border says which"},
    {"t", "files: the rendering / what was typed"},
    {"Alt+T", "pad, when focused: the rendering / what was typed (t, in the rendering)"},
    {"/", "which file is called this · where is it on this page · results: retype"},
    {"f", "files: which files say this — reads every file under the root"},
    {"n / N", "document: next / previous match, outside the box"},
    {"o", "document: jump to a heading or a definition, if it has any"},
    {"Backspace or -", "file list: up a directory"},
    {"a (file list)", "name a new file here (notes/a.md makes notes/ too); it exists once first saved"},
    {"r", "refresh · queue: clear what has finished (twice)"},
    {"w", "git: the worktrees of this repository"},
    {"?", "document, git: ask a second agent about the file on screen (F6: about nothing)"},
    {"i", "queue: write a new item"},
    {"a", "queue: arm / disarm sending to the agent"},
    {"d", "queue: delete the selected item (twice)"},
    {"m", "queue: switch an item between send and dispatch"},
    {"(in a find box)", "every letter is typed; arrows and Tab move, Esc leaves; f's box runs on Enter"},
    {"(in the ask)", "every letter is typed; arrows, PgUp/PgDn, Home/End, Ctrl+D/U scroll; Esc clears the draft"},
    {"(in the pad, editing)",
     "every letter is typed; arrows, Home/End move the caret; PgUp/PgDn page; Ctrl+D/U do nothing"},
    {"Ctrl+Z / Ctrl+Y (pad)", "editing: undo / redo (or Ctrl+Shift+Z) — a word, a run of deletes or a paste at a time"},
    {"Ctrl+S (pad)", "save now (it also saves itself two seconds after the last key)"},
    {"e (files)", "edit the file on screen, or go back to its unsaved text"},
    {"(in the files, editing)",
     "every letter is typed; arrows, Home/End move the caret; PgUp/PgDn page; Ctrl+D/U do nothing"},
    {"Esc (files, editing)", "to reading, text kept; Ctrl+S saves it from there and x x throws it away"},
    {"Ctrl+Z / Ctrl+Y (files)", "editing: undo / redo (or Ctrl+Shift+Z), as in the pad"},
    {"Ctrl+S (files)", "save; and from the reading view while there is unsaved text"},
    {"x x (files)", "throw away unsaved text and show the file as it is on disk"},
    {"(selecting)", "the scroll keys move the caret; v anchors, y or Ctrl+C copies, Esc leaves"},
    {"Ctrl+C (selecting)", "copies · to interrupt something instead, leave the selection first"},
    {"Enter (selecting)", "put the selected rows in the agent's composer, unsent, and go back to it"},
    {"Enter (ask)", "send · with nothing typed, type the chosen command at the shell"},
    {"Ctrl+L (ask)", "end the conversation and start fresh — the child goes too"},
    {"Esc or q", "back to the agent (shell, find box, editing keep both; ask and pad keep q; worktrees keep Esc)"},
}};

// Arrows step shells, PageUp and PageDown become scroll commands, and any other non-character key
// gives nullopt; characters are then matched case-blind.
std::optional<HubCommand> hub_key_command(const KeyEvent& key) {
  switch (key.code) {
    case KeyCode::Left: return HubCommand::PreviousShell;
    case KeyCode::Right: return HubCommand::NextShell;
    case KeyCode::PageUp: return scroll_command(KeyCode::PageUp);
    case KeyCode::PageDown: return scroll_command(KeyCode::PageDown);
    case KeyCode::Char: break;
    default: return std::nullopt;
  }
  char32_t c = key.ch;
  // Only ASCII a–z are folded, so 'j' and 'J' both scroll down; '?' and every unlisted character
  // give nullopt here.
  if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  switch (c) {
    case 'A': return HubCommand::ShowAsk;
    case 'B': return HubCommand::BrowseFiles;
    case 'C': return HubCommand::NewShell;
    case 'D': return HubCommand::ToggleDiagnostics;
    case 'E': return HubCommand::ShowFiles;
    case 'G': return HubCommand::ShowGit;
    case 'J': return scroll_command(KeyCode::Down);
    case 'K': return scroll_command(KeyCode::Up);
    case 'L': return HubCommand::CycleLayout;
    case 'N': return HubCommand::NextAgent;
    case 'O': return HubCommand::AnotherAgent;
    case 'P': return HubCommand::ShowPad;
    case 'Q': return HubCommand::QuitProgram;
    case 'S': return HubCommand::ShowShell;
    case 'T': return HubCommand::ToggleTheme;
    case 'W': return HubCommand::ShowQueue;
    case 'X': return HubCommand::CloseShell;
    case 'Z': return HubCommand::ToggleRightPane;
    default: return std::nullopt;
  }
}

bool screen_has_right_pane(const App& app) { return split_screen(app.screen, app.right_hidden).right.has_value(); }

// Any running agent, any running shell in any workspace, or an unsaved file in the files view
// counts; QuitProgram asks for confirmation when this is true.
bool any_child_live(const App& app) {
  for (const auto& agent : app.agents)
    if (agent_running(agent)) return true;
  for (const auto& ws : app.workspaces)
    if (ws.shells.any_running()) return true;
  return app.files.unsaved_file_name().has_value();
}

// Each workspace's pad warning is joined with " · ": warnings "a" and "b" give "a · b"; nullopt
// when no pad has one.
std::optional<std::string> pad_quit_warning(const App& app) {
  std::optional<std::string> out;
  for (const auto& ws : app.workspaces)
    if (auto warning = ws.pad.quit_warning()) out = out ? fmt::format("{} · {}", *out, *warning) : *warning;
  return out;
}

namespace {

void focus_right_if_room(App& app) {
  if (screen_has_right_pane(app)) set_right_focus(app, true);
}

void show_and_focus_shell(App& app) {
  set_right_view(app, RightView::Shell);
  focus_right_if_room(app);
}

// Two steps: the first call arms the active shell; a later call closes it only if it is the same
// armed shell (same directory and id) and close_shell_prompt_drawn shows the prompt was drawn for
// it in between. With no active shell, both marks are cleared and nothing else happens.
void close_shell_command(App& app) {
  Workspace& ws = app.workspaces[app.current_workspace];
  std::optional<std::uint64_t> active = ws.shells.active_id();
  if (!active) {
    app.close_shell_armed.reset();
    app.close_shell_prompt_drawn.reset();
    return;
  }
  set_right_view(app, RightView::Shell);
  // A command waiting for this very shell is dropped with a notice already on the first step, so
  // it cannot be typed into a shell about to close.
  if (app.pending_handoff && app.pending_handoff->shell_id == *active &&
      same_path(app.pending_handoff->dir, ws.dir)) {
    PendingHandoff handoff = std::move(*app.pending_handoff);
    app.pending_handoff.reset();
    for (auto& other : app.workspaces)
      if (same_path(other.dir, handoff.dir)) {
        other.ask.add_notice(fmt::format(
            "`{}` was never typed: you started closing its target shell. It is still in the answer above.",
            handoff.command));
        break;
      }
  }
  ShellRef target{ws.dir, *active};
  // Moved out and reset so any mismatch below re-arms the new target instead of leaving a stale
  // one.
  std::optional<ShellRef> armed = std::move(app.close_shell_armed);
  app.close_shell_armed.reset();
  if (armed && armed->dir == target.dir && armed->shell_id == target.shell_id && app.close_shell_prompt_drawn &&
      *app.close_shell_prompt_drawn == target) {
    app.close_shell_prompt_drawn.reset();
    ws.shells.close_shell(*active);
    // With the last shell gone, focus returns to the agent.
    if (ws.shells.empty()) set_right_focus(app, false);
    return;
  }
  // Re-arming clears the drawn mark, so the prompt must be drawn again for this target before a
  // repeat closes it.
  app.close_shell_prompt_drawn.reset();
  app.close_shell_armed = std::move(target);
}

}  // namespace

// Scroll commands are key codes cast into HubCommand, so they are cast back and given to the
// active pane's scroll_key, whose error becomes an AppError. Every other command returns Redraw,
// except QuitProgram, which may return Quit.
std::expected<TurnOutcome, AppError> run_hub_command(App& app, HubCommand command, bool confirm) {
  if (is_scroll_command(command)) {
    KeyEvent key = KeyEvent::key(KeyCode(std::uint8_t(command)));
    auto r = active_pane_mut(app).scroll_key(key);
    if (!r) return std::unexpected(app_error(r.error()));
    return TurnOutcome::Redraw;
  }
  Workspace& ws = app.workspaces[app.current_workspace];
  switch (command) {
    case HubCommand::ShowHub: app.hub = HubState::CommandsShown; break;
    case HubCommand::QuitProgram:
      // A confirmed quit ends at once: the drafts were kept on the first, unconfirmed press.
      if (confirm) return TurnOutcome::Quit;
      // Unsaved text and queued items are kept in drafts now, so that the
      // confirmation says where before anything is lost.
      keep_at_end(app);
      // Confirmation is needed if the first agent runs, any child is live, or keep_at_end left
      // notes; confirm_pending makes the hub ask, and the quit waits for the repeat.
      if (agent_running(app.agents.front()) || any_child_live(app) || !kept_notes(app).empty()) {
        app.confirm_pending = true;
        break;
      }
      return TurnOutcome::Quit;
    case HubCommand::ShowGit: set_right_view(app, RightView::Git); break;
    case HubCommand::ShowFiles:
      // The "◆ F1, E" hint leads to what it announced, not to the list the
      // view was left in.
      if (app.view != RightView::Files) panes::viewer::show_what_waits(app.files);
      set_right_view(app, RightView::Files);
      break;
    case HubCommand::ShowQueue: set_right_view(app, RightView::Queue); break;
    case HubCommand::BrowseFiles:
      panes::viewer::open_file_list(app.files);
      set_right_view(app, RightView::Files);
      focus_right_if_room(app);
      break;
    case HubCommand::ShowShell:
      // ShowShell opens a shell only when there is none; NewShell always opens one.
      if (ws.shells.empty()) ws.shells.open_shell();
      show_and_focus_shell(app);
      break;
    case HubCommand::NewShell:
      ws.shells.open_shell();
      show_and_focus_shell(app);
      break;
    case HubCommand::PreviousShell:
    case HubCommand::NextShell:
      // With no shells, stepping does nothing and the view is not changed.
      if (ws.shells.empty()) break;
      ws.shells.step_active(command == HubCommand::NextShell ? 1 : -1);
      show_and_focus_shell(app);
      break;
    case HubCommand::CloseShell: close_shell_command(app); break;
    case HubCommand::ShowPad:
      set_right_view(app, RightView::Pad);
      focus_right_if_room(app);
      break;
    case HubCommand::FocusAgent: set_right_focus(app, false); break;
    case HubCommand::FocusRight:
      if (app.right_hidden) show_right_pane(app);
      focus_right_if_room(app);
      break;
    case HubCommand::NextAgent:
      // Wraps: with 3 agents and the third current, (2 + 1) % 3 selects agent 0.
      select_agent(app, (app.current_agent + 1) % app.agents.size());
      set_right_focus(app, false);
      break;
    case HubCommand::AnotherAgent:
      // The chooser opens only when there is a right pane to hold it; otherwise git is only made
      // the view.
      set_right_view(app, RightView::Git);
      if (screen_has_right_pane(app)) {
        set_right_focus(app, true);
        open_agent_chooser(*app.git);
      }
      break;
    case HubCommand::ToggleRightPane:
      // Both the stored right area and the geometry are reset so the next layout is recomputed;
      // hiding also hands focus back to the agent.
      app.right_hidden = !app.right_hidden;
      app.right_area.reset();
      reset_geometry(app);
      if (app.right_hidden) set_right_focus(app, false);
      break;
    case HubCommand::CycleLayout:
      // Cycles Auto → OneColumn → TwoColumns → Auto.
      app.agent_layout = app.agent_layout == AgentLayout::Auto        ? AgentLayout::OneColumn
                         : app.agent_layout == AgentLayout::OneColumn ? AgentLayout::TwoColumns
                                                                       : AgentLayout::Auto;
      reset_geometry(app);
      break;
    case HubCommand::ToggleDiagnostics:
      // Leaving diagnostics returns to the view recorded in view_before_diagnostics rather than to
      // a fixed view.
      set_right_view(app, app.view == RightView::Diagnostics ? app.view_before_diagnostics : RightView::Diagnostics);
      break;
    case HubCommand::ShowAsk:
      // The ask opens with its context cleared.
      ws.ask.set_context(std::nullopt);
      if (app.view != RightView::Ask) set_right_view(app, RightView::Ask);
      focus_right_if_room(app);
      break;
    case HubCommand::SelectRows:
      // A toggle: entering records in selection_took_focus whether focus was on the agent, so that
      // leaving gives focus back only then. With no room for a right pane, nothing happens.
      if (!app.selection) {
        if (app.right_hidden) show_right_pane(app);
        if (screen_has_right_pane(app)) {
          bool from_agent = !app.right_focused;
          app.selection = SelectionCaret{};
          set_right_focus(app, true);
          app.selection_took_focus = from_agent;
        }
      } else {
        app.selection.reset();
        if (app.selection_took_focus) set_right_focus(app, false);
      }
      break;
    case HubCommand::ToggleTheme:
      // The theme is passed to the files view and to the ask and pad of every workspace, not only
      // the current one.
      app.theme = app.theme == Theme::Dark ? Theme::Light : Theme::Dark;
      app.files.set_theme(app.theme);
      for (auto& w : app.workspaces) {
        w.ask.set_theme(app.theme);
        w.pad.set_theme(app.theme);
      }
      break;
    case HubCommand::VerbatimNext: app.verbatim_next = true; break;
  }
  return TurnOutcome::Redraw;
}

// Returns a message when the id is unknown or is the first agent, the session's own, and nullopt
// once closed. The current agent's id is kept across the erase because indices shift; if the
// closed pane was current, agent 0 becomes current. The closed agent's followed session id is
// claimed for all agents, then places and queue targets are refreshed.
std::optional<std::string> close_agent_pane(App& app, std::uint64_t id) {
  auto it = std::ranges::find_if(app.agents, [&](const HostedAgent& a) { return a.id == id; });
  if (it == app.agents.end()) return std::string("that pane has already gone.");
  if (it == app.agents.begin()) return std::string(kSessionPaneRefusal);
  std::uint64_t current_id = app.agents[app.current_agent].id;
  std::optional<std::string> followed = followed_session_id(it->link);
  app.agents.erase(it);
  reset_geometry(app);
  if (followed) claim_for_all_agents(app, std::move(*followed));
  auto cur = std::ranges::find_if(app.agents, [&](const HostedAgent& a) { return a.id == current_id; });
  app.current_agent = cur == app.agents.end() ? 0 : std::size_t(cur - app.agents.begin());
  refresh_places(app);
  refresh_queue_targets(app);
  return std::nullopt;
}

void cancel_pending_handoff(App& app) {
  if (!app.pending_handoff) return;
  PendingHandoff handoff = std::move(*app.pending_handoff);
  app.pending_handoff.reset();
  for (auto& ws : app.workspaces)
    if (same_path(ws.dir, handoff.dir)) {
      ws.ask.add_notice(fmt::format(
          "`{}` was never typed: you interacted before its shell was ready. It is still in the answer above — "
          "return to the shell you want, pick it with `tab`, and press `enter` again.",
          handoff.command));
      return;
    }
}

std::vector<tui::Line> hub_rows(std::span<const HubRow> table, AgentLayout layout, tui::Rect agents_area,
                                std::size_t agent_count) {
  std::vector<tui::Line> lines;
  lines.reserve(table.size());
  for (const HubRow& row : table) {
    std::string text(row.text);
    // The layout row reports mode and effect: with fewer than 2 agents "1 column; one agent"; two
    // columns only when the layout is not OneColumn and the inner width of a bordered half of the
    // agents area reaches 80; TwoColumns that does not fit reads "too narrow".
    if (row.key == "L" || row.key == "F1, L") {
      std::string_view mode = layout == AgentLayout::Auto ? "Auto" : layout == AgentLayout::OneColumn ? "One column"
                                                                                                       : "Two columns";
      tui::Rect half{agents_area.x, agents_area.y, std::uint16_t(agents_area.width / 2), agents_area.height};
      std::string_view state = agent_count < 2                                                 ? "1 column; one agent"
                               : layout != AgentLayout::OneColumn && inner_of_bordered(half).width >= 80 ? "2 columns"
                               : layout == AgentLayout::TwoColumns ? "1 column; too narrow"
                                                                   : "1 column";
      text = fmt::format("layout: {} ({}); cycle", mode, state);
    }
    std::string key(row.key);
    // Keys are padded to 24 display columns by str_width, so "F1" gets 22 spaces; a wider key is
    // left as it is.
    std::size_t w = str_width(key);
    if (w < 24) key.append(24 - w, ' ');
    lines.emplace_back(std::vector<tui::Span>{
        tui::Span(std::move(key), tui::fg(tui::colors::Cyan).add(tui::Modifier::Bold)),
        tui::Span(std::move(text), tui::fg(tui::colors::Gray))});
  }
  return lines;
}

namespace {

// Rows of the pop-up inside its border for a table of `rows` rows.
std::size_t popup_rows(const App& app, std::size_t rows) {
  // Table rows plus the 2 border rows, capped at the screen height, minus the border also capped:
  // 65 rows on a 30-row screen give 30 − 2 = 28; on a 1-row screen 1 − 1 = 0, never an underflow.
  return std::min<std::size_t>(app.screen.height, rows + 2) - std::min<std::size_t>(app.screen.height, 2);
}

}  // namespace

ScrollState reference_scroll(const App& app) {
  ScrollState s{0, kKeyReference.size(), popup_rows(app, kKeyReference.size())};
  // The stored top is clamped each time, so a top saved on a taller screen cannot scroll past the
  // end after a resize.
  s.top = std::min(app.reference_top, s.max_top());
  return s;
}

bool scroll_reference(App& app, const KeyEvent& key) {
  if (app.hub != HubState::ReferenceShown) return false;
  switch (key.code) {
    case KeyCode::Up:
    case KeyCode::Down:
    case KeyCode::Home:
    case KeyCode::End: break;
    default: return false;
  }
  ScrollState s = reference_scroll(app);
  // Only Up, Down, Home and End, only while the reference is shown, and only when it is taller
  // than its rows; otherwise false so the key is handled elsewhere.
  if (s.len <= s.height) return false;
  scroll_by_key(s, key);
  app.reference_top = s.top;
  return true;
}

void draw_hub_popup(const App& app, tui::Frame& frame) {
  if (app.hub == HubState::Closed) return;
  bool commands = app.hub == HubState::CommandsShown;
  std::span<const HubRow> table = commands ? std::span<const HubRow>(kHubTable) : std::span<const HubRow>(kKeyReference);
  auto split = split_screen(app.screen, app.right_hidden);
  std::vector<tui::Line> lines = hub_rows(table, app.agent_layout, split.agents, app.agents.size());
  // A reference taller than the screen scrolls, and shows so with a
  // scrollbar in a column of its own.
  ScrollState scroll = commands ? ScrollState{} : reference_scroll(app);
  bool scrolls = scroll.len > scroll.height;
  std::size_t widest = 0;
  for (const auto& l : lines) widest = std::max(widest, spans_width(l.spans));
  std::uint16_t height = std::uint16_t(std::min<std::size_t>(app.screen.height, lines.size() + 2));
  // Widest line plus 2 border columns, plus 1 for a scrollbar, capped at the screen; centred, so a
  // 21-row table 60 columns wide on a 100×40 screen is 62×23 at offset (19, 8).
  std::uint16_t width = std::uint16_t(std::min<std::size_t>(app.screen.width, widest + (scrolls ? 3 : 2)));
  tui::Rect area{std::uint16_t(app.screen.x + (app.screen.width - width) / 2),
                 std::uint16_t(app.screen.y + (app.screen.height - height) / 2), width, height};
  clear_area(frame.buffer, area);
  draw_pane_block(frame.buffer, area, tui::Line(std::string(commands ? kHubTitle : kReferenceTitle)), true,
                  app.no_color);
  tui::Rect inner = inner_of_bordered(area);
  // A column is kept for the scrollbar only when the inner width is at least 24.
  std::uint16_t text_width = scrolls && inner.width >= 24 ? std::uint16_t(inner.width - 1) : inner.width;
  for (std::size_t i = 0; scroll.top + i < lines.size() && i < inner.height; ++i)
    frame.buffer.set_line(inner.x, std::uint16_t(inner.y + i), lines[scroll.top + i], text_width);
  if (scrolls) draw_scrollbar(scroll, frame.buffer, inner);
}

}  // namespace nolva::app
