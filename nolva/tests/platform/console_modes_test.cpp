/*
 * Checks two helpers against fixed answers: a Base64 encoder over a table that covers each padding
 * length and bytes above 0x7F, and the clipboard escape built from it. It also checks that
 * swapping the process-wide fatal hook hands back the hook it replaced, so the caller can put it
 * back.
 */
#include "platform/console_modes.hpp"

#include <gtest/gtest.h>

namespace nolva::platform {
namespace {

TEST(Base64, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const auto& c : cases) EXPECT_EQ(base64(c.in), c.out) << c.in;
  EXPECT_EQ(clipboard_sequence("a\x1b"), "\x1b]52;c;YRs=\x1b\\");
}

TEST(FatalHooks, SetReturnsThePreviousHook) {
  int calls = 0;
  FatalHook original = set_fatal_hook([&](std::string_view) { ++calls; });
  FatalHook mine = take_fatal_hook();
  mine("x");
  EXPECT_EQ(calls, 1);
  FatalHook back = set_fatal_hook(original);
  back("y");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace nolva::platform
