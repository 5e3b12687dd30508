// What every end keeps, and says it kept: the editor's and the pads' unsaved
// text and the queue's prompts go to drafts at a quit's first F1, Q and again
// as the run ends (quit, the agent's exit, an end asked from outside), and
// each file is named in the quit prompt and on the terminal after the exit.
// An end that must keep a snapshot away from the screen loop takes the
// queue's part from `panes::queue_keeping` and `panes::write_queue_keeping`.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app.hpp"
#include "disk/kept_note.hpp"

namespace nolva::app {

// Writes what is unsaved or queued to drafts, each keeper by its own rules.
void keep_at_end(App& app);

// Where each text went: the editor's, each workspace's pad, the queue's.
std::vector<disk::KeptNote> kept_notes(const App& app);

// The quit prompt for a title with `room` columns after it has the agent's
// label: "F1, Q again to quit", then the notes in words when they fit. When
// they do not, the title says "see below" (where that fits) and the notes go
// one to a line of `line_room` columns, each file's name cut last.
struct QuitPrompt {
  std::string title;
  std::vector<std::string> lines;
};
QuitPrompt quit_prompt(const App& app, std::size_t room, std::size_t line_room);

// The lines printed after the exit, one per kept file, with its full path.
std::vector<std::string> after_exit_lines(const App& app);

}  // namespace nolva::app
