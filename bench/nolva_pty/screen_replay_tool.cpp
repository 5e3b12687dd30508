// Streams of output, each fed in its own pieces to a fresh hosted-screen
// model, and the screen each leaves, for bench/streams_vs_tmux.py to set
// beside a tmux pane's (not a benchmark).
//
// Input on stdin, per stream: a line "ROWS COLS PIECES", then each piece as a
// line holding its length and the piece's bytes right after that line.
// Output per stream: each row as its cells, a cell being its text, its
// attributes (b bold, d dim, i italic, u underline, r reverse), foreground
// and background ("" default, "iN" indexed, "rgbR,G,B"), fields split by
// 0x1F and cells by 0x1E (the cell a wide character covers is left out);
// then "cursor ROW COL" and "end".
#include <cstdio>
#include <iostream>
#include <string>

#include "nolva_pty/screen.hpp"

namespace {

std::string colour(const nolva::pty::CellColor& c) {
  using Kind = nolva::pty::CellColor::Kind;
  if (c.kind == Kind::Indexed) return "i" + std::to_string(c.index);
  if (c.kind == Kind::Rgb) return "rgb" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
  return "";
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  unsigned rows = 0, cols = 0, pieces = 0;
  std::string out;
  while (std::cin >> rows >> cols >> pieces) {
    std::cin.ignore(1);
    nolva::pty::Screen screen(std::uint16_t(rows), std::uint16_t(cols), 100);
    std::string piece;
    for (unsigned k = 0; k < pieces; ++k) {
      std::size_t len = 0;
      std::cin >> len;
      std::cin.ignore(1);
      piece.resize(len);
      std::cin.read(piece.data(), std::streamsize(len));
      screen.feed(piece);
    }
    nolva::pty::ScreenCell cell;
    for (std::uint16_t r = 0; r < screen.rows(); ++r) {
      for (std::uint16_t c = 0; c < screen.cols(); ++c) {
        screen.cell_into(r, c, cell);
        if (cell.width == 0) continue;
        std::string attrs;
        if (cell.bold) attrs += 'b';
        if (cell.dim) attrs += 'd';
        if (cell.italic) attrs += 'i';
        if (cell.underline) attrs += 'u';
        if (cell.inverse) attrs += 'r';
        out += cell.text();
        out += '\x1f';
        out += attrs + '\x1f' + colour(cell.fg) + '\x1f' + colour(cell.bg) + '\x1e';
      }
      out += '\n';
    }
    const auto cursor = screen.cursor();
    out += "cursor " + std::to_string(cursor.row) + " " + std::to_string(cursor.col) + "\nend\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  }
  return 0;
}
