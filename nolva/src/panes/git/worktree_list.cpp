// The worktree list and the agent chooser: their rows, drawing, keys and
// mouse, and the requests they leave.
#include "panes/git/worktree_list.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "panes/key_chords.hpp"
#include "paths.hpp"
#include "text.hpp"
#include "text/scroll.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes {
namespace {

using pty::KeyCode;
using pty::KeyModifiers;

// The marker that flags the current place or the hosted agent; kNoMarker is three spaces, so
// marked and unmarked texts start in the same column.
constexpr std::string_view kMarker = " \u25b8 ";
constexpr std::string_view kNoMarker = "   ";
// Suffix of the launch row when its words fit; kTooLong replaces it when they do not, and that row
// then cannot be run.
constexpr std::string_view kAsLaunched = " as launched";
constexpr std::string_view kTooLong = " too long \u00b7 widen to run";

// Subtraction that stops at zero, so widths never wrap around: sub0(3, 5) is 0, sub0(5, 3) is 2.
std::size_t sub0(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }


tui::Style gray() { return tui::fg(tui::colors::Gray); }
tui::Style dark_gray() { return tui::fg(tui::colors::DarkGray); }
tui::Style cyan_bold() { return tui::fg(tui::colors::Cyan).add(tui::Modifier::Bold); }

// The note at the right edge: one space, then the parts joined with " · ".
std::string note_of(const std::vector<std::string>& parts) {
  if (parts.empty()) return {};
  std::string out = " ";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " \u00b7 ";
    out += parts[i];
  }
  return out;
}

// Marker and text, spaces, the note: the note stands at the right edge.
std::vector<tui::Span> row_spans(std::string_view marker, std::string_view text, tui::Style style,
                                 const std::string& note, std::size_t width) {
  // The text gets what the marker and note leave, and the fill pads it so the note ends at the
  // right edge. With width 40, a marker of 3 and a note of 8, room is 29, so a 10-column text gets
  // 19 spaces. A note wider than the width leaves room 0 and an empty text.
  std::size_t room = sub0(sub0(width, str_width(marker)), str_width(note));
  std::string cut = fit_to_width(text, room);
  std::size_t fill = sub0(room, str_width(cut));
  return {tui::Span(std::string(marker), style), tui::Span(std::move(cut), style), tui::Span(std::string(fill, ' ')),
          tui::Span(note, dark_gray())};
}

// Remembers the selected place by path, so set_git_places can find it again after the list is
// reordered; none when the selection is past the end, as with an empty list.
void remember_place(GitPane& pane) {
  pane.selected_place_path =
      pane.place_selection < pane.places.size() ? std::optional(pane.places[pane.place_selection].path) : std::nullopt;
}

void draw_lines(tui::Frame& frame, tui::Rect area, const std::vector<tui::Line>& lines, std::size_t top,
                std::size_t width) {
  for (std::size_t i = 0; i < area.height && top + i < lines.size(); ++i)
    frame.buffer.set_line(area.x, std::uint16_t(area.y + i), lines[top + i], std::uint16_t(width));
}

}  // namespace

// Returns whether a redraw is due: false when the places are unchanged, and true only while the
// list is open and the agent chooser is not. The selection follows the remembered path when that
// path is still listed; otherwise it is clamped to the last row, or 0 for an empty list.
bool set_git_places(GitPane& pane, std::vector<Place> places) {
  if (places == pane.places) return false;
  pane.places = std::move(places);
  if (pane.selected_place_path) {
    auto it = std::ranges::find_if(pane.places, [&](const Place& p) { return same_path(p.path, *pane.selected_place_path); });
    if (it != pane.places.end()) pane.place_selection = std::size_t(it - pane.places.begin());
  }
  pane.place_selection = std::min(pane.place_selection, sub0(pane.places.size(), 1));
  remember_place(pane);
  return pane.list_open && !pane.chooser_directory;
}

KeyOutcome move_place_selection(GitPane& pane, int step) {
  std::size_t n = pane.places.size();
  if (n == 0) return KeyOutcome::Ignored;
  // Wraps around at both ends: stepping up from row 0 of 5 lands on row 4.
  pane.place_selection = step < 0 ? (pane.place_selection + n - 1) % n : (pane.place_selection + 1) % n;
  remember_place(pane);
  ScrollState& s = pane.list_scroll;
  std::size_t row = pane.place_selection;
  // Scrolls just enough to keep the selection in view: with top 0 and height 5, row 7 gives top 3.
  // A height of 0 (never drawn) puts the row at the top, and max_top clamps the result.
  if (row < s.top)
    s.top = row;
  else if (row >= s.top + std::max<std::size_t>(s.height, 1))
    s.top = s.height == 0 ? row : row + 1 - s.height;
  s.top = std::min(s.top, s.max_top());
  return KeyOutcome::Handled;
}

