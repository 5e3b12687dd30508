// The files view's operations on its edit session that the view's own
// header does not declare: leaving the edit view, showing a text in the
// page, and the watcher's paths handed on by the service turn. The rest of
// the session's operations are declared with the view (viewer.hpp).
#pragma once

#include <filesystem>
#include <string>

#include "panes/viewer/viewer.hpp"

namespace nolva::panes::viewer {

// Esc in the edit view: a new file left untouched goes back to the list;
// unsaved text stays in the page.
void leave_editor(ViewerPane& pane);

// Makes a text the page's document for a path (nothing when it already is).
void show_text_in_page(ViewerPane& pane, const std::filesystem::path& path, std::string text);

// 0: the path is this view's and needs no redraw; 1: it is and needs one;
// 2: neither the edited file nor the last save's.
int on_file_changed(ViewerPane& pane, const std::filesystem::path& changed);

// Compares the edited file with the disk; true when the view must be drawn
// again. Also for a watcher batch that could not name every path.
bool reconcile_with_disk(ViewerPane& pane);

}  // namespace nolva::panes::viewer
