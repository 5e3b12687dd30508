#include "../src/vterm_guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nolva::pty {
namespace {

struct Filtered {
  std::string written;
  std::vector<int> repeats;
};

Filtered run(VtermGuard& guard, std::string_view bytes) {
  Filtered f;
  guard.filter(bytes, [&](std::string_view part) { f.written += part; },
               [&](std::uint16_t count) {
                 f.repeats.push_back(count);
                 f.written += "<REP>";
               });
  return f;
}

std::string seps(int n) { return std::string(std::size_t(n), ';'); }

TEST(VtermGuard, CutsLongSequencesAndCarriesOutRep) {
  struct Case {
    std::string in;
    std::string out;
    std::vector<int> repeats;
  };
  const Case cases[] = {
      {"plain text", "plain text", {}},
      {"\x1b[1;2;3m\x1b[?1049h", "\x1b[1;2;3m\x1b[?1049h", {}},
      {"\x1b[" + seps(15) + "m", "\x1b[" + seps(15) + "m", {}},
      {"a\x1b[" + seps(16) + "mb", "a\x1b[" + seps(15) + "\x18" "b", {}},
      {"\x1b[?<<<1" + seps(20) + "jX", "\x1b[?<<<1" + seps(15) + "\x18X", {}},
      // libvterm starts a CSI at `[` after ESC with intermediates or controls;
      // the controls do not reach it.
      {"\x1b*\x10[\x7f?" + seps(20) + "mX", "\x1b*[\x7f?" + seps(15) + "\x18X", {}},
      {"\x1b]x\x1b\x10\\y", "\x1b]x\x1b\\y", {}},
      {"\x1b\r\n(B", "\x1b(B", {}},
      {"a\r\n\x1b[1;2H\n", "a\r\n\x1b[1;2H\n", {}},
      {"\x1b]0;\x1b[" + seps(16) + "m", "\x1b]0;\x1b[" + seps(15) + "\x18", {}},
      // A dropped sequence ends at ESC, which starts the next one.
      {"\x1b[" + seps(17) + "\x1b[31mX", "\x1b[" + seps(15) + "\x18\x1b[31mX", {}},
      {"a\x1b[b", "a\x1b[\x18<REP>", {1}},
      {"\x1b\xd7\xe4[4949b", "\x1b\xd7\xe4[4949\x18<REP>", {4949}},
      {"a\x1b[0b", "a\x1b[0\x18<REP>", {1}},
      {"a\x1b[12bc", "a\x1b[12\x18<REP>c", {12}},
      {"a\x1b[99999b", "a\x1b[99999\x18<REP>", {65535}},
      {"\x1b[?5b\x1b[1 b", "\x1b[?5b\x1b[1 b", {}},
      {"\x1b[5\x18" "b", "\x1b[5\x18" "b", {}},
  };
  for (const auto& c : cases) {
    VtermGuard guard;
    const Filtered f = run(guard, c.in);
    EXPECT_EQ(f.written, c.out) << c.in;
    EXPECT_EQ(f.repeats, c.repeats) << c.in;
    // Cut anywhere, the result is the same.
    VtermGuard bytewise;
    Filtered g;
    for (char ch : c.in) {
      const Filtered part = run(bytewise, std::string_view(&ch, 1));
      g.written += part.written;
      g.repeats.insert(g.repeats.end(), part.repeats.begin(), part.repeats.end());
    }
    EXPECT_EQ(g.written, c.out) << "bytewise " << c.in;
    EXPECT_EQ(g.repeats, c.repeats) << "bytewise " << c.in;
  }
}

}  // namespace
}  // namespace nolva::pty
