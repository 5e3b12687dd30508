// Frame rendering: agent panes, the right pane, the selection, the cursor,
// the quit prompt's files and the hub pop-up, drawn in that order.
#include "app/render.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/agents.hpp"
#include "app/further_agents.hpp"
#include "app/dispatch.hpp"
#include "app/end_drafts.hpp"
#include "app/git_link.hpp"
#include "app/hub.hpp"
#include "app/selection.hpp"
#include "layout.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace nolva::app {

using tui::Line;
using tui::Span;
namespace colors = tui::colors;

// The samples are taken by value, so sorting them here leaves the caller's list in its original
// order.
float percentile_ms(std::vector<sync::Duration> samples, unsigned q) {
  std::ranges::sort(samples);
  return term::duration_ms(term::nearest_rank(samples, q));
}

void clear_area(tui::Buffer& buffer, tui::Rect area) { buffer.blank(area); }

// Below 30 columns the notice gives way to a fixed short text, so a room of 29 shows that text.
// Any wider room fits the notice itself with fit_tail_to_width.
std::string fit_notice(const std::string& notice, std::size_t room) {
  if (room < 30) return "refused · widen to see why";
  return fit_tail_to_width(notice, room);
}

namespace {

// Names the first reason in this order: a running agent, an unsaved file in the files view, then a
// running shell in any workspace. With none of these, the hint is only the way to quit.
std::string exit_hint(const App& app) {
  std::string lead;
  bool other_agent = std::ranges::any_of(app.agents, [](const HostedAgent& a) { return agent_running(a); });
  if (other_agent)
    lead = "another agent · ";
  else if (auto name = app.files.unsaved_file_name())
    lead = fmt::format("unsaved {} · ", *name);
  else if (std::ranges::any_of(app.workspaces, [](const Workspace& w) { return w.shells.any_running(); }))
    lead = "shell open · ";
  return lead + "F1, Q to quit";
}

// An agent that has exited shows its exit code after its name.
std::string agent_label(const HostedAgent& agent) {
  if (const auto& exit = agent.terminal.exit)
    return fmt::format(" {} · exited ({})", agent.terminal.name, exit->code);
  return " " + agent.terminal.name;
}

// The snapshot comes from the current agent. The worst frame is the larger of the longest frame in
// the current window and in the previous one. Each percentile sorts its own copy of the latencies.
void refresh_diagnostics(App& app) {
  app.diagnostics.snapshot = app.agents[app.current_agent].terminal.diagnostics();
  term::DrawingStats d;
  d.frames_drawn = app.frames_drawn;
  d.frame_bytes = app.last_frame_stats.bytes;
  d.frame_writes = app.last_frame_stats.writes;
  d.last_frame_ms = term::duration_ms(app.last_frame_time);
  d.worst_frame_ms = term::duration_ms(std::max(app.longest_frame, app.longest_frame_previous));
  d.frames_per_second = app.frames_per_second;
  d.render_ms = term::duration_ms(app.last_frame_stats.render_time);
  d.encode_ms = term::duration_ms(app.last_frame_stats.encode_time);
  d.write_ms = term::duration_ms(app.last_frame_stats.write_time);
  d.wake_ms = term::duration_ms(app.last_latency);
  d.wake_p95_ms = percentile_ms(app.latencies, 95);
  d.wake_p99_ms = percentile_ms(app.latencies, 99);
  d.maintenance_ms = term::duration_ms(app.turn_work_time);
  d.pty_resize_ms = term::duration_ms(app.post_draw_time);
  app.diagnostics.drawing = d;
}

// Here right is the bordered rectangle and area is its inside, which render_app stores in
// app.right_area before it calls this function.
void draw_right_pane(App& app, tui::Frame& frame, tui::Rect right) {
  tui::Rect area = *app.right_area;
  if (app.view == RightView::Diagnostics) refresh_diagnostics(app);
  Workspace& ws = app.workspaces[app.current_workspace];
  std::optional<std::uint64_t> active = ws.shells.active_id();
  // A close is armed here only when its directory and its shell id match this workspace and its
  // active shell, while the shell view is shown.
  bool shell_armed_here = app.view == RightView::Shell && active && app.close_shell_armed &&
                          same_path(app.close_shell_armed->dir, ws.dir) &&
                          app.close_shell_armed->shell_id == *active;
  clear_area(frame.buffer, area);
  // A shell that is armed but has not started shows this paragraph in place of the pane's own
  // rendering.
  if (shell_armed_here && !ws.shells.active_started()) {
    // A paragraph: wrapped to the area, never past it.
    auto lines = split_lines("This shell has not started.", area.width, {});
    for (std::size_t i = 0; i < lines.size() && i < area.height; ++i)
      frame.buffer.set_line(area.x, std::uint16_t(area.y + i), lines[i], area.width);
  } else
    active_pane_mut(app).render(frame, area);

  // The selection learns the rows it has before its hint counts them.
  if (app.selection) {
    // The caret and the anchor are clamped to the last row the area has. For example, with 10 rows
    // a caret at row 14 becomes 9; with 0 rows both become 0.
    SelectionCaret& s = *app.selection;
    s.visible_rows = area.height;
    std::uint16_t last = area.height > 0 ? std::uint16_t(area.height - 1) : 0;
    s.caret_row = std::min(s.caret_row, last);
    if (s.anchor) s.anchor = std::min(*s.anchor, last);
  }
  const panes::Pane& pane = active_pane(app);
  std::vector<Span> title;
  title.emplace_back(" ");
  std::string shell_prompt;
  auto prompt_style = tui::fg(colors::Yellow).add(tui::Modifier::Bold);
  if (shell_armed_here) {
    // A shell that takes typing is killed on the second F1, X; any other shell is closed.
    shell_prompt = ws.shells.takes_typing() ? "again F1, X: kill · " : "again F1, X: close · ";
    title.emplace_back(shell_prompt, prompt_style);
  }
  if (const auto& n = app.files.notice) title.emplace_back(fmt::format("{} · ", *n), prompt_style);
  if (app.selection) {
    std::string hint;
    if (app.selection->note)
      hint = fmt::format("{} · ", *app.selection->note);
    else if (app.selection->anchor) {
      std::size_t rows = selected_row_count(*app.selection);
      hint = fmt::format("{} row{} · y copy · ⏎ agent · ", rows, rows == 1 ? "" : "s");
    } else
      hint = "v more · y copy · ⏎ agent · ";
    title.emplace_back(std::move(hint), tui::fg(colors::Yellow));
  } else if (app.right_focused) {
    auto footer = pane.footer();
    title.emplace_back(footer ? fmt::format("{} · {} · ", pane.esc_hint(), *footer)
                              : fmt::format("{} · ", pane.esc_hint()),
                       tui::fg(colors::DarkGray));
  }
  // The files view waits to be seen: it holds unsaved text, or a changed file
  // it follows opens when it is shown again.
  if (app.view != RightView::Files && panes::viewer::waits_to_be_seen(app.files))
    title.emplace_back("◆ F1, E · ", prompt_style);
  if (app.current_workspace != 0)
    title.emplace_back(fmt::format("{} · ", ws.label), tui::fg(colors::Magenta).add(tui::Modifier::Bold));
  title.emplace_back(pane.title());
  title.emplace_back(" ");
  // The armed close is recorded as drawn only when the prompt is shown and is narrower than the
  // area, so later input can tell whether the prompt was on screen.
  if (!shell_prompt.empty() && right.height != 0 && str_width(shell_prompt) < area.width)
    app.close_shell_prompt_drawn = app.close_shell_armed;
  draw_pane_block(frame.buffer, right, Line(std::move(title)), app.right_focused, app.no_color);

  if (app.selection) {
    SelectionCaret& s = *app.selection;
    // The highlighted rows run from the smaller to the larger of the anchor and the caret. With no
    // anchor, only the caret's row is highlighted.
    std::uint16_t lo = s.anchor ? std::min(*s.anchor, s.caret_row) : s.caret_row;
    std::uint16_t hi = s.anchor ? std::max(*s.anchor, s.caret_row) : s.caret_row;
    // Rebuilt on every frame with one entry per row of the area, selected or not. These rows are
    // the text that copying and handing to an agent work from.
    app.rows_drawn.clear();
    for (std::uint16_t r = 0; r < area.height; ++r) {
      std::uint16_t y = std::uint16_t(area.y + r);
      // A row's text is what the view wrote there: the scrollbar or a border
      // inside the area is no part of it, so its trailing blanks trim.
      std::string text;
      for (std::uint16_t x = area.x; x < area.right(); ++x) {
        const tui::Cell& cell = frame.buffer.at(x, y);
        // Cells marked covered or chrome are left out of the row's text.
        if (!cell.covered && !cell.chrome) text += cell.symbol();
      }
      app.rows_drawn.push_back(trim_trailing_white_space(std::move(text)));
      if (r >= lo && r <= hi)
        for (std::uint16_t x = area.x; x < area.right(); ++x) {
          tui::Cell& cell = frame.buffer.at(x, y);
          // The Reversed modifier is flipped rather than set, so text that is already reversed
          // shows plain inside the selection and still stands out.
          cell.modifier = tui::has(cell.modifier, tui::Modifier::Reversed) ? cell.modifier & ~tui::Modifier::Reversed
                                                                           : cell.modifier | tui::Modifier::Reversed;
        }
    }
  }
}

// The quit prompt's files, one to a line, in a box at the screen's foot as
// wide as the widest line (the whole screen at most, so that a name in
// drafts reads whole at 80 columns). A cursor it covers is hidden.
void draw_quit_lines(const App& app, tui::Frame& frame, const std::vector<std::string>& lines) {
  // Two rows are added to the height for the border, and four columns to the width for the border
  // and one blank column on each side; both are clamped to the screen. For example, 3 lines whose
  // widest is 40 columns, on an 80×24 screen, give a 44×5 box on rows 19 to 23.
  std::size_t widest = 0;
  for (const auto& line : lines) widest = std::max(widest, str_width(line));
  const auto height = std::uint16_t(std::min<std::size_t>(app.screen.height, lines.size() + 2));
  const auto width = std::uint16_t(std::min<std::size_t>(app.screen.width, widest + 4));
  const tui::Rect area{app.screen.x, std::uint16_t(app.screen.y + app.screen.height - height), width, height};
  clear_area(frame.buffer, area);
  if (frame.cursor && area.contains(*frame.cursor)) frame.cursor.reset();
  draw_pane_block(frame.buffer, area, Line(std::string(" On quitting ")), false, app.no_color);
  const tui::Rect inner = inner_of_bordered(area);
  // An inside narrower than 2 columns leaves no room for the two blank margin columns.
  if (inner.width < 2) return;
  for (std::size_t i = 0; i < lines.size() && i < inner.height; ++i)
    frame.buffer.set_line(std::uint16_t(inner.x + 1), std::uint16_t(inner.y + i), Line(lines[i]),
                          std::uint16_t(inner.width - 2));
}

}  // namespace

