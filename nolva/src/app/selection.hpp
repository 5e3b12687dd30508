// Row selection of the right pane: the caret and anchor moves, the text of
// the selected rows, copying it to the clipboard and handing it to the
// current agent's composer.
#pragma once

#include <optional>
#include <string>

#include "app.hpp"
#include "nolva_pty/input.hpp"
#include "text/scroll.hpp"

namespace nolva::app {

void toggle_selection_anchor(SelectionCaret& selection);
ScrollMove move_selection_caret(SelectionCaret& selection, const pty::KeyEvent& key);
ScrollMove wheel_selection_caret(SelectionCaret& selection, bool up);
std::optional<std::string> selected_rows_text(const App& app);
void copy_selection(App& app);
// Enter while selecting: the rows go, unsent, into the current agent.
void hand_rows_to_agent(App& app);

// The number of selected rows.
std::size_t selected_row_count(const SelectionCaret& selection);

// The text without its trailing Unicode white space.
std::string trim_trailing_white_space(std::string text);

// Ends the selection; gives the focus back to the agent when it took it.
void end_selection(App& app);

}  // namespace nolva::app
