// The screen model behind `Screen`: libvterm's state layer parses the
// output and drives a grid of our own (rows that scroll by swapping, with the
// scrollback); the input modes libvterm keeps to itself are tracked here from
// the same bytes by a sequence parser.
#include "nolva_pty/screen.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <vterm.h>

#include "grid.hpp"
#include "nolva_pty/sequence_parser.hpp"
#include "tui/buffer.hpp"
#include "vterm_csi.hpp"
#include "vterm_guard.hpp"
#include "vterm_text.hpp"
#include "vterm_widths.hpp"

namespace nolva::pty {

void ScreenCell::set_text(std::string_view s) {
  // Cut at a character boundary when the marks overflow the room.
  std::size_t n = std::min(s.size(), kTextCap);
  while (n < s.size() && n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  std::copy_n(s.data(), n, bytes_.data());
  len_ = std::uint8_t(n);
}

namespace {

CellColor from_vterm(const VTermColor& c, bool background) {
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return {};
  if (VTERM_COLOR_IS_INDEXED(&c)) return CellColor::indexed(c.indexed.idx);
  return CellColor::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

void set_attr(std::uint8_t& attrs, std::uint8_t bit, bool on) { attrs = on ? attrs | bit : attrs & ~bit; }

// How libvterm 0.1.4 decodes each of G0 to G3: with its UTF-8 decoder, as
// after a reset (0), or with the table a designation chose (its final byte).
// A table ends a run of text at the first byte that is not ASCII, so that a
// mark after ASCII starts a run of its own; and as the UTF-8 decoder goes on
// through the ASCII after a character that is not ASCII, a table other than
// US-ASCII ('B') maps that ASCII only where it starts a run.
using VtermSets = std::array<char, 4>;

// The table libvterm takes for `designation` (as "(0") over the set it holds
// (`held`, see VtermSets); none when nothing would change: US-ASCII over its
// UTF-8 decoder decodes ASCII alike (and, kept from it, leaves marks after
// ASCII in the run of text they follow), and it knows only ( ) * + with 0, A
// and B.
std::optional<char> vterm_designation(std::string_view designation, char held) {
  if (designation.size() != 2 || std::string_view("()*+").find(designation[0]) == std::string_view::npos ||
      std::string_view("0AB").find(designation[1]) == std::string_view::npos) {
    return std::nullopt;
  }
  const char table = designation[1];
  if (table == held || (table == 'B' && held == 0)) return std::nullopt;
  return table;
}

}  // namespace

// Named, not anonymous: Screen::Impl keeps these.
namespace screen_charsets {

// The character sets in use: what each of G0 to G3 is designated (the
// designating sequence without its ESC) and which of them are shifted into
// GL and GR.
struct Charsets {
  std::array<std::string, 4> designations{"(B", ")B", "*B", "+B"};
  std::uint8_t gl = 0;
  std::uint8_t gr = 1;

  // The bytes that bring these sets back to libvterm, whose sets are `held`.
  std::string restorer(VtermSets& held) const {
    std::string out;
    for (std::size_t i = 0; i < designations.size(); ++i) {
      if (const auto d = vterm_designation(designations[i], held[i])) {
        held[i] = *d;
        out += "\x1b" + designations[i];
      }
    }
    static constexpr std::array<std::string_view, 4> kGl{"\x0f", "\x0e", "\x1bn", "\x1bo"};
    static constexpr std::array<std::string_view, 4> kGr{"", "\x1b~", "\x1b}", "\x1b|"};
    out += kGl[gl];
    out += kGr[gr];
    return out;
  }
};

// A step of the character sets, from one escape sequence.
struct CharsetStep {
  enum class Kind : std::uint8_t { Designate, ShiftGl, ShiftGr, Save, Restore, Reset } kind;
  std::uint8_t set = 0;      // the G set designated or shifted in; for Reset, 1 for DECSTR
  std::string designation;  // for Designate
  // For Designate: the table libvterm decodes the set with once it has taken
  // the designation (see VtermSets); 0 when it is kept from libvterm.
  char vterm_table = 0;
};

}  // namespace screen_charsets

using screen_charsets::Charsets;
using screen_charsets::CharsetStep;

namespace {

// The G set a designating intermediate names, if it is one.
std::optional<std::uint8_t> designated_set(char intermediate) {
  switch (intermediate) {
    case '(': return 0;
    case ')': case '-': return 1;
    case '*': case '.': return 2;
    case '+': case '/': return 3;
    default: return std::nullopt;
  }
}

}  // namespace

struct Screen::Impl {
  static constexpr std::size_t kVtermPiece = 4096;

  Impl(int rows, int cols, std::size_t scrollback) : grid(rows, model_cols(cols), scrollback), shown_cols(cols) {}

  // libvterm 0.1.4 crashes on a wide character in a single column, so the
  // model is never narrower than two; the second column of a one-column
  // screen is never shown.
  static int model_cols(int cols) { return cols < 2 ? 2 : cols; }

  VTerm* vt = nullptr;  // none for a follower
  VTermState* state = nullptr;
  Grid grid;
  // A follower's cursor, as its leader gave it at the last follow.
  CellPos followed_cursor;
  int shown_cols;
  std::size_t offset = 0;
  bool keep_answers = false;
  std::string answers;

  // DECTCEM, followed here rather than taken from libvterm, which also
  // restores it with a saved cursor; xterm leaves it out of the saved cursor.
  bool cursor_visible = true;
  bool app_cursor = false;
  bool app_keypad = false;
  bool bracketed = false;
  bool left_right_margins = false;  // DECLRMM
  bool origin = false;              // DECOM
  // The scrolling margins as libvterm keeps them: the top row and the row
  // below the bottom one, 0 for the screen's bottom.
  int margin_top = 0;
  int margin_end = 0;
  // The left and right margins as libvterm keeps them (DECSLRM): the first
  // column and the column past the last, -1 for the right edge. They bound
  // anything only while DECLRMM is on.
  int margin_left = 0;
  int margin_right = -1;
  MouseProtocolMode mouse_mode = MouseProtocolMode::None;
  MouseProtocolEncoding mouse_encoding = MouseProtocolEncoding::Default;
  SequenceParser modes;
  VtermGuard guard;
  VtermWidths widths;
  // The row whose last glyph reached the right edge, while the cursor waits
  // there: a glyph at the start of the next row then means autowrap.
  int wrap_row = -1;
  // The glyph printed last, for REP: its characters (a 0 ends them early)
  // and its width.
  std::array<std::uint32_t, VTERM_MAX_CHARS_PER_CELL> last_glyph{};
  int last_width = 0;
  // The glyph libvterm put last, as it keeps it to add the marks that start
  // a later run of text to (it never drops it, not on a scroll, an erase or
  // a reset): where it was put, its width and how many characters libvterm
  // gave. A mark alone is one of no width.
  struct Run {
    int row = 0, col = 0, width = 0;
    std::size_t count = 0;
  } run;
  // The cursor moved since that glyph was put, or a move ended the wait for
  // a wrap where it stood (libvterm's phantom column).
  bool moved_since_glyph = true;
  bool autowrap = true;  // DECAWM
  // libvterm 0.1.4's line-drawing table gives y and z as the slanted signs
  // U+2A7D and U+2A7E; DEC's terminals, xterm and tmux draw them as ≤ and ≥.
  // Set while libvterm takes a piece of text that a line-drawing table may
  // decode and that is no slanted sign written as itself.
  bool drawing_signs = false;
  bool aligning = false;  // DECALN's E's, which libvterm keeps no record of
  // Where libvterm's parser stands after what it was given.
  VtermTextState text_state;
  // How libvterm decodes G0 to G3.
  VtermSets vterm_sets{};
  // A sequence a resize cut short: the rest of it is kept from libvterm
  // (see Screen::resize).
  bool dropping_interrupted = false;
  // libvterm 0.1.4 leaves the character sets, the faint rendition and
  // origin mode out of the cursor it saves (DECSC, CSI s, modes 1048 and
  // 1049), so they are followed here and put back after each restore.
  Charsets charsets;
  Charsets saved_charsets;
  bool saved_dim = false;
  bool saved_origin = false;
  // Insert mode (IRM), in which libvterm 0.1.4 shifts the row by one column
  // for every glyph. Where it last did so, until the cursor moves on: a wide
  // glyph put there is shifted once more.
  bool insert = false;
  int shifted_row = -1;
  int shifted_col = 0;
  int shifted_end = 0;
  // A sequence libvterm misreads, as the tracker last met one, and what
  // libvterm is given in its place (nothing for a sequence kept from it).
  std::optional<CsiDispatch> misread;
  std::string rewritten;

  void write_vterm(std::string_view bytes) {
    guard.filter(
        bytes,
        [&](std::string_view part) {
          follow_shifts(part);
          to_vterm(part);
        },
        [&](std::uint16_t count) { repeat_glyph(count); },
        [&] {
          if (keep_answers) answers += VtermGuard::kUnknownStatusReply;
        });
  }

  // Bytes for libvterm, with the characters it would measure otherwise than
  // we do put in as stand-ins (see VtermWidths).
  //
  // libvterm 0.1.4 joins a character of no width to the glyph before it
  // only within one run of text, or when a later run starts where that
  // glyph ended; at the right edge, where the cursor stays on the glyph, it
  // wraps the mark onto the next row alone instead. A run ends with the
  // write, at a control or a sequence, and, where a table decodes the text
  // (see VtermSets), between ASCII and what follows it. So a mark that may
  // start a run starts a write of its own here, and a mark that starts a
  // write while the wrap is pending is joined to the glyph at the edge here,
  // never reaching libvterm.
  //
  // Where a table other than US-ASCII decodes the text, libvterm decodes the
  // ASCII after a character that is not ASCII in UTF-8, as plain ASCII, up
  // to the end of the run: such ASCII starts a write of its own.
  //
  // With autowrap off, libvterm still wraps a wide character that does not
  // fit before the right edge; terminals drop it.
  void to_vterm(std::string_view bytes) {
    const std::string_view text = widths.rewrite(bytes);
    bool tables = false, other_tables = false, drawing = false;
    for (const char set : vterm_sets) {
      tables = tables || set != 0;
      other_tables = other_tables || (set != 0 && set != 'B');
      drawing = drawing || set == '0';
    }
    // libvterm 0.1.4 decodes a run of text into an array on the stack as
    // long as the run: fed in pieces, a long write takes a few kilobytes of
    // stack rather than four bytes for each byte. A piece ends between two
    // characters, as libvterm loses one cut at the end of a write that
    // started with ASCII.
    auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    for (std::size_t at = 0; at < text.size();) {
      at = join_at_edge(text, at);
      if (at == text.size()) break;
      std::size_t end = std::min(text.size(), at + kVtermPiece);
      if (!autowrap) {
        if (const std::size_t wide = VtermWidths::wide_at(text, at); wide != 0) {
          const VTermPos pos = cursor_pos();
          if (text_state.in_text() && pos.col + 2 > grid.cols()) {
            at += wide;
            continue;
          }
          end = std::min(end, at + wide);
        } else {
          end = VtermWidths::next_wide(text, at, end);
        }
      }
      for (int back = 0; back < 3 && end < text.size() && continues(end); ++back) --end;
      end = VtermWidths::next_run_mark(text, at, end, tables, !text_state.in_text());
      if (other_tables) end = VtermWidths::next_ascii_after_other(text, at, end);
      // A slanted sign written as itself (or a neighbour of it) is a piece
      // of its own, which libvterm does not decode with a table.
      const std::size_t sign = drawing ? text.substr(at, end - at).find("\xe2\xa9") : std::string_view::npos;
      if (sign == 0) {
        end = std::min(end, at + 3);
      } else if (sign != std::string_view::npos) {
        end = at + sign;
      }
      drawing_signs = drawing && sign != 0;
      write_state(text.substr(at, end - at));
      drawing_signs = false;
      at = end;
    }
  }

  // Whether libvterm's cursor waits past the glyph it put last at the right
  // edge for the next glyph to wrap (its phantom column).
  bool wrap_pending() const {
    if (!autowrap || moved_since_glyph || run.width == 0 || run.col + run.width < grid.cols()) return false;
    const VTermPos pos = cursor_pos();
    return pos.row == run.row && pos.col == run.col;
  }

  // Autowrap turned off while a wrap is pending: the next glyph takes the
  // last column, as in xterm, where libvterm 0.1.4 still wraps it. A move in
  // place ends libvterm's wait.
  void drop_pending_wrap() {
    const int left = origin && left_right_margins ? margin_left : 0;
    write_state(fmt::format("\x1b[{}G", cursor_pos().col + 1 - left));
  }

  // The marks from `at` on, when they start libvterm's text while a wrap is
  // pending, added to what the last cell of the row holds; where they end
  // (`at` when nothing was joined).
  std::size_t join_at_edge(std::string_view text, std::size_t at) {
    char32_t mark = 0;
    if (!text_state.in_text() || VtermWidths::mark_at(text, at, mark) == 0 || !wrap_pending()) return at;
    std::u32string marks;
    for (std::size_t n; (n = VtermWidths::mark_at(text, at, mark)) != 0; at += n) marks += mark;
    join_before(run.row, grid.cols(), marks);
    add_to_last_glyph(marks);
    return at;
  }

  // Marks joined to what the cell before column `col` holds now: the
  // character a covered cell belongs to, or a blank. None at the row's
  // start, where a terminal drops them.
  void join_before(int row, int col, std::u32string_view marks) {
    if (row < 0 || row >= grid.rows() || col <= 0) return;
    int at = std::min(col, grid.cols()) - 1;
    if (at > 0 && grid.row(row).cells[std::size_t(at)].ch == kCoveredCell) --at;
    grid.join_marks(row, at, marks);
  }

  // The glyph REP repeats takes the marks joined to it.
  void add_to_last_glyph(std::u32string_view marks) {
    std::size_t i = 0;
    while (i < last_glyph.size() && last_glyph[i] != 0) ++i;
    for (std::size_t k = 0; k < marks.size() && i < last_glyph.size(); ++k) last_glyph[i++] = marks[k];
    if (i < last_glyph.size()) last_glyph[i] = 0;
  }

  // `bytes` end with a sequence libvterm misreads or is kept from: what
  // comes before it is written (or, when it began in an earlier read, what
  // libvterm has of it cancelled); what stands for it (the rewritten
  // sequence, then `stand_in`) is returned. Controls inside it are kept, as
  // libvterm would have executed them.
  std::string_view rewrite(std::string_view bytes, std::string_view stand_in) {
    const std::size_t start = modes.sequence_start();
    if (start == std::string_view::npos) {
      write_vterm(std::string_view("\x18", 1));
    } else {
      write_vterm(bytes.substr(0, start));
      bytes.remove_prefix(start);
    }
    rewritten.clear();
    for (const char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x20 && c != '\x1b') rewritten += c;
    }
    if (misread) append_for_vterm(*misread, rewritten);
    misread.reset();
    rewritten += stand_in;
    // Something follows what came before, so that a character cut there is
    // not finished by the bytes after the sequence; CAN does nothing else
    // between sequences.
    if (rewritten.empty()) rewritten.push_back(0x18);
    return rewritten;
  }

  // Bytes for libvterm's state as they are; also those of our own, past the
  // filter and the tracker.
  void write_state(std::string_view bytes) {
    vterm_input_write(vt, bytes.data(), bytes.size());
    text_state.pass(bytes);
  }
  VTermPos cursor_pos() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(state, &pos);
    return pos;
  }

  // The last locking shift (SI or SO) among bytes libvterm takes; it
  // executes them anywhere, inside sequences and strings too.
  void follow_shifts(std::string_view part) {
    const void* so = std::memchr(part.data(), 0x0E, part.size());
    const void* si = std::memchr(part.data(), 0x0F, part.size());
    if (so == nullptr && si == nullptr) return;
    const char* first = static_cast<const char*>(so == nullptr ? si : si == nullptr ? so : std::min(so, si));
    for (const char* p = part.data() + part.size(); p-- > first;) {
      if (*p == 0x0E || *p == 0x0F) {
        charsets.gl = *p == 0x0E ? 1 : 0;
        return;
      }
    }
  }

  void apply(const CharsetStep& step) {
    switch (step.kind) {
      case CharsetStep::Kind::Designate:
        charsets.designations[step.set] = step.designation;
        // Only now: the text before the designation was decoded as before.
        if (step.vterm_table != 0) vterm_sets[step.set] = step.vterm_table;
        break;
      case CharsetStep::Kind::ShiftGl: charsets.gl = step.set; break;
      case CharsetStep::Kind::ShiftGr: charsets.gr = step.set; break;
      case CharsetStep::Kind::Save:
        saved_charsets = charsets;
        saved_dim = (grid.pen.attrs & GridCell::kDim) != 0;
        saved_origin = origin;
        break;
      case CharsetStep::Kind::Restore:
        charsets = saved_charsets;
        write_vterm(charsets.restorer(vterm_sets));
        if (origin != saved_origin) {
          // libvterm puts the cursor home on DECOM: the restore is taken again.
          origin = saved_origin;
          write_state(origin ? "\x1b[?6h\x1b" "8" : "\x1b[?6l\x1b" "8");
        }
        set_attr(grid.pen.attrs, GridCell::kDim, saved_dim);
        keep_cursor_on_screen();
        break;
      case CharsetStep::Kind::Reset:
        charsets = saved_charsets = Charsets{};
        // libvterm 0.1.4 resets its sets on RIS (set 0) but ignores DECSTR
        // (set 1), after which they are designated as terminals reset them.
        if (step.set == 0) {
          vterm_sets = {};
        } else {
          write_vterm(charsets.restorer(vterm_sets));
        }
        saved_dim = false;
        saved_origin = false;
        break;
    }
  }

  // After a resize libvterm keeps scrolling margins that may no longer fit
  // the screen, and then reads and writes past its arrays. The margins are
  // reset (xterm does so as well) and the cursor put back where it stood. The
  // saved cursor stays as the program left it; a restore keeps it on the
  // screen. A sequence in progress is cut off first (CAN), and what is left
  // of it is parsed for the modes but never reaches libvterm.
  void fit_state_to_size() {
    if (!modes.in_ground() || !guard.idle()) {
      write_vterm(std::string_view("\x18", 1));
      dropping_interrupted = !modes.in_ground();
    }
    const VTermPos pos = cursor_pos();
    write_state(fmt::format("\x1b[r{}\x1b[{};{}H", left_right_margins ? "\x1b[s" : "", pos.row + 1, pos.col + 1));
    moved_since_glyph = true;
    reset_margins();
  }

  // A cursor restored where it was saved before the screen shrank is put at
  // the screen's edge, as xterm does; libvterm would write past its arrays
  // from there.
  void keep_cursor_on_screen() {
    const VTermPos pos = cursor_pos();
    const int row = std::clamp(pos.row, 0, grid.rows() - 1), col = std::clamp(pos.col, 0, grid.cols() - 1);
    if (row == pos.row && col == pos.col) return;
    // In origin mode libvterm counts the row from the top margin.
    const int line = origin ? std::max(row - margin_top, 0) + 1 : row + 1;
    write_state(fmt::format("\x1b[{};{}H", line, col + 1));
  }

  // DECSTBM as libvterm takes it: a pair that leaves no room resets the
  // margins. (A bottom of 0 reads as a missing one, the screen's bottom.)
  void set_margins(const CsiParams& p) {
    const int rows = grid.rows();
    const int top = std::min(std::max<int>(p.empty() ? 0 : p[0][0], 1) - 1, rows);
    const int end = std::min<int>(p.size() < 2 || p[1][0] == 0 ? rows : p[1][0], rows);
    const bool whole = end <= top || (top == 0 && end == rows);
    margin_top = whole ? 0 : top;
    margin_end = whole ? 0 : end;
  }

  // DECSLRM as libvterm takes it.
  void set_side_margins(const CsiParams& p) {
    const int cols = grid.cols();
    int left = std::min(std::max<int>(p.empty() ? 0 : p[0][0], 1) - 1, cols);
    int right = p.size() < 2 || p[1][0] == 0 ? -1 : std::min<int>(p[1][0], cols);
    if (left == 0 && right == cols) right = -1;
    if (right > -1 && right <= left) left = 0, right = -1;
    margin_left = left;
    margin_right = right;
  }

  void reset_margins() {
    margin_top = margin_end = 0;
    margin_left = 0;
    margin_right = -1;
  }

  // ICH and DCH (the row's rest moved `rightward` columns to the left, so an
  // insertion is negative), which libvterm 0.1.4 ignores outside the top and
  // bottom margins: terminals bound them by the left and right margins alone,
  // and a status row below a scrolling region takes them as any other.
  void shift_outside_margins(int rightward) {
    const VTermPos pos = cursor_pos();
    if (pos.row >= margin_top && pos.row < (margin_end == 0 ? grid.rows() : margin_end)) return;
    const int left = left_right_margins ? margin_left : 0;
    const int end = left_right_margins && margin_right > -1 ? margin_right : grid.cols();
    if (pos.col < left || pos.col >= end) return;
    grid.scroll(pos.row, pos.row + 1, pos.col, end, 0, rightward);
  }

  // libvterm 0.1.4 moves the cursor up and down (CUU, CUD, CPL, CNL) as far
  // as the screen's edge; xterm stops it at a margin when it starts on that
  // margin's inner side. `from` is the row it started from.
  void keep_within_margins(int from, bool up) {
    const int now = cursor_pos().row;
    const int bottom = (margin_end == 0 ? grid.rows() : margin_end) - 1;
    int row = now;
    if (up && from >= margin_top && row < margin_top) row = margin_top;
    if (!up && from <= bottom && row > bottom) row = bottom;
    if (row != now) write_state(fmt::format("\x1b[{}d", row + 1));
  }

  // DECALN, whose final byte is `final`. libvterm 0.1.4 fills the screen
  // with E's in the current pen and leaves the margins and the cursor as
  // they were; xterm and tmux fill it with plain E's, reset the margins and
  // put the cursor home. The glyphs take the grid's pen, not libvterm's.
  void align(std::string_view final) {
    const GridCell pen = grid.pen;
    grid.pen = GridCell{};
    const Run kept = run;
    const bool moved = moved_since_glyph;
    aligning = true;
    write_vterm(final);
    aligning = false;
    run = kept;
    moved_since_glyph = moved;
    grid.pen = pen;
    wrap_row = -1;
    write_state(left_right_margins ? "\x1b[r\x1b[s\x1b[H" : "\x1b[r\x1b[H");
    reset_margins();
  }

  // The saved cursor of a fresh or reset terminal: home, with the plain pen.
  // libvterm 0.1.4 leaves it zeroed (a black pen, the cursor hidden) and
  // keeps it through a reset.
  void save_home_cursor() { write_state("\x1b" "7"); }

  // The bytes that finish a sequence a resize cut off; returns how many.
  std::size_t drop_interrupted(std::string_view bytes) {
    std::size_t used = 0;
    while (used < bytes.size() && !modes.in_ground()) {
      Tracker tracker{*this};
      modes.advance(bytes.substr(used++, 1), tracker);
    }
    dropping_interrupted = !modes.in_ground();
    return used;
  }

  // The mode tracker: the private modes libvterm does not report, and the
  // faint rendition (SGR 2), which libvterm 0.1.4 does not know. It stops
  // after every SGR that changes faintness, so the pen changes in step with
  // libvterm's.
  // It also stops after every step of the character sets, which is taken
  // once libvterm has seen the sequence, and after ESC[3J, which libvterm
  // 0.1.4 ignores: the scrollback is emptied where the sequence stands among
  // the lines that scroll off.
  struct Tracker {
    Impl& s;
    std::optional<bool> dim;
    std::optional<CharsetStep> charset;
    bool hard_reset = false;  // RIS, after which the saved cursor is home again
    // The final byte of a cursor move up or down that the margins may stop.
    char vertical = 0;
    // Mode 47 set or reset: the alternate screen, which libvterm 0.1.4 knows
    // only as mode 1047.
    std::optional<bool> alternate;
    bool erase_scrollback = false;
    bool alignment = false;      // DECALN
    bool size_report = false;    // CSI 18 t, which libvterm 0.1.4 leaves unanswered
    std::optional<bool> insert;  // IRM set or reset
    // Where a cursor move libvterm ends a pending wrap with, even in place,
    // starts (0 when it began in an earlier read); the parser stops after it.
    std::optional<std::size_t> wrap_ended;
    std::optional<bool> autowrap;  // DECAWM set or reset
    // ICH or DCH while margins are set: how far the row's rest moves left
    // (see shift_outside_margins).
    int rightward = 0;
    // The sequence was one libvterm misreads (kept in `misread`) or one it is
    // given `stand_in` for.
    bool rewrite = false;
    std::string_view stand_in;
    bool csi(const CsiDispatch& d) {
      const bool stop = track(d);
      if (rewrite) return true;
      if (!vterm_misreads(d)) return stop;
      s.misread.emplace(d);
      rewrite = true;
      return true;
    }
    bool track(const CsiDispatch& d) {
      if (d.overlong) return false;
      if (d.intermediates.empty() && d.final_byte == 'm') {
        dim = sgr_faint(d.params);
        return dim.has_value();
      }
      if (d.intermediates.empty() && d.final_byte == 't') {
        // Of the window reports only the text area's size in characters is
        // answered: a program may wait for it, and the pane's size is known.
        size_report = !d.params.empty() && d.params.is_single(0, 18);
        return size_report;
      }
      if (d.intermediates.empty() && d.final_byte == 'J') {
        erase_scrollback = !d.params.empty() && d.params[0][0] == 3;
        return erase_scrollback;
      }
      if (d.intermediates == "?" && (d.final_byte == 'h' || d.final_byte == 'l')) {
        const bool on = d.final_byte == 'h';
        for (std::size_t i = 0; i < d.params.size(); ++i) {
          auto p = d.params[i];
          if (p.size() != 1) continue;
          s.set_private_mode(p[0], on);
          if (p[0] == 7) autowrap = on;
          if (p[0] == 1048 || p[0] == 1049) {
            charset = CharsetStep{on ? CharsetStep::Kind::Save : CharsetStep::Kind::Restore};
          }
          if (p[0] == 47) alternate = on;
        }
        return charset.has_value() || alternate.has_value() || autowrap.has_value();
      } else if (d.intermediates.empty() && (d.final_byte == 'h' || d.final_byte == 'l')) {
        for (std::size_t i = 0; i < d.params.size(); ++i) {
          if (d.params.is_single(i, 4)) insert = d.final_byte == 'h';
        }
        return insert.has_value();
      } else if (d.intermediates == "!" && d.final_byte == 'p') {
        insert = false;
        autowrap = true;
        s.app_cursor = false;
        s.app_keypad = false;
        s.cursor_visible = true;
        s.origin = false;
        s.left_right_margins = false;
        s.reset_margins();
        charset = CharsetStep{CharsetStep::Kind::Reset, 1};
      } else if (d.intermediates.empty() && d.final_byte == 'r') {
        // Not from the rest of a sequence a resize cut off: libvterm never
        // takes it.
        if (!s.dropping_interrupted) s.set_margins(d.params);
      } else if (d.intermediates.empty() && std::string_view("ABEF").find(d.final_byte) != std::string_view::npos) {
        end_wrap();
        // In origin mode libvterm keeps the cursor inside the margins itself.
        if (!s.origin && (s.margin_top != 0 || s.margin_end != 0)) vertical = d.final_byte;
        return true;
      } else if (d.intermediates.empty() &&
                 std::string_view("CDGH`adefjk").find(d.final_byte) != std::string_view::npos) {
        end_wrap();
        return true;
      } else if (d.intermediates.empty() && d.final_byte == 's') {
        // DECSLRM while DECLRMM is on; otherwise the cursor is saved, as by
        // DECSC, where libvterm 0.1.4 would set margins and put the cursor
        // home.
        if (s.left_right_margins) {
          if (!s.dropping_interrupted) s.set_side_margins(d.params);
          return false;
        }
        charset = CharsetStep{CharsetStep::Kind::Save};
        stand_in = "\x1b" "7";
        rewrite = true;
      } else if (d.intermediates.empty() && d.final_byte == 'u') {
        // Restored as by DECRC; libvterm 0.1.4 ignores it.
        charset = CharsetStep{CharsetStep::Kind::Restore};
        stand_in = "\x1b" "8";
        rewrite = true;
      } else if (d.intermediates.empty() && (d.final_byte == '@' || d.final_byte == 'P') &&
                 (s.margin_top != 0 || s.margin_end != 0)) {
        const int count = std::max<int>(d.params.empty() ? 0 : d.params[0][0], 1);
        rightward = d.final_byte == '@' ? -count : count;
        return true;
      }
      return charset.has_value();
    }
    void end_wrap() {
      const std::size_t start = s.modes.sequence_start();
      wrap_ended = start == std::string_view::npos ? 0 : start;
    }
    bool esc(const EscDispatch& d) {
      if (d.overlong) return false;
      if (!d.intermediates.empty()) {
        // libvterm starts a string or CSI at these whatever came before.
        if (d.final_byte == 'P' || d.final_byte == '[' || d.final_byte == ']') return false;
        if (d.intermediates == "#" && d.final_byte == '8') {
          alignment = true;
          return true;
        }
        if (const auto set = designated_set(d.intermediates.front())) {
          char vterm_table = 0;
          std::string designation(d.intermediates);
          designation += d.final_byte;
          // libvterm is given only a designation that changes how it decodes.
          if (d.intermediates.size() == 1 && d.intermediates != "-" && d.intermediates != "." &&
              d.intermediates != "/") {
            const char held = s.vterm_sets[std::size_t(d.intermediates[0] - '(')];
            if (const auto table = vterm_designation(designation, held)) {
              vterm_table = *table;
            } else {
              rewrite = true;
            }
          }
          charset = CharsetStep{CharsetStep::Kind::Designate, *set, std::move(designation), vterm_table};
        }
        return charset.has_value();
      }
      using enum CharsetStep::Kind;
      switch (d.final_byte) {
        case '=': s.app_keypad = true; break;
        case '>': s.app_keypad = false; break;
        case 'c':
          insert = false;
          autowrap = true;
          s.reset_modes();
          s.moved_since_glyph = true;
          charset = CharsetStep{Reset};
          hard_reset = true;
          break;
        case '7': charset = CharsetStep{Save}; break;
        case '8': charset = CharsetStep{Restore}; break;
        case 'n': charset = CharsetStep{ShiftGl, 2}; break;
        case 'o': charset = CharsetStep{ShiftGl, 3}; break;
        case '~': charset = CharsetStep{ShiftGr, 1}; break;
        case '}': charset = CharsetStep{ShiftGr, 2}; break;
        case '|': charset = CharsetStep{ShiftGr, 3}; break;
        default: break;
      }
      return charset.has_value();
    }
  };

  // The faintness an SGR leaves: on for 2, off for 0 and 22; none when it
  // does not touch it. Colour arguments (38;5;n, 48;2;r;g;b) are skipped.
  static std::optional<bool> sgr_faint(const CsiParams& params) {
    std::optional<bool> faint;
    for (std::size_t i = 0; i < params.size(); i += sgr_code_span(params, i)) {
      const std::uint16_t v = params[i][0];
      if (v == 2) faint = true;
      if (v == 0 || v == 22) faint = false;
    }
    return faint;
  }

  void set_private_mode(std::uint16_t mode, bool on) {
    switch (mode) {
      case 1: app_cursor = on; break;
      case 66: app_keypad = on; break;
      case 9: mouse_mode = on ? MouseProtocolMode::Press : MouseProtocolMode::None; break;
      case 1000: mouse_mode = on ? MouseProtocolMode::PressRelease : MouseProtocolMode::None; break;
      case 1002: mouse_mode = on ? MouseProtocolMode::ButtonMotion : MouseProtocolMode::None; break;
      case 1003: mouse_mode = on ? MouseProtocolMode::AnyMotion : MouseProtocolMode::None; break;
      case 1005: mouse_encoding = on ? MouseProtocolEncoding::Utf8 : MouseProtocolEncoding::Default; break;
      case 1006: mouse_encoding = on ? MouseProtocolEncoding::Sgr : MouseProtocolEncoding::Default; break;
      case 2004: bracketed = on; break;
      case 25: cursor_visible = on; break;
      case 69: left_right_margins = on; break;
      case 6:
        if (!dropping_interrupted) origin = on;
        break;
      default: break;
    }
  }

  void reset_modes() {
    cursor_visible = true;
    origin = false;
    reset_margins();
    left_right_margins = false;
    app_cursor = false;
    app_keypad = false;
    bracketed = false;
    mouse_mode = MouseProtocolMode::None;
    mouse_encoding = MouseProtocolEncoding::Default;
  }

  // REP, carried out here (see VtermGuard): the glyph just printed again, up
  // to the end of the row.
  void repeat_glyph(std::uint16_t count) {
    std::string glyph;
    for (std::size_t i = 0; i < last_glyph.size() && last_glyph[i] != 0; ++i) {
      if (last_glyph[i] <= 0x10FFFF) tui::append_utf8(glyph, char32_t(last_glyph[i]));
    }
    if (glyph.empty() || last_width <= 0) return;
    VTermPos pos{};
    vterm_state_get_cursorpos(state, &pos);
    if (pos.row < 0 || pos.row >= grid.rows() || pos.row == wrap_row) return;
    const int room = (grid.cols() - pos.col) / last_width;
    const int n = std::min<int>(count, room);
    std::string text;
    for (int i = 0; i < n; ++i) text += glyph;
    if (!text.empty()) to_vterm(text);
  }

  // libvterm's state layer, drawing into the grid. A plain glyph away from
  // the left edge is all most glyphs are and takes the short way.
  static constexpr std::uint32_t kSlantedLessEqual = 0x2A7D;  // and 0x2A7E, greater
  static int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (pos.col == 0 || info->chars[0] - kSlantedLessEqual < 2 ||
        !self->grid.put_plain(pos.row, pos.col, info->chars, info->width)) {
      return self->put_glyph(*info, pos);
    }
    self->last_glyph[0] = info->chars[0];
    self->last_glyph[1] = 0;
    self->last_width = 1;
    self->run = {pos.row, pos.col, 1, 1};
    self->moved_since_glyph = false;
    self->wrap_row = pos.col + 1 >= self->grid.cols() ? pos.row : -1;
    return 1;
  }
  // Kept out of line, so that the short way saves no registers for it.
  [[gnu::noinline]] int put_glyph(const VTermGlyphInfo& info, VTermPos pos) {
    // libvterm's characters end at a 0, which may end the array.
    std::size_t count = 0;
    while (info.chars[count] != 0) ++count;
    const VTermPos cursor = cursor_pos();
    const bool at_cursor = cursor.row == pos.row && cursor.col == pos.col;
    // Marks that start a run of text while the cursor stands right after the
    // glyph libvterm put last come back as that glyph again, where it was
    // put, with the marks added; a glyph of its own is put at the cursor.
    // Whatever that glyph's cell holds now (an erase or a scroll may have
    // taken it) only the marks are new: like any mark libvterm found nothing
    // to join to (the cursor moved since the glyph before it), they join
    // what the cell before the cursor holds, in its own colours, or are
    // dropped at the row's start; a cell showing them alone would put them on
    // whatever the outer terminal drew before that cell.
    const bool again = !aligning && pos.row == run.row && pos.col == run.col && info.width == run.width &&
                       (info.width == 0 ? at_cursor : !at_cursor);
    if (again || info.width == 0) {
      const std::size_t from = again ? std::min(run.count, count) : 0;
      VtermWidths::Glyph restored;
      const std::uint32_t* chars =
          VtermWidths::restore(info.chars + from, restored) ? restored.data() : info.chars + from;
      std::u32string marks;
      for (std::size_t i = 0; i < VtermWidths::kGlyphChars && chars[i] != 0; ++i) marks += char32_t(chars[i]);
      if (again) {
        run.count = count;
        add_to_last_glyph(marks);
      } else {
        run = {pos.row, pos.col, 0, count};
        moved_since_glyph = false;
      }
      join_before(cursor.row, cursor.col, marks);
      return 1;
    }
    if (pos.col == 0 && wrap_row >= 0 && wrap_row == pos.row - 1) grid.set_wraps(wrap_row);
    if (shifted_row >= 0) {
      if (info.width == 2 && pos.row == shifted_row && pos.col == shifted_col) {
        grid.scroll(pos.row, pos.row + 1, pos.col, shifted_end, 0, -1);
      }
      shifted_row = -1;
    }
    VtermWidths::Glyph restored;
    const std::uint32_t* chars = VtermWidths::restore(info.chars, restored) ? restored.data() : info.chars;
    if (chars[0] - kSlantedLessEqual < 2 && drawing_signs) {
      std::size_t n = 0;
      while (n < VtermWidths::kGlyphChars && chars[n] != 0) ++n;
      std::copy_n(chars, n, restored.begin());
      restored[n] = 0;
      restored[0] = restored[0] - kSlantedLessEqual + U'≤';
      chars = restored.data();
    }
    grid.put(pos.row, pos.col, chars, info.width);
    // `chars` may end at its 0, so no more is read.
    std::size_t i = 0;
    for (; i < last_glyph.size() && chars[i] != 0; ++i) last_glyph[i] = chars[i];
    if (i < last_glyph.size()) last_glyph[i] = 0;
    last_width = info.width;
    if (!aligning) {
      run = {pos.row, pos.col, info.width, count};
      moved_since_glyph = false;
    }
    wrap_row = pos.col + std::max(info.width, 1) >= grid.cols() ? pos.row : -1;
    return 1;
  }
  static int on_movecursor(VTermPos pos, VTermPos /*old*/, int /*visible*/, void* user) {
    auto* self = static_cast<Impl*>(user);
    self->shifted_row = -1;
    // Not where libvterm leaves the cursor after the glyph it put last: past
    // it, or on it when it reached the right edge.
    const Run& run = self->run;
    const bool on_edge_glyph = pos.col == run.col && run.col + run.width >= self->grid.cols();
    if (pos.row != run.row || (pos.col != run.col + run.width && !on_edge_glyph)) self->moved_since_glyph = true;
    // Still waiting at the right edge of the same row, or gone elsewhere.
    if (pos.row != self->wrap_row || pos.col < self->grid.cols() - 2) self->wrap_row = -1;
    return 1;
  }
  static int on_scrollrect(VTermRect r, int downward, int rightward, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->insert && downward == 0 && rightward == -1 && r.end_row == r.start_row + 1) {
      // A glyph that wrapped in insert mode: the cursor came to the row's
      // start from the glyph before, which no move ever brings it to. A
      // terminal writes it over what the row starts with.
      if (r.start_col == 0 && !self->moved_since_glyph && self->run.width > 0) return 1;
      self->shifted_row = r.start_row;
      self->shifted_col = r.start_col;
      self->shifted_end = r.end_col;
    }
    self->grid.scroll(r.start_row, r.end_row, r.start_col, r.end_col, downward, rightward);
    if (self->wrap_row >= r.start_row && self->wrap_row < r.end_row && rightward == 0) {
      self->wrap_row -= downward;
      if (self->wrap_row < r.start_row || self->wrap_row >= r.end_row) self->wrap_row = -1;
    }
    return 1;
  }
  static int on_moverect(VTermRect dest, VTermRect src, void* user) {
    static_cast<Impl*>(user)->grid.move(dest.start_row, dest.start_col, src.start_row, src.start_col,
                                         src.end_row - src.start_row, src.end_col - src.start_col);
    return 1;
  }
  static int on_erase(VTermRect r, int /*selective*/, void* user) {
    static_cast<Impl*>(user)->grid.erase(r.start_row, r.end_row, r.start_col, r.end_col);
    return 1;
  }
  static int on_initpen(void* user) {
    static_cast<Impl*>(user)->grid.pen = GridCell{};
    return 1;
  }
  static int on_setpenattr(VTermAttr attr, VTermValue* val, void* user) {
    GridCell& pen = static_cast<Impl*>(user)->grid.pen;
    switch (attr) {
      case VTERM_ATTR_BOLD: set_attr(pen.attrs, GridCell::kBold, val->boolean != 0); break;
      case VTERM_ATTR_ITALIC: set_attr(pen.attrs, GridCell::kItalic, val->boolean != 0); break;
      case VTERM_ATTR_UNDERLINE: set_attr(pen.attrs, GridCell::kUnderline, val->number != 0); break;
      case VTERM_ATTR_REVERSE: set_attr(pen.attrs, GridCell::kInverse, val->boolean != 0); break;
      case VTERM_ATTR_FOREGROUND: pen.fg = from_vterm(val->color, false); break;
      case VTERM_ATTR_BACKGROUND: pen.bg = from_vterm(val->color, true); break;
      default: break;
    }
    return 1;
  }
  static int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) {
      self->grid.set_alternate(val->boolean != 0);
      if (val->boolean) self->offset = 0;
    }
    return 1;
  }
  static int on_resize(int rows, int cols, VTermPos* delta, void* user) {
    auto* self = static_cast<Impl*>(user);
    VTermPos cursor{};
    vterm_state_get_cursorpos(self->state, &cursor);
    self->grid.resize(rows, cols, cursor.row, delta->row);
    // libvterm ends a pending wrap, and the cursor is put back with a move
    // (see fit_state_to_size).
    self->moved_since_glyph = true;
    self->offset = std::min(self->offset, self->grid.scrollback().size());
    return 1;
  }

  static const VTermStateCallbacks& callbacks() {
    static const VTermStateCallbacks cbs = {
        &on_putglyph, &on_movecursor, &on_scrollrect, &on_moverect, &on_erase, &on_initpen,
        &on_setpenattr, &on_settermprop, nullptr /* bell */, &on_resize, nullptr /* setlineinfo */,
    };
    return cbs;
  }

  static void on_output(const char* s, std::size_t len, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->keep_answers) self->answers.append(s, len);
  }

  std::size_t shown_offset() const { return grid.alternate() ? 0 : offset; }
  int rows() const { return grid.rows(); }
  int cols() const { return shown_cols; }
};