// Greedy wrap: the first line has first_room columns, later lines later_room, both at least 1. The
// result always has at least one line, an empty one when there are no words. With first_room 10,
// "claude" fits (6), but adding "--resume" needs 15, so it opens the second line.
std::vector<std::string> wrap_launch_words(const std::vector<std::string>& words, std::size_t first_room,
                                           std::size_t later_room) {
  first_room = std::max<std::size_t>(first_room, 1);
  later_room = std::max<std::size_t>(later_room, 1);
  std::vector<std::string> lines{std::string()};
  std::size_t used = 0;
  auto room = [&] { return lines.size() == 1 ? first_room : later_room; };
  auto new_line = [&] {
    lines.emplace_back();
    used = 0;
  };
  for (const auto& word : words) {
    std::size_t w = str_width(word);
    std::size_t need = used == 0 ? w : used + 1 + w;
    if (need <= room()) {
      if (used != 0) lines.back() += ' ';
      lines.back() += word;
      used = need;
      continue;
    }
    // A word that does not fit the current line starts a new one, unless the current line is still
    // empty.
    if (used != 0) new_line();
    if (w <= room()) {
      lines.back() = word;
      used = w;
      continue;
    }
    // Wider than a whole line: broken between clusters at the room's edge.
    for (std::size_t i = 0; i < word.size();) {
      const tui::Cluster c = tui::next_cluster(word, i);
      const std::size_t cw = std::size_t(c.width);
      // The used != 0 test puts at least one cluster on every line, so a cluster wider than the
      // room still goes in and the loop always moves forward.
      if (used + cw > room() && used != 0) new_line();
      lines.back().append(word, i, c.end - i);
      used += cw;
      i = c.end;
    }
  }
  return lines;
}

// One row per place, in order. The note gathers the agent count, the label and "unwatched" for
// places outside the watch. The current place is marked in bold cyan, and the selected row is
// padded as highlighted.
std::vector<tui::Line> worktree_list_rows(const GitPane& pane, std::size_t width) {
  std::vector<tui::Line> rows;
  if (pane.places.empty()) {
    rows.emplace_back("no worktrees to show", dark_gray());
    rows.emplace_back("");
    rows.emplace_back("git worktree list has said nothing yet", dark_gray());
    return rows;
  }
  for (std::size_t i = 0; i < pane.places.size(); ++i) {
    const Place& p = pane.places[i];
    std::vector<std::string> parts;
    if (p.agents == 1) parts.emplace_back("agent");
    if (p.agents >= 2) parts.push_back(fmt::format("{} agents", p.agents));
    if (p.label) parts.push_back(*p.label);
    if (!p.inside) parts.emplace_back("unwatched");
    tui::Line line(row_spans(p.current ? kMarker : kNoMarker, p.text, p.current ? cyan_bold() : gray(),
                             note_of(parts), width));
    line = fit_line(std::move(line), width);
    if (i == pane.place_selection) line = pad_selected_row(std::move(line.spans), width, pane.no_color);
    rows.push_back(std::move(line));
  }
  return rows;
}

void render_worktree_list(GitPane& pane, tui::Frame& frame, tui::Rect area) {
  // The last column is kept for the scrollbar only when the area is at least 24 wide.
  std::size_t width = area.width >= 24 ? area.width - 1u : area.width;
  std::vector<tui::Line> rows = worktree_list_rows(pane, width);
  ScrollState& s = pane.list_scroll;
  // The scroll state is updated before the empty-area return, so keys and the wheel clamp against
  // the latest length and height even when nothing is drawn.
  s.len = rows.size();
  s.height = area.height;
  s.top = std::min(s.top, s.max_top());
  if (area.is_empty()) return;
  draw_lines(frame, area, rows, s.top, width);
  draw_scrollbar(s, frame.buffer, area);
  // Dims the scrollbar column, only when the rows overflow.
  if (area.width >= 24 && s.len > s.height)
    frame.buffer.set_style(tui::Rect{std::uint16_t(area.x + area.width - 1), area.y, 1, area.height}, dark_gray());
}

