#include "term/console_input.hpp"

#include <gtest/gtest.h>

#include "platform/console_modes.hpp"

namespace nolva::term {
namespace {

struct ConsoleInputTest : ::testing::Test {
  platform::TerminalPair pair = *platform::TerminalPair::open(80, 24);
  platform::ConsoleModesPtr modes = platform::console_modes_over(pair.terminal(), pair.terminal());
  std::optional<ConsoleInput> input;

  void SetUp() override {
    ASSERT_TRUE(platform::switch_on_console(*modes));
    (void)pair.output();
    auto reader = platform::ConsoleReader::open(pair.terminal(), pair.terminal());
    ASSERT_TRUE(reader);
    input.emplace(*reader);
  }
  void TearDown() override { (void)platform::restore_console(*modes); }

  pty::Event next() {
    auto e = input->read_event();
    EXPECT_TRUE(e) << (e ? "" : e.error().describe());
    return e ? *e : pty::Event{};
  }
};

TEST_F(ConsoleInputTest, TypedBytesBecomeEvents) {
  ASSERT_TRUE(pair.type("a\x1b[1;5A\x1b[200~x y\x1b[201~"));
  EXPECT_EQ(next(), pty::Event(pty::KeyEvent::character('a')));
  EXPECT_EQ(next(), pty::Event(pty::KeyEvent::key(pty::KeyCode::Up, pty::KeyModifiers::Control)));
  EXPECT_EQ(next(), pty::Event(pty::PasteEvent{"x y"}));
}

TEST_F(ConsoleInputTest, LoneEscArrivesAfterTheWait) {
  ASSERT_TRUE(pair.type("\x1b"));
  EXPECT_EQ(next(), pty::Event(pty::KeyEvent::key(pty::KeyCode::Esc)));
  ASSERT_TRUE(pair.type("q"));
  EXPECT_EQ(next(), pty::Event(pty::KeyEvent::character('q')));
}

TEST_F(ConsoleInputTest, WindowSizeChangeIsAResize) {
  ASSERT_TRUE(pair.set_size(100, 30));
  pair.announce_resize();
  EXPECT_EQ(next(), pty::Event(pty::ResizeEvent{100, 30}));
  // A terminal reporting an absurd size is taken at the drawn bound.
  ASSERT_TRUE(pair.set_size(65535, 65535));
  pair.announce_resize();
  EXPECT_EQ(next(), pty::Event(pty::ResizeEvent{1000, 1000}));
}

}  // namespace
}  // namespace nolva::term