Screen::Screen(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback, bool answers) {
  rows = rows == 0 ? 1 : rows;
  cols = cols == 0 ? 1 : cols;
  impl_ = std::make_unique<Impl>(rows, cols, scrollback);
  Impl& s = *impl_;
  s.keep_answers = answers;
  s.vt = vterm_new(rows, Impl::model_cols(cols));
  vterm_set_utf8(s.vt, 1);
  vterm_output_set_callback(s.vt, &Impl::on_output, &s);
  s.state = vterm_obtain_state(s.vt);
  vterm_state_set_callbacks(s.state, &Impl::callbacks(), &s);
  vterm_state_reset(s.state, 1);
  s.save_home_cursor();
}

Screen Screen::follower(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback) {
  Screen s;
  rows = rows == 0 ? 1 : rows;
  cols = cols == 0 ? 1 : cols;
  s.impl_ = std::make_unique<Impl>(rows, cols, scrollback);
  return s;
}

Screen::~Screen() {
  if (impl_ && impl_->vt) vterm_free(impl_->vt);
}

Screen::Screen(Screen&&) noexcept = default;
Screen& Screen::operator=(Screen&& other) noexcept {
  if (this != &other) {
    if (impl_ && impl_->vt) vterm_free(impl_->vt);
    impl_ = std::move(other.impl_);
  }
  return *this;
}