// Besides drawing the frame, this records state that input handling reads later: the screen, the
// right pane's inner area, each agent's pane and inner area, the selection's rows, and which armed
// prompts were actually shown.
void render_app(App& app, tui::Frame& frame) {
  // 1-2. The screen and the room for a right pane.
  app.screen = frame.area();
  auto split = split_screen(app.screen, app.right_hidden);
  if (split.right) {
    app.right_area = inner_of_bordered(*split.right);
  } else {
    app.right_area.reset();
    // Without room for a right pane, focus returns to the agents and the selection is dropped,
    // because its rows no longer exist on screen.
    if (app.right_focused) set_right_focus(app, false);
    app.selection.reset();
  }

  // 3. Texts for the first pane's title.
  std::optional<std::string> confirm;
  std::optional<std::string> hint;
  // The exit hint is shown only once the first agent has an outcome and no quit confirmation is
  // pending.
  if (!app.confirm_pending && app.agents.front().outcome) hint = exit_hint(app);
  // The delivery, when present, pairs the target agent's id with the text to show for it.
  auto delivery = panes::next_delivery_text(app.queue);
  auto summary = panes::queue_summary(app.queue);

  // 4-6. Rectangles, labels, titles.
  std::size_t n = app.agents.size();
  std::vector<tui::Rect> rects = place_agent_panes(split.agents, n, app.current_agent, app.agent_layout);
  std::vector<std::string> labels, titles;
  for (std::size_t i = 0; i < n; ++i) {
    labels.push_back(agent_label(app.agents[i]));
    titles.push_back(agent_pane_title(app, i, inner_of_bordered(rects[i]).is_empty()));
  }

  // 7. Where the next delivery is shown.
  std::optional<std::size_t> delivery_pane;
  std::optional<std::size_t> delivery_target;
  // The delivery text is shown on its target's pane when that pane has height; otherwise it goes
  // to the first pane that has height. If no agent has the target's id, it is shown nowhere.
  if (delivery) {
    for (std::size_t i = 0; i < n; ++i)
      if (app.agents[i].id == delivery->first) delivery_target = i;
    if (delivery_target) {
      if (rects[*delivery_target].height != 0)
        delivery_pane = delivery_target;
      else
        for (std::size_t i = 0; i < n; ++i)
          if (rects[i].height != 0) {
            delivery_pane = i;
            break;
          }
    }
  }

  // The quit prompt comes first after the label; what it keeps goes to a
  // box of its own, a file to a line, when the title has no room for it.
  std::vector<std::string> quit_lines;
  if (app.confirm_pending && n > 0) {
    // The label and the title are counted, plus 4 columns for separators and the closing space.
    // For example, a label of 10, a title of 20 and an inside of 78 leave 44 columns for the
    // prompt. The second width given to quit_prompt leaves 4 columns for the box's border and
    // margins.
    std::size_t used = str_width(labels[0]) + str_width(titles[0]) + 3 + 1;
    if (delivery_pane == 0u) used += str_width(delivery->second) + 3;
    std::size_t inner = inner_of_bordered(rects[0]).width;
    auto prompt = quit_prompt(app, inner > used ? inner - used : 0, app.screen.width > 4 ? app.screen.width - 4 : 0);
    confirm = std::move(prompt.title);
    quit_lines = std::move(prompt.lines);
  }

  // 9. The notice's room in the first pane's title.
  std::optional<std::string> notice;
  if (app.notice && n > 0) {
    // Every other part that goes into the first title is counted, plus 3 columns for its " · ", so
    // the notice only gets the room that is left.
    std::size_t used = str_width(labels[0]) + str_width(titles[0]) + 4;
    if (delivery_pane == 0u) used += str_width(delivery->second) + 3;
    for (const auto* t : {&confirm, &hint, &summary})
      if (*t) used += str_width(**t) + 3;
    std::size_t inner = inner_of_bordered(rects[0]).width;
    notice = fit_notice(*app.notice, inner > used ? inner - used : 0);
  }

  // 10. The agent panes.
  app.kill_prompt_drawn.reset();
  std::optional<std::uint64_t> kill_target;
  // There is a kill target only when the worktree kill confirmation resolves to an agent id.
  if (app.git->kill_confirmation)
    if (auto target = worktree_kill_target(app, *app.git->kill_confirmation);
        auto* id = std::get_if<std::uint64_t>(&target))
      kill_target = *id;
  bool agent_side = !app.right_focused;
  for (std::size_t i = 0; i < n; ++i) {
    HostedAgent& agent = app.agents[i];
    std::string title;
    // On the target's own pane the delivery text stands alone. On any other pane it also names
    // where the target is placed.
    if (delivery_pane == i) {
      if (delivery_target == i)
        title += fmt::format(" {} ·", delivery->second);
      else
        title += fmt::format(" {} at {} ·", delivery->second,
                             place_label(app, agent_place(app.agents[*delivery_target])));
    }
    if (kill_target == agent.id) {
      std::string_view prompt =
          agent_running(agent) ? " x again to kill this running agent ·" : " x again to close this pane ·";
      // Only a prompt shown whole lets the second x kill.
      if (rects[i].height != 0 && str_width(title) + str_width(prompt) <= inner_of_bordered(rects[i]).width)
        app.kill_prompt_drawn = agent.id;
      title += prompt;
    } else if (app.close_agent_armed == agent.id) {
      title += " x again to close ·";
    }
    title += labels[i];
    title += titles[i];
    if (i == 0) {
      // In the first pane the title parts follow in this order: confirmation, notice, exit hint,
      // queue summary, each after a " · ".
      for (const auto* t : {&confirm, &notice, &hint, &summary})
        if (*t) title = fmt::format("{} · {}", title, **t);
    }
    title += ' ';
    draw_pane_block(frame.buffer, rects[i], Line(std::move(title)), agent_side && i == app.current_agent,
                    app.no_color);
    // The pane is recorded even when its inside is empty, because route_mouse hit-tests against
    // it. The inner area is updated only when it is not empty.
    agent.pane = rects[i];
    tui::Rect inside = inner_of_bordered(rects[i]);
    if (!inside.is_empty()) {
      agent.inner = inside;
      term::draw_terminal(agent.terminal, frame.buffer, inside);
    }
  }

  // 11-12. The right pane.
  app.close_shell_prompt_drawn.reset();
  clear_git_prompt_shown(*app.git);
  if (split.right) draw_right_pane(app, frame, *split.right);

  // 13. The cursor.
  if (!app.right_focused) {
    const HostedAgent& agent = app.agents[app.current_agent];
    tui::Rect inside = inner_of_bordered(agent.pane);
    if (!inside.is_empty())
      if (const auto& c = agent.terminal.cursor)
        frame.set_cursor(std::uint16_t(inside.x + std::min<std::uint16_t>(inside.width - 1, c->first)),
                         std::uint16_t(inside.y + std::min<std::uint16_t>(inside.height - 1, c->second)));
  } else if (app.right_area && !app.selection) {
    tui::Rect area = *app.right_area;
    if (!area.is_empty())
      if (auto c = active_pane(app).caret())
        frame.set_cursor(std::uint16_t(area.x + std::min<std::uint16_t>(area.width - 1, c->first)),
                         std::uint16_t(area.y + std::min<std::uint16_t>(area.height - 1, c->second)));
  }

  // The quit box is drawn after the cursor is placed, so it can hide a cursor that it covers.
  if (!quit_lines.empty()) draw_quit_lines(app, frame, quit_lines);

  // 14. The pop-up, last of everything.
  if (app.hub != HubState::Closed) {
    draw_hub_popup(app, frame);
    clear_git_prompt_shown(*app.git);
  }
}

}  // namespace nolva::app
