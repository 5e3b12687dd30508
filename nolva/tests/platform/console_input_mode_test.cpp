#include "platform/console_input_mode.hpp"

#include <gtest/gtest.h>

namespace nolva::platform {
namespace {

TEST(ConsoleInputMode, RawModeTakesAwayOnlyTheCookedBits) {
  struct Case {
    std::uint32_t mode, raw, cooked;
  } cases[] = {
      {0x01F7, 0x01F0, 0x01F7},  // the usual console: quick edit, insert, extended flags and more
      {0x0000, 0x0000, 0x0007},
      {0x0007, 0x0000, 0x0007},
      {0x0098, 0x0098, 0x009F},  // mouse reporting's mode keeps its bits
      {0xFFFFFFFF, 0xFFFFFFF8, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(raw_input_mode(c.mode), c.raw) << std::hex << c.mode;
    EXPECT_EQ(cooked_input_mode(c.mode), c.cooked) << std::hex << c.mode;
    EXPECT_EQ(cooked_input_mode(raw_input_mode(c.mode)) & ~0x7u, c.mode & ~0x7u);
  }
}

TEST(ConsoleInputMode, MouseReportingSavesTheFirstModeOnly) {
  SavedInputMode saved;
  EXPECT_EQ(saved.mouse_off(), std::nullopt);  // never switched on: nothing to set back
  EXPECT_EQ(saved.mouse_on(0x01F0), 0x0098u);
  EXPECT_EQ(saved.mouse_off(), 0x01F0u);
  // A later switch-on keeps the first mode.
  EXPECT_EQ(saved.mouse_on(0x0098), 0x0098u);
  EXPECT_EQ(saved.mouse_off(), 0x01F0u);
}

}  // namespace
}  // namespace nolva::platform
