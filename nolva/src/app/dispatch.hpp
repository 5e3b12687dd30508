// Right-pane dispatch: which pane object serves the shown view, switching
// the view, and forgetting where things were drawn so the next frame places
// and sizes everything afresh.
#pragma once

#include "app.hpp"
#include "panes/pane.hpp"

namespace nolva::app {

const panes::Pane& active_pane(const App& app);
panes::Pane& active_pane_mut(App& app);

void set_right_view(App& app, RightView view);
void reset_geometry(App& app);

// Shows a hidden right pane again (its area forgotten, geometry reset).
void show_right_pane(App& app);

}  // namespace nolva::app