void Screen::feed(std::string_view bytes) {
  Impl& s = *impl_;
  if (s.vt == nullptr) return;
  if (s.dropping_interrupted) bytes.remove_prefix(s.drop_interrupted(bytes));
  while (!bytes.empty()) {
    Impl::Tracker tracker{s};
    const std::size_t used = s.modes.advance(bytes, tracker);
    const std::string_view taken =
        tracker.rewrite ? s.rewrite(bytes.substr(0, used), tracker.stand_in) : bytes.substr(0, used);
    if (tracker.vertical != 0 && !taken.empty()) {
      // The move's final byte is held back until the row it starts from is
      // known.
      s.write_vterm(taken.substr(0, taken.size() - 1));
      const int from = s.cursor_pos().row;
      s.write_vterm(taken.substr(taken.size() - 1));
      s.keep_within_margins(from, tracker.vertical == 'A' || tracker.vertical == 'F');
    } else if (tracker.alignment && !taken.empty()) {
      s.write_vterm(taken.substr(0, taken.size() - 1));
      s.align(taken.substr(taken.size() - 1));
    } else if (tracker.wrap_ended && !tracker.rewrite) {
      // What comes before the move is written first: a glyph there may
      // leave a wrap pending that the move ends.
      const std::size_t at = std::min(*tracker.wrap_ended, taken.size());
      s.write_vterm(taken.substr(0, at));
      s.moved_since_glyph = true;
      s.write_vterm(taken.substr(at));
    } else {
      s.write_vterm(taken);
    }
    if (tracker.vertical != 0) s.moved_since_glyph = true;
    if (tracker.rightward != 0) s.shift_outside_margins(tracker.rightward);
    if (tracker.size_report && s.keep_answers) s.answers += fmt::format("\x1b[8;{};{}t", s.rows(), s.cols());
    if (tracker.insert) s.insert = *tracker.insert;
    if (tracker.autowrap) {
      if (!*tracker.autowrap && s.wrap_pending()) s.drop_pending_wrap();
      s.autowrap = *tracker.autowrap;
    }
    if (tracker.dim) {
      s.grid.pen.attrs = *tracker.dim ? s.grid.pen.attrs | GridCell::kDim : s.grid.pen.attrs & ~GridCell::kDim;
    }
    if (tracker.charset) s.apply(*tracker.charset);
    if (tracker.hard_reset) s.save_home_cursor();
    if (tracker.alternate) s.write_state(*tracker.alternate ? "\x1b[?1047h" : "\x1b[?1047l");
    if (tracker.erase_scrollback) {
      s.grid.clear_scrollback();
      s.offset = 0;
    }
    bytes.remove_prefix(used);
  }
}