void render_agent_chooser(GitPane& pane, tui::Frame& frame, tui::Rect area) {
  std::size_t a = area.width, h = area.height, n = pane.catalogue.size();
  if (a == 0 || h == 0) {
    pane.launch_row_runnable = false;
    return;
  }
  // The launch row may wrap over what the catalogue rows, the blank line and the hint leave, but
  // never less than one line: with h 10 and n 3 it may take 5. The first line loses the marker and
  // the suffix; later lines are indented by 5.
  std::size_t may_take = std::max<std::size_t>(sub0(h, n + 2), 1);
  std::size_t later_room = sub0(a, 5);
  std::size_t first_room = sub0(sub0(a, 3), str_width(kAsLaunched));
  std::vector<std::string> lines = wrap_launch_words(pane.launch_words, first_room, later_room);
  auto too_wide = [&] {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (str_width(lines[i]) > std::max<std::size_t>(i == 0 ? first_room : later_room, 1)) return true;
    return false;
  };
  std::string_view suffix = kAsLaunched;
  // Too many lines, or a word wider than its line, switches to the kTooLong suffix and wraps
  // again. Lines past may_take are cut, and the last one ends in an ellipsis. Enter then does
  // nothing on this row.
  if (lines.size() > may_take || too_wide()) {
    suffix = kTooLong;
    first_room = sub0(sub0(a, 3), str_width(kTooLong));
    lines = wrap_launch_words(pane.launch_words, first_room, later_room);
    if (lines.size() > may_take) {
      lines.resize(may_take);
      std::size_t room = std::max<std::size_t>(may_take < 2 ? first_room : later_room, 1);
      lines.back() = fit_to_width(lines.back() + std::string(kEllipsis), room);
    }
    pane.launch_row_runnable = false;
  } else {
    pane.launch_row_runnable = true;
  }
  std::vector<tui::Line> rows;
  // When the launch row is selected, every one of its wrapped lines is highlighted.
  bool launch_selected = pane.chooser_selection == 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<tui::Span> spans;
    if (i == 0) {
      spans = {tui::Span(std::string(kNoMarker)), tui::Span(lines[0], gray()),
               tui::Span(std::string(sub0(first_room, str_width(lines[0])), ' ')),
               tui::Span(std::string(suffix), dark_gray())};
    } else {
      spans = {tui::Span("     "), tui::Span(lines[i], gray())};
    }
    rows.push_back(launch_selected ? pad_selected_row(std::move(spans), a, pane.no_color) : tui::Line(std::move(spans)));
  }
  for (std::size_t k = 0; k < n; ++k) {
    const AgentEntry& entry = pane.catalogue[k];
    // The entry hosting the session is marked, and an entry whose host differs from its name notes
    // that host after an arrow.
    bool hosted = pane.hosted_agent_entry && *pane.hosted_agent_entry == entry.name;
    std::vector<std::string> parts;
    if (hosted) parts.emplace_back("session");
    if (entry.host != entry.name) parts.push_back("\u2192 " + entry.host);
    auto spans = row_spans(hosted ? kMarker : kNoMarker, entry.name, hosted ? cyan_bold() : gray(), note_of(parts), a);
    rows.push_back(pane.chooser_selection == k + 1 ? pad_selected_row(std::move(spans), a, pane.no_color)
                                                   : tui::Line(std::move(spans)));
  }
  if (n == 0) rows.emplace_back("no agents to choose from", dark_gray());
  rows.emplace_back("");
  rows.emplace_back("enter starts", dark_gray());
  draw_lines(frame, area, rows, 0, a);
}

KeyOutcome agent_chooser_key(GitPane& pane, const pty::KeyEvent& key) {
  // Row 0 is the launch row, so there are catalogue rows plus one, and moving wraps around.
  std::size_t count = pane.catalogue.size() + 1;
  bool plain = !ctrl_or_alt(key);
  if (key.code == KeyCode::Enter) {
    // Enter needs chooser_directory to hold a path. Enter closes the chooser by moving that path
    // into the start request. On a launch row that cannot run, Enter changes nothing and the
    // chooser stays open. Every key counts as handled.
    if (pane.chooser_selection != 0 || pane.launch_row_runnable) {
      std::filesystem::path dir = std::move(*pane.chooser_directory);
      pane.chooser_directory.reset();
      if (pane.chooser_selection == 0)
        pane.start_request = AgentStartRequest{StartKind::HostedAsLaunched, std::nullopt, std::move(dir)};
      else if (pane.chooser_selection - 1 < pane.catalogue.size())
        pane.start_request =
            AgentStartRequest{StartKind::Entry, pane.catalogue[pane.chooser_selection - 1].name, std::move(dir)};
    }
  } else if (key.code == KeyCode::Up || key.code == KeyCode::BackTab || (plain && is_char(key, 'k'))) {
    pane.chooser_selection = (pane.chooser_selection + count - 1) % count;
  } else if (key.code == KeyCode::Down || key.code == KeyCode::Tab || (plain && is_char(key, 'j'))) {
    pane.chooser_selection = (pane.chooser_selection + 1) % count;
  } else if (key.code == KeyCode::Esc) {
    pane.chooser_directory.reset();
  }
  return KeyOutcome::Handled;
}

