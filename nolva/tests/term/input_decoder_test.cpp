/*
 * Tests the decoder that turns raw terminal input bytes into key, mouse, paste and focus events.
 * One shared table of byte strings and the events each must yield is decoded twice: once in a
 * single feed and once a byte at a time. Both runs must give the same events, so cutting input at
 * any point across reads never changes the outcome. Events are compared through the text that show
 * builds, so a mismatch prints every field of both sides. Separate tests cover the Esc timeout
 * (pending and flush), a cursor report owed since start-up (expect_cursor_report before any feed),
 * paste spanning reads, and control bytes re-encoded for the child.
 */
#include "term/input_decoder.hpp"

#include <nolva_pty/input.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace nolva::term {
namespace {

using pty::Event;
using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;
using pty::MouseButton;
using pty::MouseEvent;
using pty::MouseEventKind;

constexpr auto None = KeyModifiers::None;
constexpr auto Shift = KeyModifiers::Shift;
constexpr auto Ctrl = KeyModifiers::Control;
constexpr auto Alt = KeyModifiers::Alt;

// These builders keep each table row to one line, with modifiers defaulting to None.
Event k(KeyCode c, KeyModifiers m = None) { return KeyEvent::key(c, m); }
Event ch(char32_t c, KeyModifiers m = None) { return KeyEvent::character(c, m); }
Event fn(std::uint8_t n, KeyModifiers m = None) { return KeyEvent::function(n, m); }
// Column and row are zero-based. The SGR cases expect one less than the numbers in the bytes: for
// example, 10;5 becomes column 9, row 4.
Event mouse(MouseEventKind kind, MouseButton b, std::uint16_t col, std::uint16_t row, KeyModifiers m = None) {
  return MouseEvent{kind, b, col, row, m};
}
Event paste(std::string s) { return pty::PasteEvent{std::move(s)}; }

// Prints every field as plain numbers (code points in hex), so two events compare equal exactly
// when all their printed fields match.
std::string show(const Event& e) {
  struct V {
    std::string operator()(const KeyEvent& k) const {
      return fmt::format("key(code={}, ch=U+{:X}, fn={}, mods={}, kind={})", int(k.code), std::uint32_t(k.ch), k.fn,
                         int(k.modifiers), int(k.kind));
    }
    std::string operator()(const MouseEvent& m) const {
      return fmt::format("mouse(kind={}, button={}, {}, {}, mods={})", int(m.kind), int(m.button), m.column, m.row,
                         int(m.modifiers));
    }
    std::string operator()(const pty::PasteEvent& p) const { return "paste(" + p.text + ")"; }
    std::string operator()(const pty::ResizeEvent& r) const { return fmt::format("resize({}, {})", r.columns, r.rows); }
    std::string operator()(const pty::FocusGained&) const { return "focus-gained"; }
    std::string operator()(const pty::FocusLost&) const { return "focus-lost"; }
  };
  // V has one overload per alternative and no catch-all, so an Event alternative without an
  // overload fails to compile here rather than printing something vague.
  return std::visit(V{}, e);
}

std::string show(std::initializer_list<Event> events);
std::string show(const std::vector<Event>& events) {
  std::string out;
  // Each event takes its own line with a trailing newline, so an empty list prints as the empty
  // string, which the rows expecting no events rely on.
  for (const auto& e : events) out += show(e) + "\n";
  return out;
}

// Braced lists of expected events, as the tests write them, are copied into a vector and printed
// the same way as decoded output.
std::string show(std::initializer_list<Event> events) { return show(std::vector<Event>(events)); }

// A single feed followed by flush. The flush resolves whatever is still held at the end (a lone
// Esc, a truncated sequence) as if the timeout had passed. Without it the "lone esc" row would
// yield nothing.
std::vector<Event> decode_whole(std::string_view bytes) {
  InputDecoder d;
  std::vector<Event> out;
  d.feed(bytes, out);
  d.flush(out);
  return out;
}

std::vector<Event> decode_bytewise(std::string_view bytes) {
  InputDecoder d;
  std::vector<Event> out;
  // The one-byte view points at the loop variable, which changes on the next pass, so it is valid
  // only during this one call.
  for (char c : bytes) d.feed(std::string_view(&c, 1), out);
  d.flush(out);
  return out;
}

// bytes is a std::string rather than a C string so a row can hold a NUL byte, as the Ctrl+Space
// row does.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<Event> events;
};

