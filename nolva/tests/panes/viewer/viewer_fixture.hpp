// A files view over a scratch folder, without worker threads unless asked,
// and the screen text of a drawing.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "../../test_files.hpp"
#include "panes/viewer/viewer.hpp"
#include "../../drawn_text.hpp"
#include "../../key_events.hpp"

namespace nolva::panes::viewer::testing {

using key_events::ch;
using key_events::key;

struct ViewerFixture {
  scratch::ScratchDir dir;
  ViewerPane pane;

  ViewerFixture() {
    pane.root = dir.path();
    pane.browse = new_browse_state(dir.path());
    pane.watcher_running = true;
  }

  std::filesystem::path write(const std::string& rel, const std::string& text) { return dir.write(rel, text); }

  // Draws the pane into a width x height buffer; returns its rows as text.
  std::vector<std::string> draw(std::uint16_t width = 60, std::uint16_t height = 20) {
    tui::Buffer buf(tui::Rect{0, 0, width, height});
    tui::Frame frame{buf, std::nullopt};
    pane.render(frame, buf.area());
    return drawn::rows(buf);
  }

  KeyOutcome press(const pty::KeyEvent& k) { return *pane.handle_key(k); }
  void type(std::string_view text) {
    for (char c : text) press(ch(static_cast<unsigned char>(c)));
  }
};

// Ticks until the walk in flight delivered (the walk runs on its own thread).
inline void wait_for_walk(ViewerPane& pane) {
  for (int i = 0; i < 2000 && pane.walk_result; ++i) {
    pane.tick();
    if (pane.walk_result) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(pane.walk_result) << "the walk never delivered";
}

inline std::string joined(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& r : rows) out += r + "\n";
  return out;
}

}  // namespace nolva::panes::viewer::testing