KeyOutcome worktree_list_key(GitPane& pane, const pty::KeyEvent& key) {
  // The armed confirmation is taken and cleared first, so any key disarms it except a second x on
  // the same place, which sets kill_request.
  std::optional<std::filesystem::path> armed = std::move(pane.kill_confirmation);
  pane.kill_confirmation.reset();
  auto scroll = [&] {
    return scroll_by_key(pane.list_scroll, key) == ScrollMove::Moved ? KeyOutcome::Handled : KeyOutcome::Ignored;
  };
  // With Ctrl or Alt held, a key can only scroll.
  if (ctrl_or_alt(key)) return scroll();
  bool any = !pane.places.empty();
  // Relies on place_selection being in range whenever places is not empty, as set_git_places and
  // move_place_selection keep it.
  const std::filesystem::path* selected = any ? &pane.places[pane.place_selection].path : nullptr;
  switch (key.code) {
    case KeyCode::Enter:
      if (!any) return KeyOutcome::Ignored;
      pane.point_request = *selected;
      pane.list_open = false;
      return KeyOutcome::Handled;
    case KeyCode::Up:
    case KeyCode::BackTab: return move_place_selection(pane, -1);
    case KeyCode::Down:
    case KeyCode::Tab: return move_place_selection(pane, +1);
    case KeyCode::Esc: pane.list_open = false; return KeyOutcome::Handled;
    case KeyCode::Char: break;
    default: return scroll();
  }
  switch (key.ch) {
    case 'A':
      if (!any) return KeyOutcome::Ignored;
      open_agent_chooser_in(pane, *selected);
      return KeyOutcome::Handled;
    case 'a':
      // Shift+a scrolls instead of starting a hosted agent.
      if (pty::has(key.modifiers, KeyModifiers::Shift)) return scroll();
      if (!any) return KeyOutcome::Ignored;
      pane.start_request = AgentStartRequest{StartKind::Hosted, std::nullopt, *selected};
      return KeyOutcome::Handled;
    case 'x':
      if (!any) return KeyOutcome::Ignored;
      if (armed && same_path(*armed, *selected))
        pane.kill_request = *selected;
      else
        pane.kill_confirmation = *selected;
      return KeyOutcome::Handled;
    case 'w': pane.list_open = false; return KeyOutcome::Handled;
    default: return scroll();
  }
}

KeyOutcome worktree_list_mouse(GitPane& pane, const pty::MouseEvent& mouse) {
  ScrollState& s = pane.list_scroll;
  switch (mouse.kind) {
    case pty::MouseEventKind::ScrollUp:
    case pty::MouseEventKind::ScrollDown: {
      // Each wheel step moves kWheelRows, clamped to the scroll range. A step that moves nothing,
      // as at the top, is reported as ignored.
      std::size_t top = mouse.kind == pty::MouseEventKind::ScrollUp ? sub0(s.top, kWheelRows) : s.top + kWheelRows;
      top = std::min(top, s.max_top());
      if (top == s.top) return KeyOutcome::Ignored;
      s.top = top;
      return KeyOutcome::Handled;
    }
    case pty::MouseEventKind::Down: {
      if (mouse.button != pty::MouseButton::Left) return KeyOutcome::Ignored;
      // mouse.row is taken as the row within the list. A click below the last place is ignored. A
      // click only selects; it does not point the pane there.
      std::size_t row = s.top + mouse.row;
      if (row >= pane.places.size()) return KeyOutcome::Ignored;
      pane.place_selection = row;
      remember_place(pane);
      return KeyOutcome::Handled;
    }
    default: return KeyOutcome::Ignored;
  }
}

}  // namespace nolva::panes
