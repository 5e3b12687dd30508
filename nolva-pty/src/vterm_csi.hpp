// CSI sequences libvterm 0.1.4 misreads, and the forms it reads as a
// terminal does. It keeps sixteen arguments (more would write past its
// array, so such a sequence is cut and lost); it sets or resets only the
// first of several DEC private modes in one sequence; in an SGR it knows no
// underline colour (58, 59), so the numbers after a 58 read as codes of their
// own, and it takes the colour space of a colon colour (38:2:Pi:r:g:b) for
// the red.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "nolva_pty/sequence_parser.hpp"

namespace nolva::pty {

// libvterm's limit on a sequence's arguments, sub-parameters included.
inline constexpr std::size_t kVtermArgs = 16;

// How many parameters the SGR code at `i` spans: a colour in the semicolon
// form (38;5;n, 48;2;r;g;b, 58 alike) takes its arguments with it.
inline std::size_t sgr_code_span(const CsiParams& params, std::size_t i) {
  const auto p = params[i];
  if (p.size() != 1 || !(p[0] == 38 || p[0] == 48 || p[0] == 58) || i + 1 >= params.size()) return 1;
  const std::uint16_t kind = params[i + 1][0];
  const std::size_t span = kind == 5 ? 3 : kind == 2 ? 5 : 2;
  return span < params.size() - i ? span : params.size() - i;
}

// True when libvterm would read `d` otherwise than a terminal. Inline, as
// it runs for every sequence.
inline bool vterm_misreads(const CsiDispatch& d) {
  if (d.overlong) return false;  // libvterm ignores it, as a terminal does
  const auto values = d.params.values();
  if (values.size() > kVtermArgs) return true;
  if (!d.intermediates.empty()) {
    return d.intermediates == "?" && (d.final_byte == 'h' || d.final_byte == 'l') && d.params.size() > 1;
  }
  if (d.final_byte != 'm') return false;
  // Most SGRs have no sub-parameters and no 58 among their values.
  if (values.size() == d.params.size() && std::find(values.begin(), values.end(), 58) == values.end()) return false;
  for (std::size_t i = 0; i < d.params.size(); i += sgr_code_span(d.params, i)) {
    const auto p = d.params[i];
    if ((p[0] == 58 && p.size() == 1) || ((p[0] == 38 || p[0] == 48) && p.size() >= 6 && p[1] == 2)) return true;
  }
  return false;
}

// Appends to `out` what libvterm is given in place of `d`: the same in
// sequences of at most sixteen arguments (an SGR or a mode list split in
// several, a DEC private mode list in one a mode, any other cut to its first
// sixteen), an SGR without underline
// colours and with its colours in the semicolon form. An SGR left with
// nothing to do gives nothing.
void append_for_vterm(const CsiDispatch& d, std::string& out);

}  // namespace nolva::pty
