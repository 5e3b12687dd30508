// The modifier and character tests the views make on a key before deciding
// what it does, kept in one place so that every view reads a chord alike.
#pragma once

#include "nolva_pty/input.hpp"

namespace nolva::panes {

inline bool ctrl(const pty::KeyEvent& k) { return pty::has(k.modifiers, pty::KeyModifiers::Control); }
inline bool alt(const pty::KeyEvent& k) { return pty::has(k.modifiers, pty::KeyModifiers::Alt); }
inline bool ctrl_or_alt(const pty::KeyEvent& k) { return ctrl(k) || alt(k); }
inline bool exactly_ctrl(const pty::KeyEvent& k) { return ctrl(k) && !alt(k); }
inline bool lone_ctrl_or_alt(const pty::KeyEvent& k) { return ctrl(k) != alt(k); }
inline bool plain(const pty::KeyEvent& k) { return k.modifiers == pty::KeyModifiers::None; }
// The character `c` exactly, whatever the modifiers.
inline bool is_char(const pty::KeyEvent& k, char32_t c) { return k.code == pty::KeyCode::Char && k.ch == c; }
// The letter `lower` in either case, as Shift or Caps Lock may send it.
inline bool is_letter(const pty::KeyEvent& k, char32_t lower) {
  return k.code == pty::KeyCode::Char && (k.ch == lower || k.ch == lower - 'a' + 'A');
}

}  // namespace nolva::panes
