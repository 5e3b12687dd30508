// Routing of keys, mouse events, pastes and resizes.
#include "app/routing.hpp"

#include "app/agents.hpp"
#include "app/dispatch.hpp"
#include "app/git_link.hpp"
#include "app/hub.hpp"
#include "app/selection.hpp"
#include "layout.hpp"
#include "panes/key_chords.hpp"

namespace nolva::app {

using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;
using pty::MouseEvent;
using pty::MouseEventKind;

namespace {

bool has_mod(const KeyEvent& k, KeyModifiers m) { return pty::has(k.modifiers, m); }
using panes::ctrl_or_alt;
using panes::is_char;
using panes::plain;
bool is_fn(const KeyEvent& k, std::uint8_t n) { return k.code == KeyCode::F && k.fn == n; }
// Modifiers other than Shift.
bool beyond_shift(const KeyEvent& k) {
  // True for any modifier other than Shift; for example, Ctrl+Shift counts, but Shift alone does
  // not.
  return (std::uint8_t(k.modifiers) & ~std::uint8_t(KeyModifiers::Shift)) != 0;
}

std::expected<Routed, AppError> from_turn(std::expected<TurnOutcome, AppError> r) {
  if (!r) return std::unexpected(r.error());
  return *r == TurnOutcome::Quit ? Routed::Quit : Routed::Redraw;
}

// What every input but a plain mouse move does first.
void clear_on_input(App& app) {
  // Every input except a plain mouse move cancels a pending handoff and clears the files view's
  // notices.
  cancel_pending_handoff(app);
  app.files.clear_notices();
  app.files.age_confirmation();
}

// The typing is noted before the key is sent. A send error becomes an AppError.
std::expected<Routed, AppError> send_to_agent(App& app, const KeyEvent& key) {
  note_agent_typing(app, key.code);
  auto r = app.agents[app.current_agent].terminal.send_key(key);
  if (!r) return std::unexpected(app_error(r.error()));
  return Routed::Redraw;
}

// Every key that reaches the open hub disarms a pending agent close. The drop helper also clears
// the quit confirmation and the armed shell close. F1 returns to the command list and keeps both.
std::expected<Routed, AppError> hub_key(App& app, const KeyEvent& key) {
  app.close_agent_armed.reset();
  auto drop = [&] {
    app.confirm_pending = false;
    app.close_shell_armed.reset();
    return Routed::Redraw;
  };
  // A key with a modifier beyond Shift leaves the hub open and only drops what was armed.
  if (beyond_shift(key)) return drop();
  if (key.code == KeyCode::Esc) {
    app.hub = HubState::Closed;
    return drop();
  }
  if (is_fn(key, 1)) {
    app.hub = HubState::CommandsShown;
    return Routed::Redraw;
  }
  if (is_char(key, '?')) {
    app.hub = HubState::ReferenceShown;
    app.reference_top = 0;
    return drop();
  }
  std::optional<HubCommand> command = hub_key_command(key);
  if (!command) {
    // A key that is not a command may scroll the key reference; whether it did or not, what was
    // armed is dropped.
    scroll_reference(app, key);
    return drop();
  }
  // The confirmation counts for this one command only. CloseShell keeps its arming so that a
  // repeated F1, X can close the shell. The hub is closed before the command runs, and the command
  // may open it again.
  bool confirm = std::exchange(app.confirm_pending, false);
  if (*command != HubCommand::CloseShell) app.close_shell_armed.reset();
  app.hub = HubState::Closed;
  return from_turn(run_hub_command(app, *command, confirm));
}

// Caret keys are checked first, then v, then Ctrl+C. Any other key with Ctrl or Alt goes nowhere,
// so Ctrl+C copies even though modified keys are otherwise refused. The plain keys come last.
Routed selection_key(App& app, const KeyEvent& key) {
  SelectionCaret& s = *app.selection;
  if (move_selection_caret(s, key) != ScrollMove::NotAScrollKey) return Routed::Redraw;
  if (is_char(key, 'v') && !ctrl_or_alt(key)) {
    toggle_selection_anchor(s);
    return Routed::Redraw;
  }
  if (is_char(key, 'c') && has_mod(key, KeyModifiers::Control)) {
    copy_selection(app);
    return Routed::Redraw;
  }
  if (ctrl_or_alt(key)) return Routed::Nothing;
  if (key.code == KeyCode::Esc || is_char(key, 'q')) {
    end_selection(app);
    return Routed::Redraw;
  }
  if (is_char(key, 'y')) {
    copy_selection(app);
    return Routed::Redraw;
  }
  if (key.code == KeyCode::Enter) {
    hand_rows_to_agent(app);
    return Routed::Redraw;
  }
  return Routed::Nothing;
}

}  // namespace

std::expected<Routed, AppError> route_key(App& app, const KeyEvent& key) {
  // A key release does nothing at all; it does not even clear notices.
  if (key.kind == pty::KeyEventKind::Release) return Routed::Nothing;
  // 0. Every key.
  clear_on_input(app);
  // The notice lasts only until the next key press.
  app.notice.reset();
  // 1. A verbatim key.
  if (app.verbatim_next) {
    app.verbatim_next = false;
    app.close_shell_armed.reset();
    if (app.right_focused) {
      auto r = active_pane_mut(app).handle_key(key);
      if (!r) return std::unexpected(app_error(r.error()));
      return Routed::Redraw;
    }
    return send_to_agent(app, key);
  }
  // 2. The open hub.
  if (app.hub != HubState::Closed) return hub_key(app, key);
  // 3. Plain F1.
  if (is_fn(key, 1) && plain(key)) {
    app.close_agent_armed.reset();
    app.hub = HubState::CommandsShown;
    return Routed::Redraw;
  }
  // 4. The function-key commands.
  app.close_shell_armed.reset();
  bool confirm = std::exchange(app.confirm_pending, false);
  std::optional<std::uint64_t> armed_agent = std::exchange(app.close_agent_armed, std::nullopt);
  if (is_char(key, '\\') && has_mod(key, KeyModifiers::Control) && !has_mod(key, KeyModifiers::Alt))
    return from_turn(run_hub_command(app, HubCommand::VerbatimNext, confirm));
  if (key.code == KeyCode::F && plain(key)) {
    switch (key.fn) {
      case 4: return from_turn(run_hub_command(app, HubCommand::FocusAgent, confirm));
      case 5: return from_turn(run_hub_command(app, HubCommand::FocusRight, confirm));
      case 7: return from_turn(run_hub_command(app, HubCommand::SelectRows, confirm));
      case 12: return from_turn(run_hub_command(app, HubCommand::VerbatimNext, confirm));
      default: break;
    }
  }
  // 5. The focused right pane.
  if (!app.selection && app.right_focused) {
    auto r = active_pane_mut(app).handle_key(key);
    if (!r) return std::unexpected(app_error(r.error()));
    if (*r == panes::KeyOutcome::Handled) return Routed::Redraw;
    if ((key.code == KeyCode::Esc || is_char(key, 'q')) && !ctrl_or_alt(key)) {
      if (app.view == RightView::Ask) set_right_view(app, app.view_before_diagnostics);
      set_right_focus(app, false);
      return Routed::Redraw;
    }
    return Routed::Nothing;
  }
  // 6. The selection.
  if (app.selection && app.right_focused) return selection_key(app, key);
  // 7. The current agent.
  HostedAgent& agent = app.agents[app.current_agent];
  // x on an exited agent: the first pane refuses. For any other pane, the first x arms the close
  // and a second x right after it closes the pane. For example, with agent 7 exited, x arms 7, and
  // the next x finds armed_agent equal to 7 and closes it. Any key in between disarms.
  if (is_char(key, 'x') && !ctrl_or_alt(key) && !agent_running(agent)) {
    if (app.current_agent == 0)
      app.notice = std::string(kSessionPaneRefusal);
    else if (armed_agent == agent.id)
      app.notice = close_agent_pane(app, agent.id);
    else
      app.close_agent_armed = agent.id;
    return Routed::Redraw;
  }
  return send_to_agent(app, key);
}

std::expected<Routed, AppError> route_mouse(App& app, const MouseEvent& mouse) {
  bool moved = mouse.kind == MouseEventKind::Moved;
  // Plain moves leave notices and arming untouched.
  if (!moved) {
    clear_on_input(app);
    app.close_shell_armed.reset();
  }
  // 2. The target.
  MouseCapture target = app.capture;
  // A capture overrides hit-testing, so a drag keeps going to the pane where it began, even
  // outside it.
  if (target.kind == MouseCapture::Kind::None) {
    tui::Position p{mouse.column, mouse.row};
    for (const auto& agent : app.agents)
      if (agent.pane.contains(p)) {
        tui::Rect inside = inner_of_bordered(agent.pane);
        // A press on an agent's border is targeted but not inside, so it is not forwarded to the
        // agent.
        target = MouseCapture{MouseCapture::Kind::Agent, agent.id, !inside.is_empty() && inside.contains(p), {}};
        break;
      }
    if (target.kind == MouseCapture::Kind::None && app.right_area && app.right_area->contains(p)) {
      target.kind = MouseCapture::Kind::Right;
      // The shell under the pointer is recorded, so a later event can detect that the shell has
      // changed.
      if (app.view == RightView::Shell) target.shell = app.workspaces[app.current_workspace].shells.active_id();
    }
    // An event outside every pane still redraws unless it is a plain move, because the notices
    // were cleared.
    if (target.kind == MouseCapture::Kind::None) return moved ? Routed::Nothing : Routed::Redraw;
  }
  bool press = mouse.kind == MouseEventKind::Down;
  bool release = mouse.kind == MouseEventKind::Up;
  bool left = mouse.button == pty::MouseButton::Left;
  // 3. A press moves the focus and captures.
  if (press) {
    // A press moves focus to the side it hits, selects a pressed agent, captures the target and
    // disarms every pending confirmation.
    bool right_side = target.kind == MouseCapture::Kind::Right;
    if (right_side != app.right_focused) set_right_focus(app, right_side);
    if (target.kind == MouseCapture::Kind::Agent) {
      for (std::size_t i = 0; i < app.agents.size(); ++i)
        if (app.agents[i].id == target.agent_id) select_agent(app, i);
      app.drag = DragState::None;
    }
    app.capture = target;
    app.confirm_pending = false;
    app.close_agent_armed.reset();
    cancel_git_armed(*app.git);
  }
  // A move changes nothing of nolva's own unless a pane takes it: while an
  // agent wants every motion, moves come by the hundred and draw no frame.
  bool taken = !moved;
  // A release ends the capture and any drag.
  auto finish = [&]() -> Routed {
    if (release) {
      app.capture = MouseCapture{};
      app.drag = DragState::None;
    }
    return taken ? Routed::Redraw : Routed::Nothing;
  };
  if (target.kind == MouseCapture::Kind::Right) {
    // 4. The right pane.
    Workspace& ws = app.workspaces[app.current_workspace];
    // The event is dropped when the active shell has changed since capture, when the view has left
    // the shell, or when the right pane is gone.
    bool stale = (app.view == RightView::Shell && target.shell != ws.shells.active_id()) ||
                 (target.shell && app.view != RightView::Shell) || !app.right_area;
    if (stale) return finish();
    tui::Rect area = *app.right_area;
    MouseEvent local = mouse;
    // Coordinates become relative to the area and are clamped into it. For example, with the area
    // at x 50 and 30 columns wide, column 90 becomes 29 and column 40 becomes 0.
    local.column = std::uint16_t(std::min<int>(std::max<int>(mouse.column - area.x, 0), std::max(area.width - 1, 0)));
    local.row = std::uint16_t(std::min<int>(std::max<int>(mouse.row - area.y, 0), std::max(area.height - 1, 0)));
    if (press && left) {
      app.press_row = local.row;
      app.drag = DragState::Pressed;
    }
    auto r = active_pane_mut(app).handle_mouse(local);
    if (!r) return std::unexpected(app_error(r.error()));
    if (*r == panes::KeyOutcome::Handled) taken = true;
    // Only events the pane ignores reach the selection. The wheel moves its caret. A left drag
    // after a press rebuilds the selection from the pressed row and the current row, each clamped
    // to the last row. The release that ends such a drag copies the selection.
    if (*r == panes::KeyOutcome::Ignored) {
      std::uint16_t last = area.height > 0 ? std::uint16_t(area.height - 1) : 0;
      if ((mouse.kind == MouseEventKind::ScrollUp || mouse.kind == MouseEventKind::ScrollDown) && app.selection) {
        wheel_selection_caret(*app.selection, mouse.kind == MouseEventKind::ScrollUp);
      } else if (mouse.kind == MouseEventKind::Drag && left && app.drag != DragState::None) {
        app.drag = DragState::Dragging;
        app.selection = SelectionCaret{std::nullopt, std::min(app.press_row, last), std::min(local.row, last),
                                       area.height};
      } else if (release && left && app.drag == DragState::Dragging) {
        copy_selection(app);
      }
    }
    return finish();
  }
  // 5. An agent pane, inside its border.
  if (target.inside) {
    HostedAgent* agent = agent_by_id(app, target.agent_id);
    if (agent) {
      tui::Rect inside = inner_of_bordered(agent->pane);
      if (!inside.is_empty()) {
        MouseEvent local = mouse;
        local.column =
            std::uint16_t(std::min<int>(std::max<int>(mouse.column - inside.x, 0), inside.width - 1));
        local.row = std::uint16_t(std::min<int>(std::max<int>(mouse.row - inside.y, 0), inside.height - 1));
        auto r = agent->terminal.send_mouse(local);
        if (!r) return std::unexpected(app_error(r.error()));
      }
    }
  }
  return finish();
}

// A paste into the focused pane redraws only when the pane handles it. A paste to an agent marks
// the agent as typed, also as typed while busy when it is not idle, and refreshes the queue's
// targets before the text is sent.
std::expected<Routed, AppError> route_paste(App& app, const std::string& text) {
  clear_on_input(app);
  Routed outcome = Routed::Redraw;
  if (app.right_focused) {
    auto r = active_pane_mut(app).paste(text);
    if (!r) return std::unexpected(app_error(r.error()));
    outcome = *r == panes::KeyOutcome::Handled ? Routed::Redraw : Routed::Nothing;
  } else {
    HostedAgent& agent = app.agents[app.current_agent];
    agent.typed = true;
    if (agent.status != AgentState::Idle) agent.typed_while_busy = true;
    refresh_queue_targets(app);
    auto r = agent.terminal.paste(text);
    if (!r) return std::unexpected(app_error(r.error()));
  }
  // A paste, like a key, ends every pending confirmation.
  app.confirm_pending = false;
  app.close_shell_armed.reset();
  app.close_agent_armed.reset();
  cancel_git_armed(*app.git);
  return outcome;
}

Routed route_resize(App& app, const pty::ResizeEvent& size) {
  // The right area is cleared until the next render computes it again. Focus leaves a right pane
  // that the new size has no room for.
  app.screen = tui::Rect{0, 0, size.columns, size.rows};
  app.right_area.reset();
  reset_geometry(app);
  if (!split_screen(app.screen, app.right_hidden).right && app.right_focused) set_right_focus(app, false);
  return Routed::Redraw;
}

namespace {

// Input a child refused (it has not read what already waits for it) becomes
// the notice: the latest refusal wins.
bool take_input_refusals(App& app) {
  // Every agent's and every shell's refusal is taken, so none is left for a later turn. When
  // several children refused, the last one taken, in workspace order, becomes the notice.
  std::optional<std::string> refusal;
  for (auto& agent : app.agents)
    if (auto r = agent.terminal.take_input_refusal()) refusal = std::move(r);
  for (auto& ws : app.workspaces)
    if (auto r = ws.shells.take_input_refusal()) refusal = std::move(r);
  if (!refusal) return false;
  app.notice = std::move(refusal);
  return true;
}

}  // namespace

std::expected<Routed, AppError> route_input(App& app, const pty::Event& event) {
  auto routed = std::visit(
      [&](const auto& e) -> std::expected<Routed, AppError> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, KeyEvent>)
          return route_key(app, e);
        else if constexpr (std::is_same_v<T, MouseEvent>)
          return route_mouse(app, e);
        else if constexpr (std::is_same_v<T, pty::PasteEvent>)
          return route_paste(app, e.text);
        else if constexpr (std::is_same_v<T, pty::ResizeEvent>)
          return route_resize(app, e);
        else
          return Routed::Nothing;
      },
      event);
  // Refusals are collected only after successful routing. When there are any, the result becomes
  // Redraw even if the input itself changed nothing.
  if (routed && take_input_refusals(app)) return Routed::Redraw;
  return routed;
}

}  // namespace nolva::app