void Screen::follow(const Screen& leader) {
  Impl& s = *impl_;
  const Impl& from = *leader.impl_;
  s.grid.follow(from.grid);
  s.shown_cols = from.shown_cols;
  s.offset = from.offset;
  s.followed_cursor = leader.cursor();
  s.cursor_visible = from.cursor_visible;
  s.app_cursor = from.app_cursor;
  s.app_keypad = from.app_keypad;
  s.bracketed = from.bracketed;
  s.left_right_margins = from.left_right_margins;
  s.mouse_mode = from.mouse_mode;
  s.mouse_encoding = from.mouse_encoding;
}

std::string Screen::take_answers() { return std::exchange(impl_->answers, {}); }

void Screen::drop_cursor_report() {
  std::string& a = impl_->answers;
  if (a.empty() || a.back() != 'R') return;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (static_cast<unsigned char>(a[i]) == 0x9B) {
      a.resize(i);
      return;
    }
    if (a[i] == '[' && i > 0 && a[i - 1] == '\x1b') {
      a.resize(i - 1);
      return;
    }
  }
}

void Screen::resize(std::uint16_t rows, std::uint16_t cols) {
  rows = rows == 0 ? 1 : rows;
  cols = cols == 0 ? 1 : cols;
  Impl& s = *impl_;
  if (s.vt == nullptr || (rows == s.rows() && cols == s.cols())) return;
  s.shown_cols = cols;
  vterm_set_size(s.vt, rows, Impl::model_cols(cols));
  s.offset = std::min(s.offset, s.grid.scrollback().size());
  s.fit_state_to_size();
}

