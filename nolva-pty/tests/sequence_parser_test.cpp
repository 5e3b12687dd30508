#include "nolva_pty/sequence_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nolva::pty {
namespace {

// Writes each dispatch as text: "CSI <intermediates> <params> <final>" with
// parameters joined by ';' and sub-parameters by ':', "!" when overlong.
struct Recorder {
  std::vector<std::string> seen;
  char stop_on = 0;

  bool csi(const CsiDispatch& d) {
    std::string s = "CSI " + std::string(d.intermediates) + " ";
    for (std::size_t i = 0; i < d.params.size(); ++i) {
      if (i > 0) s += ';';
      auto p = d.params[i];
      for (std::size_t k = 0; k < p.size(); ++k) {
        if (k > 0) s += ':';
        s += std::to_string(p[k]);
      }
    }
    s += ' ';
    s += d.final_byte;
    if (d.overlong) s += '!';
    seen.push_back(s);
    return d.final_byte == stop_on;
  }
  bool esc(const EscDispatch& d) {
    std::string s = "ESC " + std::string(d.intermediates) + " " + d.final_byte;
    if (d.overlong) s += '!';
    seen.push_back(s);
    return d.final_byte == stop_on;
  }
};

std::vector<std::string> parse_whole(std::string_view bytes) {
  SequenceParser p;
  Recorder r;
  EXPECT_EQ(p.advance(bytes, r), bytes.size());
  return r.seen;
}

std::vector<std::string> parse_bytewise(std::string_view bytes) {
  SequenceParser p;
  Recorder r;
  for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(p.advance(bytes.substr(i, 1), r), 1u);
  return r.seen;
}

struct Case {
  std::string bytes;
  std::vector<std::string> seen;
};

TEST(SequenceParser, Dispatches) {
  const Case cases[] = {
      {"plain text \xe4\xb8\xad\r\n", {}},
      {"\x1b[6n", {"CSI  6 n"}},
      {"\x1b[n", {"CSI  0 n"}},
      {"\x1b[?2026h", {"CSI ? 2026 h"}},
      {"\x1b[?25;2026l", {"CSI ? 25;2026 l"}},
      {"\x1b[38:2:1:2:3m", {"CSI  38:2:1:2:3 m"}},
      {"\x1b[1;;3H", {"CSI  1;0;3 H"}},
      {"\x1b[99999999A", {"CSI  65535 A"}},
      {"\x1b[?2026$p", {"CSI ?$ 2026 p"}},
      {"\x1b[>0;1c", {"CSI > 0;1 c"}},
      {"\x1b[ !\"q", {"CSI  ! 0 q!"}},
      {"\x1b" "c", {"ESC  c"}},
      {"\x1b(B", {"ESC ( B"}},
      {"\x1b()*B", {"ESC () B!"}},
      // A private marker after a parameter spoils the sequence.
      {"\x1b[1?h\x1b[2J", {"CSI  2 J"}},
      // Strings: OSC ended by BEL or ST, DCS, SOS/PM/APC give nothing.
      {"\x1b]0;title c\x07" "x", {}},
      {"\x1b]0;t\x1b\\", {"ESC  \\"}},
      {"\x1bP1$r0m\x1b\\", {"ESC  \\"}},
      {"\x1b_apc \x1b[6n", {"CSI  6 n"}},
      // ESC ends a string, as in xterm and the screen model.
      {"\x1b]0;x\x1b" "c", {"ESC  c"}},
      // CAN and SUB abort a sequence.
      {"\x1b[12\x18" "6n\x1b[1\x1a" "A", {}},
      // Controls inside a CSI are executed without breaking it.
      {"\x1b[1\n;2H", {"CSI  1;2 H"}},
      {"\x1b[\xc3\xa9m\x1b[3m", {"CSI  3 m"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_whole(c.bytes), c.seen) << c.bytes;
    EXPECT_EQ(parse_bytewise(c.bytes), c.seen) << c.bytes;
  }
}

// Values past the limit are dropped, not the sequence: the kept part is
// dispatched as any other, and where the sequence began is known.
TEST(SequenceParser, KeepsTheFirstThirtyTwoValues) {
  std::string many = "x\x1b[";
  for (int i = 0; i < 40; ++i) many += std::to_string(i) + ";";
  many += "m";
  std::string kept = "CSI  ";
  for (int i = 0; i < 32; ++i) kept += (i ? ";" : "") + std::to_string(i);
  kept += " m";
  SequenceParser p;
  Recorder r;
  p.advance(many, r);
  EXPECT_EQ(r.seen, std::vector<std::string>{kept});
  EXPECT_EQ(p.sequence_start(), 1u);

  // A parameter cut by the limit is dropped whole.
  std::string cut = "\x1b[";
  for (int i = 0; i < 31; ++i) cut += std::to_string(i) + ";";
  cut += "38:2:1:2:3m";
  kept.replace(kept.rfind(";31"), 3, "");
  r.seen.clear();
  p.advance(cut.substr(0, 3), r);
  p.advance(cut.substr(3), r);
  EXPECT_EQ(r.seen, std::vector<std::string>{kept});
  EXPECT_EQ(p.sequence_start(), std::string_view::npos);
}

TEST(SequenceParser, StopsRightAfterAMarkedDispatchAndResumes) {
  SequenceParser p;
  Recorder r;
  r.stop_on = 'n';
  const std::string_view bytes = "ab\x1b[6ncd\x1b[6nef";
  const std::size_t first = p.advance(bytes, r);
  EXPECT_EQ(first, 6u);
  const std::size_t second = p.advance(bytes.substr(first), r);
  EXPECT_EQ(second, 6u);
  EXPECT_EQ(p.advance(bytes.substr(first + second), r), 2u);
  EXPECT_EQ(r.seen.size(), 2u);
}

TEST(SequenceParser, SequenceCutAcrossReads) {
  SequenceParser p;
  Recorder r;
  r.stop_on = 'h';
  EXPECT_EQ(p.advance("x\x1b[?20", r), 6u);
  EXPECT_TRUE(r.seen.empty());
  EXPECT_EQ(p.advance("26hrest", r), 3u);
  EXPECT_EQ(r.seen, std::vector<std::string>{"CSI ? 2026 h"});
}

}  // namespace
}  // namespace nolva::pty
