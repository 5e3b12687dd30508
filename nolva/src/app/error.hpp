// The application's error: what ends the screen loop and the hosting run.
// Errors of the panes, the pseudo consoles and the frame writer are turned
// into it with their text.
#pragma once

#include <string>
#include <utility>

namespace nolva::app {

struct AppError {
  std::string message;
  const std::string& describe() const { return message; }
};

template <class E>
AppError app_error(const E& e) {
  return AppError{std::string(e.describe())};
}

}  // namespace nolva::app
