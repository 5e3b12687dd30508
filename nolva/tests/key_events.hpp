// Key presses as tests write them: a key or a character, with modifiers.
#pragma once

#include "nolva_pty/input.hpp"

namespace nolva::key_events {

inline pty::KeyEvent key(pty::KeyCode c, pty::KeyModifiers m = pty::KeyModifiers::None) {
  return pty::KeyEvent::key(c, m);
}
inline pty::KeyEvent ch(char32_t c, pty::KeyModifiers m = pty::KeyModifiers::None) {
  return pty::KeyEvent::character(c, m);
}

}  // namespace nolva::key_events