// Built once on first use and shared by both table tests, so every row is checked whole and byte
// by byte.
const std::vector<Case>& cases() {
  // Each row gives the bytes and the events they must produce, in order. An empty list means
  // nothing comes out, as with an unfinished paste. Malformed rows end with a plain key to show
  // decoding resumes right after the bad bytes: "\x1b[99xa" gives only 'a'. Uppercase letters
  // carry Shift. ESC [ 12 ; 40 R is dropped while ESC [ R and ESC [ 1 ; 5 R are F3, the second
  // with Ctrl.
  static const std::vector<Case> table = {
      // Text and C0 controls.
      {"ascii", "aZ1", {ch('a'), ch('Z', Shift), ch('1')}},
      {"utf8", "é漢\U0001F600", {ch(U'é'), ch(U'漢'), ch(U'\U0001F600')}},
      {"enter tab backspace", "\r\t\x7f", {k(KeyCode::Enter), k(KeyCode::Tab), k(KeyCode::Backspace)}},
      {"ctrl letters", "\x01\x04\x15\x0a", {ch('a', Ctrl), ch('d', Ctrl), ch('u', Ctrl), ch('j', Ctrl)}},
      {"0x08 is ctrl h, not backspace", "\x08", {ch('h', Ctrl)}},
      {"ctrl space and punctuation", std::string("\0\x1c\x1d\x1f", 4),
       {ch(' ', Ctrl), ch('\\', Ctrl), ch(']', Ctrl), ch('_', Ctrl)}},
      {"lone esc", "\x1b", {k(KeyCode::Esc)}},
      {"esc esc", "\x1b\x1b", {k(KeyCode::Esc), k(KeyCode::Esc)}},
      {"alt letter", "\x1bx\x1bX", {ch('x', Alt), ch('X', Alt | Shift)}},
      {"alt enter and utf8", "\x1b\r\x1bé", {k(KeyCode::Enter, Alt), ch(U'é', Alt)}},
      {"alt bracket at the end", "\x1b[", {ch('[', Alt)}},
      // Alt sent as an Esc before a whole key sequence.
      {"alt sequences", "\x1b\x1b[A\x1b\x1bOP\x1b\x1b[1;5D\x1b\x1b[15~",
       {k(KeyCode::Up, Alt), fn(1, Alt), k(KeyCode::Left, Ctrl | Alt), fn(5, Alt)}},
      {"esc before events that are no keys", "\x1b\x1b[I\x1b\x1b[<0;1;1M\x1b\x1b[200~x\x1b[201~",
       {k(KeyCode::Esc), pty::FocusGained{}, k(KeyCode::Esc), mouse(MouseEventKind::Down, MouseButton::Left, 0, 0),
        k(KeyCode::Esc), paste("x")}},
      {"esc before a malformed sequence", "\x1b\x1b[1;\x01z\x1b\x1b[99x", {k(KeyCode::Esc), ch('a', Ctrl), ch('z'), k(KeyCode::Esc)}},
      {"three escs", "\x1b\x1b\x1b", {k(KeyCode::Esc), k(KeyCode::Esc), k(KeyCode::Esc)}},
      {"esc then alt bracket at the end", "\x1b\x1b[", {k(KeyCode::Esc), ch('[', Alt)}},
      {"esc then alt bracket or o before a control", "\x1b\x1b[\x01\x1b\x1bO\r",
       {k(KeyCode::Esc), ch('[', Alt), ch('a', Ctrl), k(KeyCode::Esc), ch('O', Alt | Shift), k(KeyCode::Enter)}},
      // Cursor and editing keys.
      {"csi cursor", "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F",
       {k(KeyCode::Up), k(KeyCode::Down), k(KeyCode::Right), k(KeyCode::Left), k(KeyCode::Home), k(KeyCode::End)}},
      {"ss3 cursor", "\x1bOA\x1bOD\x1bOH\x1bOF\x1bOM",
       {k(KeyCode::Up), k(KeyCode::Left), k(KeyCode::Home), k(KeyCode::End), k(KeyCode::Enter)}},
      {"modified cursor", "\x1b[1;5A\x1b[1;2D\x1b[1;3H\x1b[1;8C",
       {k(KeyCode::Up, Ctrl), k(KeyCode::Left, Shift), k(KeyCode::Home, Alt), k(KeyCode::Right, Shift | Alt | Ctrl)}},
      {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {k(KeyCode::Insert), k(KeyCode::Delete), k(KeyCode::PageUp), k(KeyCode::PageDown), k(KeyCode::Home),
        k(KeyCode::End), k(KeyCode::Home), k(KeyCode::End)}},
      {"modified editing keys", "\x1b[3;5~\x1b[6;2~", {k(KeyCode::Delete, Ctrl), k(KeyCode::PageDown, Shift)}},
      {"back tab", "\x1b[Z", {k(KeyCode::BackTab, Shift)}},
      {"keypad begin", "\x1b[E", {k(KeyCode::KeypadBegin)}},
      // Function keys.
      {"f1-f4 ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {fn(1), fn(2), fn(3), fn(4)}},
      {"f1-f4 csi modified", "\x1b[1;2P\x1b[1;5S", {fn(1, Shift), fn(4, Ctrl)}},
      {"f5-f12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {fn(5), fn(6), fn(7), fn(8), fn(9), fn(10), fn(11), fn(12)}},
      {"linux console f1-f5", "\x1b[[A\x1b[[B\x1b[[E\x1b[[Zq", {fn(1), fn(2), fn(5), ch('Z', Shift), ch('q')}},
      {"f-keys modified", "\x1b[15;5~\x1b[24;2~\x1bO2P", {fn(5, Ctrl), fn(12, Shift), fn(1, Shift)}},
      // CSI u and modifyOtherKeys.
      {"csi u", "\x1b[97;5u\x1b[13;2u\x1b[27u\x1b[9;2u\x1b[127;3u",
       {ch('a', Ctrl), k(KeyCode::Enter, Shift), k(KeyCode::Esc), k(KeyCode::BackTab, Shift),
        k(KeyCode::Backspace, Alt)}},
      {"csi u shifted letter", "\x1b[103;2u", {ch('G', Shift)}},
      {"csi u repeat and release", "\x1b[97;1:2u\x1b[97;1:3u",
       {KeyEvent{KeyCode::Char, 'a', 0, None, pty::KeyEventKind::Repeat}}},
      {"csi u alternates", "\x1b[97:65;6u", {ch('A', Ctrl | Shift)}},
      {"modify other keys", "\x1b[27;5;92~\x1b[27;2;13~", {ch('\\', Ctrl), k(KeyCode::Enter, Shift)}},
      {"kitty functional keys are ignored", "\x1b[57399u", {}},
      // Focus.
      {"focus", "\x1b[I\x1b[O", {pty::FocusGained{}, pty::FocusLost{}}},
      // SGR mouse.
      {"mouse press release", "\x1b[<0;10;5M\x1b[<0;10;5m",
       {mouse(MouseEventKind::Down, MouseButton::Left, 9, 4), mouse(MouseEventKind::Up, MouseButton::Left, 9, 4)}},
      {"mouse buttons", "\x1b[<1;1;1M\x1b[<2;3;4M",
       {mouse(MouseEventKind::Down, MouseButton::Middle, 0, 0), mouse(MouseEventKind::Down, MouseButton::Right, 2, 3)}},
      {"mouse drag and move", "\x1b[<32;7;8M\x1b[<35;7;9M",
       {mouse(MouseEventKind::Drag, MouseButton::Left, 6, 7), mouse(MouseEventKind::Moved, MouseButton::Left, 6, 8)}},
      {"mouse wheel", "\x1b[<64;2;2M\x1b[<65;2;2M\x1b[<66;2;2M\x1b[<67;2;2M",
       {mouse(MouseEventKind::ScrollUp, MouseButton::Left, 1, 1), mouse(MouseEventKind::ScrollDown, MouseButton::Left, 1, 1),
        mouse(MouseEventKind::ScrollLeft, MouseButton::Left, 1, 1),
        mouse(MouseEventKind::ScrollRight, MouseButton::Left, 1, 1)}},
      {"mouse modifiers", "\x1b[<20;1;1M\x1b[<72;1;1M",
       {mouse(MouseEventKind::Down, MouseButton::Left, 0, 0, Shift | Ctrl),
        mouse(MouseEventKind::ScrollUp, MouseButton::Left, 0, 0, Alt)}},
      {"mouse far away", "\x1b[<0;300;200M", {mouse(MouseEventKind::Down, MouseButton::Left, 299, 199)}},
      {"x10 mouse", "\x1b[M !!\x1b[M#!!",
       {mouse(MouseEventKind::Down, MouseButton::Left, 0, 0), mouse(MouseEventKind::Up, MouseButton::Left, 0, 0)}},
      // Bracketed paste.
      {"paste", "\x1b[200~hello\r\nworld\x1b[201~x", {paste("hello\r\nworld"), ch('x')}},
      {"empty paste", "\x1b[200~\x1b[201~", {paste("")}},
      {"paste with escapes", "\x1b[200~a\x1b[Ab\x1b[201~", {paste("a\x1b[Ab")}},
      {"paste lookalikes", "\x1b[200~a\x1b[201;2~b\x1b[2011~c\x1b[201d\x1b[20\x1b[201~",
       {paste("a\x1b[201;2~b\x1b[2011~c\x1b[201d\x1b[20")}},
      {"unfinished paste stays open", "\x1b[200~abc", {}},
      // Malformed and unknown sequences lose nothing after them.
      {"unknown csi", "\x1b[99xa", {ch('a')}},
      {"csi with a control inside", "\x1b[1;\x01" "b", {ch('a', Ctrl), ch('b')}},
      {"csi cut by esc", "\x1b[1;5\x1b[A", {k(KeyCode::Up)}},
      {"long parameters", "\x1b[" + std::string(100, '1') + "Ax", {k(KeyCode::Up), ch('x')}},
      {"private csi", "\x1b[?1;2cq", {ch('q')}},
      {"intermediates", "\x1b[1 qz", {ch('z')}},
      {"bad mouse", "\x1b[<1;2Mz\x1b[<1;2;3;4Mz\x1b[<1;2;3Xz", {ch('z'), ch('z'), ch('z')}},
      {"invalid utf8", "\xff" "a\xc3(\xe2\x82z\xed\xa0\x80y", {ch('a'), ch('('), ch('z'), ch('y')}},
      {"overlong utf8", "\xe0\x80\xafq", {ch('q')}},
      {"c1 control as utf8", "\xc2\x9bq", {ch('q')}},
      {"ss3 unknown", "\x1bOzq", {ch('O', Alt | Shift), ch('z'), ch('q')}},
      {"truncated sequence at the end", "a\x1b[1;5", {ch('a')}},
      {"truncated utf8 at the end", "a\xe6\xbc", {ch('a')}},
      {"x10 mouse cut off by a key", "\x1b[M!\x1b[Ax", {k(KeyCode::Up), ch('x')}},
      {"x10 mouse cut off by a control", "\x1b[M\r", {k(KeyCode::Enter)}},
      {"late cursor position report is no f3", "\x1b[12;40Rx\x1b[R\x1b[1;5R",
       {ch('x'), fn(3), fn(3, Ctrl)}},
  };
  return table;
}

TEST(InputDecoder, SequencesTable) {
  for (const auto& c : cases()) {
    // The case name is streamed into the failure message, so a failing row is identified among the
    // many checked in this one test.
    EXPECT_EQ(show(decode_whole(c.bytes)), show(c.events)) << c.name;
  }
}

TEST(InputDecoder, ByteByByteGivesTheSameEvents) {
  for (const auto& c : cases()) {
    EXPECT_EQ(show(decode_bytewise(c.bytes)), show(c.events)) << c.name;
  }
}

// What the terminal sent for a control key is what the hosted program gets:
// Ctrl+H stays 0x08 for Emacs's help and `stty erase ^H`, Backspace stays DEL.
TEST(InputDecoder, ControlBytesReachTheChildUnchanged) {
  // All 32 C0 bytes must each decode to exactly one KeyEvent that encode_key turns back into the
  // same byte. A decoding that lost the difference between, say, 0x08 and DEL would fail here.
  for (int b = 0; b < 0x20; ++b) {
    const std::string byte(1, char(b));
    const auto events = decode_whole(byte);
    ASSERT_EQ(events.size(), 1u) << b;
    const auto* key = std::get_if<KeyEvent>(&events[0]);
    ASSERT_NE(key, nullptr) << b;
    EXPECT_EQ(pty::encode_key(*key, false), byte) << fmt::format("byte 0x{:02X}", b);
  }
  // DEL decodes as Backspace, as the table shows, and must encode back to 0x7f.
  const auto del = decode_whole("\x7f");
  ASSERT_EQ(del.size(), 1u);
  EXPECT_EQ(pty::encode_key(std::get<KeyEvent>(del[0]), false), "\x7f");
}

TEST(InputDecoder, EndlessSequenceIsGivenUpAndWhatFollowsKept) {
  // The decoder stops collecting this over-long parameter run. What remains must still come out,
  // ending with 'A' read as plain text: Shift+A, not Up. The 100-digit row in the table still
  // gives Up.
  auto events = decode_whole("\x1b[" + std::string(5000, '1') + "Ax");
  ASSERT_GE(events.size(), 2u);
  // Fewer than 5000 events shows the abandoned digits are not each replayed as a key.
  EXPECT_LT(events.size(), 5000u);
  EXPECT_EQ(show(std::vector<Event>(events.end() - 2, events.end())), show({ch('A', Shift), ch('x')}));
}

TEST(InputDecoder, LoneEscWaitsForTheTimeout) {
  InputDecoder d;
  std::vector<Event> out;
  // A lone Esc may start a sequence, so feed holds it back, emits nothing and reports pending.
  d.feed("\x1b", out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.pending());
  d.feed("[A", out);  // the rest arrived in time
  EXPECT_EQ(show(out), show({k(KeyCode::Up)}));
  EXPECT_FALSE(d.pending());

  out.clear();
  d.feed("\x1b", out);
  // flush plays the part of the expired timeout: the held Esc comes out alone. The later "[A" is
  // then plain text, '[' and Shift+A, instead of Up.
  d.flush(out);
  d.feed("[A", out);  // too late: Esc, then the text
  EXPECT_EQ(show(out), show({k(KeyCode::Esc), ch('['), ch('A', Shift)}));
}

// A cursor report the terminal owed when nolva started comes among the
// keys: the first one is dropped whole, whatever its row, and only it; what
// was typed around it and a later ESC [ 1 ; 1 R (F3) are kept.
TEST(InputDecoder, AnOwedCursorReportIsDroppedOnce) {
  // Each string in reads is a separate feed call, so a report can be cut across reads.
  struct Owed {
    const char* name;
    std::vector<std::string> reads;
    std::vector<Event> events;
  };
  // Any row is dropped ("\x1b[3;4R" too). Only the first report is dropped, so a second ESC [ 1 ;
  // 1 R stays F3. Keys before or after the report, including one with the same 1;5 parameters, are
  // kept.
  const std::vector<Owed> table = {
      {"row one, whole", {"\x1b[1;1R"}, {}},
      {"row one, then F3", {"\x1b[1;1R\x1b[1;1R"}, {fn(3)}},
      {"keys around it", {"a\x1b[12;40Rb"}, {ch('a'), ch('b')}},
      {"cut across reads", {"\x1b", "[1", ";", "1R", "x"}, {ch('x')}},
      {"a key first", {"\x1b[A\x1b[3;4R"}, {k(KeyCode::Up)}},
      {"Ctrl+Up, then the report", {"\x1b[1;5A\x1b[1;5R"}, {k(KeyCode::Up, Ctrl)}},
  };
  for (const auto& c : table) {
    InputDecoder d;
    // Must be called before the first feed, so the decoder knows a report is owed.
    d.expect_cursor_report();
    std::vector<Event> out;
    for (const auto& read : c.reads) d.feed(read, out);
    d.flush(out);
    EXPECT_EQ(show(out), show(c.events)) << c.name;
  }
  // Not owed, ESC [ 1 ; 1 R stays F3.
  EXPECT_EQ(show(decode_whole("\x1b[1;1R")), show({fn(3)}));
}

TEST(InputDecoder, PasteIsNotCutByTheTimeout) {
  InputDecoder d;
  std::vector<Event> out;
  // The trailing "\x1b[20" may begin the closing ESC [ 201 ~, so it is held inside the paste
  // rather than emitted as paste text.
  d.feed("\x1b[200~part one \x1b[20", out);
  EXPECT_TRUE(d.in_paste());
  // Inside a paste, pending stays false even while part of the terminator is held, and the flushes
  // below leave the paste open.
  EXPECT_FALSE(d.pending());
  d.flush(out);
  d.feed("1", out);
  d.flush(out);
  d.feed("~", out);
  // Once "1" and "~" complete the terminator, the paste ends. Its text stops before the
  // terminator, and the flushes split nothing out.
  EXPECT_EQ(show(out), show({paste("part one ")}));
  EXPECT_FALSE(d.in_paste());
}

TEST(InputDecoder, LargePasteInManyReads) {
  InputDecoder d;
  std::vector<Event> out;
  std::string text;
  // About 5000 short lines, so the paste spans many 1000-byte reads.
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\r\n";
  std::string bytes = "\x1b[200~" + text + "\x1b[201~";
  // Chunks of 1000 bytes cut the start and end markers and the text at arbitrary points. The last
  // substr is clamped to what remains. No flush follows, since the terminator alone closes the
  // paste.
  for (std::size_t i = 0; i < bytes.size(); i += 1000) d.feed(std::string_view(bytes).substr(i, 1000), out);
  // Exactly one PasteEvent comes out, holding the whole text, however many reads it took.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(std::get<pty::PasteEvent>(out[0]).text, text);
}

}  // namespace
}  // namespace nolva::term
