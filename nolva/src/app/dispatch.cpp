// Right-pane dispatch: the pane of each view and the switching of views.
#include "app/dispatch.hpp"

#include "app/git_link.hpp"

namespace nolva::app {
namespace {

// One template serves both the const and the mutable App. Git dereferences app.git, and Shell, Pad
// and Ask come from the current workspace.
template <class AppT>
auto& pane_of(AppT& app) {
  using PaneT = std::conditional_t<std::is_const_v<AppT>, const panes::Pane, panes::Pane>;
  auto& ws = app.workspaces[app.current_workspace];
  switch (app.view) {
    case RightView::Git: return static_cast<PaneT&>(*app.git);
    case RightView::Files: return static_cast<PaneT&>(app.files);
    case RightView::Shell: return static_cast<PaneT&>(ws.shells);
    case RightView::Queue: return static_cast<PaneT&>(app.queue);
    case RightView::Pad: return static_cast<PaneT&>(ws.pad);
    case RightView::Diagnostics: return static_cast<PaneT&>(app.diagnostics);
    case RightView::Ask: return static_cast<PaneT&>(ws.ask);
  }
  // This is reached only for a view value outside the enumerators.
  return static_cast<PaneT&>(app.diagnostics);
}

}  // namespace

const panes::Pane& active_pane(const App& app) { return pane_of(app); }
panes::Pane& active_pane_mut(App& app) { return pane_of(app); }

// Agent rectangles, mouse capture, drag and the drawn prompt positions are forgotten, so the next
// frame lays everything out afresh.
void reset_geometry(App& app) {
  for (auto& agent : app.agents) agent.pane = tui::Rect{};
  app.capture = MouseCapture{};
  app.drag = DragState::None;
  app.kill_prompt_drawn.reset();
  app.close_shell_prompt_drawn.reset();
}

void show_right_pane(App& app) {
  app.right_hidden = false;
  app.right_area.reset();
  reset_geometry(app);
}

// Switching drops any selection and any pending queue or git confirmation, and saves the pad
// first. A view numbered above Pad, such as Diagnostics or Ask, leaves view_before_diagnostics as
// it was.
void set_right_view(App& app, RightView view) {
  if (app.right_hidden) show_right_pane(app);
  app.selection.reset();
  app.queue.cancel_confirmation();
  cancel_git_confirmation(*app.git);
  Workspace& ws = app.workspaces[app.current_workspace];
  if (ws.pad.has_unsaved_edits()) ws.pad.save();
  app.view = view;
  if (std::uint8_t(view) <= std::uint8_t(RightView::Pad)) app.view_before_diagnostics = view;
}

}  // namespace nolva::app
