// The git view's two other views: the worktree list (the places where agents
// can work, with the agents and Claude sessions standing there) and the agent
// chooser (the launch command and the catalogue's agents, to start in one
// directory). Neither starts or ends anything: each leaves a request in the
// pane for the app's service turn.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "panes/git.hpp"
#include "worktrees.hpp"

namespace nolva::panes {

// Replaces the places unless equal, keeping the selected place by its path;
// true when the shown list must be drawn again.
bool set_git_places(GitPane& pane, std::vector<Place> places);
// Moves the selected place by ±1, wrapping; Ignored without places.
KeyOutcome move_place_selection(GitPane& pane, int step);

// The launch words laid into lines of the two rooms (0 counts as 1); a word
// wider than a line is broken by characters.
std::vector<std::string> wrap_launch_words(const std::vector<std::string>& words, std::size_t first_room,
                                           std::size_t later_room);

// One row per place, `width` columns of text.
std::vector<tui::Line> worktree_list_rows(const GitPane& pane, std::size_t width);

void render_worktree_list(GitPane& pane, tui::Frame& frame, tui::Rect area);
void render_agent_chooser(GitPane& pane, tui::Frame& frame, tui::Rect area);

KeyOutcome worktree_list_key(GitPane& pane, const pty::KeyEvent& key);
KeyOutcome agent_chooser_key(GitPane& pane, const pty::KeyEvent& key);
KeyOutcome worktree_list_mouse(GitPane& pane, const pty::MouseEvent& mouse);

}  // namespace nolva::panes
