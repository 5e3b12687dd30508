// Event routing of the screen loop: keys to a verbatim key, the F1 hub and
// the function-key commands, the focused right pane or its selection, or
// the current agent; mouse events to the pane under the press; pastes to
// the focused side; resizes to the layout.
#pragma once

#include <cstdint>
#include <expected>

#include "app.hpp"
#include "app/error.hpp"
#include "nolva_pty/input.hpp"

namespace nolva::app {

enum class Routed : std::uint8_t { Nothing, Redraw, Quit };

std::expected<Routed, AppError> route_key(App& app, const pty::KeyEvent& key);
std::expected<Routed, AppError> route_mouse(App& app, const pty::MouseEvent& mouse);
std::expected<Routed, AppError> route_paste(App& app, const std::string& text);
Routed route_resize(App& app, const pty::ResizeEvent& size);
std::expected<Routed, AppError> route_input(App& app, const pty::Event& event);

}  // namespace nolva::app
