#include "../src/vterm_guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nolva::pty {
namespace {

struct Filtered {
  std::string written;
  std::vector<int> repeats;
  int refused = 0;
  bool a_write_ended_in_esc = false;
};

Filtered run(VtermGuard& guard, std::string_view bytes) {
  Filtered f;
  guard.filter(
      bytes,
      [&](std::string_view part) {
        f.written += part;
        if (!part.empty() && part.back() == '\x1b') f.a_write_ended_in_esc = true;
      },
      [&](std::uint16_t count) {
        f.repeats.push_back(count);
        f.written += "<REP>";
      },
      [&] {
        ++f.refused;
        f.written += "<REFUSED>";
      });
  return f;
}

std::string seps(int n) { return std::string(std::size_t(n), ';'); }

TEST(VtermGuard, CutsLongSequencesCarriesOutRepAndRefusesUnknownRequests) {
  struct Case {
    std::string in;
    std::string out;
    std::vector<int> repeats;
    int refused = 0;
  };
  const Case cases[] = {
      {"plain text", "plain text", {}},
      {"\x1b[1;2;3m\x1b[?1049h", "\x1b[1;2;3m\x1b[?1049h", {}},
      {"\x1b[" + seps(15) + "m", "\x1b[" + seps(15) + "m", {}},
      {"a\x1b[" + seps(16) + "mb", "a\x1b[" + seps(15) + "\x18" "b", {}},
      {"\x1b[?<<<1" + seps(20) + "jX", "\x1b[?<<<1" + seps(15) + "\x18X", {}},
      // libvterm starts a CSI at `[` after ESC with intermediates or controls;
      // the controls inside an escape sequence are carried out, as a terminal
      // does.
      {"\x1b*\x10[\x7f?" + seps(20) + "mX", "\x1b*\x10[\x7f?" + seps(15) + "\x18X", {}},
      {"\x1b\r\n(B", "\x1b\r\n(B", {}},
      {"a\x1b\r[b", "a\x1b\r[\x18", {}},
      {"a\r\n\x1b[1;2H\n", "a\r\n\x1b[1;2H\n", {}},
      {"\x1b]0;\x1b[" + seps(16) + "m", "\x1b]0;\x1b[" + seps(15) + "\x18", {}},
      // A dropped sequence ends at ESC, which starts the next one.
      {"\x1b[" + seps(17) + "\x1b[31mX", "\x1b[" + seps(15) + "\x18\x1b[31mX", {}},
      {"a\x1b[b", "a\x1b[\x18<REP>", {1}},
      {"a\x1b\xd7\xe4[4949b", "a\x1b\xd7\xe4[4949\x18<REP>", {4949}},
      {"a\x1b[0b", "a\x1b[0\x18<REP>", {1}},
      {"a\x1b[12bc", "a\x1b[12\x18<REP>c", {12}},
      {"a\x1b[99999b", "a\x1b[99999\x18<REP>", {65535}},
      {"\x1b[?5b\x1b[1 b", "\x1b[?5b\x1b[1 b", {}},
      {"\x1b[5\x18" "b", "\x1b[5\x18" "b", {}},
      // REP repeats only a printed character right before it.
      {"\x1b[3b", "\x1b[3\x18", {}},
      {"a\r\x1b[3b", "a\r\x1b[3\x18", {}},
      {"a\x1b[1m\x1b[3b", "a\x1b[1m\x1b[3\x18", {}},
      {"a\x1b[\r3b", "a\x1b[\r3\x18", {}},
      {"a\x1b[2b\x1b[3b", "a\x1b[2\x18<REP>\x1b[3\x18", {2}},
      {"\x1b]0;t\x07\x1b[2b", "\x1b]0;t\x07\x1b[2\x18", {}},
      {"\xe4\xb8\xad\x1b[2b", "\xe4\xb8\xad\x1b[2\x18<REP>", {2}},
      // The controls inside an OSC string are dropped, as terminals ignore
      // them, and so is a control or DEL after an ESC inside it; ESC ESC
      // leaves the string, any byte but `\` after its ESC ends it.
      {"\x1b]x\x1b\x10\\y", "\x1b]x\x1b\\y", {}},
      {"\x1b]x\x1b\x7f\\y", "\x1b]x\x1b\\y", {}},
      {"\x1b]x\x01\x1b\x01\\y", "\x1b]x\x1b\\y", {}},
      {"\x1b]0;a\rb\x0e\x07\r", "\x1b]0;ab\x07\r", {}},
      {"\x1b]0;a\x1b\x1b\r(0", "\x1b]0;a\x18\x1b\r(0", {}},
      {"\x1b]0;a\x1b(\r0", "\x1b]0;a\x1b(\r0", {}},
      // A DCS string never reaches libvterm, nor the controls inside it; it
      // ends at ST, not BEL. A status request libvterm knows is passed whole,
      // any other is refused.
      {std::string("\x1bP`\x00\x1b\\", 6), "\x1b\x18", {}},
      {"\x1bP1$qx\x1b\\\x1bPq#0~~\r\n\x07", "\x1b\x18\x1b\x18", {}},
      {"A\x1bPab\x07\rB\x1b\\C", "A\x1b\x18" "C", {}},
      {"\x1bP$q\"p\x1b\\x", "\x1b\x18<REFUSED>x", {}, 1},
      {"\x1bP$qx\x07\x1b\\", "\x1b\x18<REFUSED>", {}, 1},
      {"\x1bP$q\x1b\\", "\x1b\x18<REFUSED>", {}, 1},
      {"\x1bP$q" + std::string(100, 'm') + "\x1b\\", "\x1b\x18<REFUSED>", {}, 1},
      {"\x1bP$\x01q\x01\"p\x1b\x01\\", "\x1b\x18<REFUSED>", {}, 1},
      {"\x1b(P$q\"p\x1b\\", "\x1b(\x18<REFUSED>", {}, 1},
      {"\x1bP$qm\x1b\\\x1bP$qr\x1b\\", "\x1b\x18\x1bP$qm\x1b\\\x1b\x18\x1bP$qr\x1b\\", {}},
      {"\x1bP$q q\x1b\\\x1bP$q\"q\x1b\\", "\x1b\x18\x1bP$q q\x1b\\\x1b\x18\x1bP$q\"q\x1b\\", {}},
      {"\x1bP$qs\x1b\\", "\x1b\x18\x1bP$qs\x1b\\", {}},
      // The string ends at an ESC that is not ST, or at CAN.
      {"\x1bP$qx\x1b[31m", "\x1b\x18\x1b[31m", {}},
      {"\x1bP$qx\x1b\x1b[31m", "\x1b\x18\x1b[31m", {}},
      {"\x1bP$qx\x18\x1b\\", "\x1b\x18\x18\x1b\\", {}},
  };
  for (const auto& c : cases) {
    VtermGuard guard;
    const Filtered f = run(guard, c.in);
    EXPECT_EQ(f.written, c.out) << c.in;
    EXPECT_EQ(f.repeats, c.repeats) << c.in;
    EXPECT_EQ(f.refused, c.refused) << c.in;
    // Cut anywhere, the result is the same, and no write ends in ESC.
    VtermGuard bytewise;
    Filtered g;
    for (char ch : c.in) {
      const Filtered part = run(bytewise, std::string_view(&ch, 1));
      g.written += part.written;
      g.repeats.insert(g.repeats.end(), part.repeats.begin(), part.repeats.end());
      g.refused += part.refused;
      g.a_write_ended_in_esc |= part.a_write_ended_in_esc;
    }
    EXPECT_EQ(g.written, c.out) << "bytewise " << c.in;
    EXPECT_EQ(g.repeats, c.repeats) << "bytewise " << c.in;
    EXPECT_EQ(g.refused, c.refused) << "bytewise " << c.in;
    EXPECT_FALSE(f.a_write_ended_in_esc || g.a_write_ended_in_esc) << c.in;
  }
}

}  // namespace
}  // namespace nolva::pty