std::uint16_t Screen::rows() const { return std::uint16_t(impl_->rows()); }
std::uint16_t Screen::cols() const { return std::uint16_t(impl_->cols()); }

CellPos Screen::cursor() const {
  if (impl_->vt == nullptr) return impl_->followed_cursor;
  VTermPos pos{};
  vterm_state_get_cursorpos(impl_->state, &pos);
  const int rows = impl_->rows(), cols = impl_->cols();
  return CellPos{std::uint16_t(std::clamp(pos.row, 0, rows - 1)), std::uint16_t(std::clamp(pos.col, 0, cols - 1))};
}

bool Screen::cursor_hidden() const { return !impl_->cursor_visible; }
bool Screen::alternate_screen() const { return impl_->grid.alternate(); }
bool Screen::application_cursor() const { return impl_->app_cursor; }
bool Screen::application_keypad() const { return impl_->app_keypad; }
bool Screen::bracketed_paste() const { return impl_->bracketed; }
MouseProtocolMode Screen::mouse_mode() const { return impl_->mouse_mode; }
MouseProtocolEncoding Screen::mouse_encoding() const { return impl_->mouse_encoding; }

std::size_t Screen::scrollback_len() const { return impl_->grid.scrollback().size(); }
std::size_t Screen::scrollback_offset() const { return impl_->shown_offset(); }

