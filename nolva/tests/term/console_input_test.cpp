/*
 * Tests ConsoleInput over a POSIX pseudo terminal pair. SetUp opens an 80x24 pair, switches the
 * console modes on through its terminal side, opens a ConsoleReader there and wraps it in
 * ConsoleInput; TearDown restores the modes. Each test types bytes or changes the size on the
 * pair, then reads the resulting events one at a time with next().
 */
#include "term/console_input.hpp"

#include <gtest/gtest.h>

#include "platform/console_modes.hpp"
#include "../skip.hpp"

namespace nolva::term {
namespace {

// Bytes typed into a pseudo terminal. The Windows console gives input
// records instead: their decoding is console_records_test's, reading them
// from the console windows/console_reader_test's.
struct ConsoleInputTest : ::testing::Test {
  std::optional<platform::TerminalPair> terminal;
  platform::ConsoleModesPtr modes;
  std::optional<ConsoleInput> input;

  void SetUp() override {
    // A skip in SetUp also skips the test body, but TearDown still runs, which is why it checks
    // `modes` before restoring.
    NOLVA_SKIP_ON_WINDOWS("types into a POSIX pseudo terminal pair");
    auto opened = platform::TerminalPair::open(80, 24);
    ASSERT_TRUE(opened) << opened.error().describe();
    terminal.emplace(std::move(*opened));
    modes = platform::console_modes_over(pair().terminal(), pair().terminal());
    ASSERT_TRUE(platform::switch_on_console(*modes));
    (void)pair().output();
    auto reader = platform::ConsoleReader::open(pair().terminal(), pair().terminal());
    ASSERT_TRUE(reader);
    input.emplace(*reader);
  }
  void TearDown() override {
    if (modes) (void)platform::restore_console(*modes);
  }

  platform::TerminalPair& pair() { return *terminal; }

  pty::Event next() {
    auto e = input->read_event();
    EXPECT_TRUE(e) << (e ? "" : e.error().describe());
    // A failed read is recorded as a failure and yields a default Event, so the caller's
    // comparison fails too.
    return e ? *e : pty::Event{};
  }
};

TEST_F(ConsoleInputTest, TypedBytesBecomeEvents) {
  ASSERT_TRUE(pair().type("a\x1b[1;5A\x1b[200~x y\x1b[201~"));
  EXPECT_EQ(next(), pty::Event(pty::KeyEvent::character('a')));
  EXPECT_EQ(next(), pty::Event(pty::KeyEvent::key(pty::KeyCode::Up, pty::KeyModifiers::Control)));
  EXPECT_EQ(next(), pty::Event(pty::PasteEvent{"x y"}));
}

TEST_F(ConsoleInputTest, LoneEscArrivesAfterTheWait) {
  // A lone escape could begin a sequence; it arrives as Esc only once the wait passes with no
  // further bytes.
  ASSERT_TRUE(pair().type("\x1b"));
  EXPECT_EQ(next(), pty::Event(pty::KeyEvent::key(pty::KeyCode::Esc)));
  ASSERT_TRUE(pair().type("q"));
  EXPECT_EQ(next(), pty::Event(pty::KeyEvent::character('q')));
}

TEST_F(ConsoleInputTest, WindowSizeChangeIsAResize) {
  ASSERT_TRUE(pair().set_size(100, 30));
  pair().announce_resize();
  EXPECT_EQ(next(), pty::Event(pty::ResizeEvent{100, 30}));
  // A terminal reporting an absurd size is taken at the drawn bound.
  ASSERT_TRUE(pair().set_size(65535, 65535));
  pair().announce_resize();
  // Each dimension is capped at 1000.
  EXPECT_EQ(next(), pty::Event(pty::ResizeEvent{1000, 1000}));
}

}  // namespace
}  // namespace nolva::term