void Screen::set_scrollback_offset(std::size_t offset) {
  impl_->offset = impl_->grid.alternate() ? 0 : std::min(offset, impl_->grid.scrollback().size());
}

bool Screen::cell_into(std::uint16_t row, std::uint16_t col, ScreenCell& out) const {
  const Impl& s = *impl_;
  if (row >= s.rows() || col >= s.cols()) return false;
  const std::size_t k = s.shown_offset();
  const auto& sb = s.grid.scrollback();
  const ScrollbackRow* kept = row < k ? &sb[sb.size() - k + row] : nullptr;
  const GridRow* line = kept != nullptr ? nullptr : &s.grid.row(int(row - k));
  const GridCell c = kept != nullptr ? kept->cell(col) : col < line->cells.size() ? line->cells[col] : GridCell{};
  // Every field is set, the text last: no cell is built and copied.
  out.fg = c.fg;
  out.bg = c.bg;
  out.bold = (c.attrs & GridCell::kBold) != 0;
  out.italic = (c.attrs & GridCell::kItalic) != 0;
  out.underline = (c.attrs & GridCell::kUnderline) != 0;
  out.inverse = (c.attrs & GridCell::kInverse) != 0;
  out.dim = (c.attrs & GridCell::kDim) != 0;
  out.set_text({});
  if (c.ch == kCoveredCell) {
    out.width = 0;
    return true;
  }
  out.width = c.width;
  if (c.ch != 0 && c.ch <= 0x10FFFF) {
    std::u32string_view more;
    if (kept != nullptr) {
      more = kept->marks_at(col);
    } else if (const auto* marks = line->marks_at(col)) {
      more = *marks;
    }
    if (c.ch < 0x80 && more.empty()) {
      // Most cells: one ASCII character, its own UTF-8.
      const char byte = static_cast<char>(c.ch);
      out.set_text(std::string_view(&byte, 1));
      return true;
    }
    std::string text;
    tui::append_utf8(text, c.ch);
    for (char32_t m : more) {
      if (m <= 0x10FFFF) tui::append_utf8(text, m);
    }
    out.set_text(text);
  }
  return true;
}

bool Screen::plain_row(std::uint16_t row, std::span<const GridCell>& out) const {
  const Impl& s = *impl_;
  if (row >= s.rows() || s.shown_offset() != 0) return false;
  const GridRow& line = s.grid.row(int(row));
  if (!line.marks.empty()) return false;
  out = line.cells;
  return true;
}

std::optional<ScreenCell> Screen::cell(std::uint16_t row, std::uint16_t col) const {
  ScreenCell c;
  if (!cell_into(row, col, c)) return std::nullopt;
  return c;
}

std::string Screen::row_text(std::uint16_t row, std::uint16_t col, std::uint16_t width) const {
  std::string out;
  std::size_t blanks = 0;
  ScreenCell c;
  const std::uint32_t end = std::min<std::uint32_t>(std::uint32_t(col) + width, cols());
  for (std::uint32_t x = col; x < end; ++x) {
    if (!cell_into(row, std::uint16_t(x), c)) break;
    if (c.width == 0 && c.text().empty()) continue;  // covered by a wide character
    if (c.text().empty() || c.text() == " ") {
      ++blanks;
      continue;
    }
    out.append(blanks, ' ');
    blanks = 0;
    out += c.text();
  }
  return out;
}

bool Screen::row_wraps(std::uint16_t row) const {
  const Impl& s = *impl_;
  if (row >= s.rows()) return false;
  const std::size_t k = s.shown_offset();
  const auto& sb = s.grid.scrollback();
  return row < k ? sb[sb.size() - k + row].wraps() : s.grid.row(int(row - k)).wraps;
}

std::uint64_t Screen::row_stamp(std::uint16_t row) const {
  const Impl& s = *impl_;
  if (row >= s.rows() || s.shown_offset() != 0) return 0;
  return s.grid.row_stamp(int(row));
}

std::string Screen::region_text(CellPos from, CellPos to) const {
  std::string out;
  const std::uint16_t cols_ = cols();
  for (std::uint32_t r = from.row; r <= to.row && r < rows(); ++r) {
    const std::uint16_t start = r == from.row ? from.col : 0;
    const std::uint16_t end = r == to.row ? std::min(to.col, cols_) : cols_;
    if (end > start) out += row_text(std::uint16_t(r), start, std::uint16_t(end - start));
    if (r < to.row && r + 1 < rows() && !row_wraps(std::uint16_t(r))) out += '\n';
  }
  return out;
}

}  // namespace nolva::pty
