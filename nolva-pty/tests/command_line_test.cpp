#include "nolva_pty/command_line.hpp"

#include <gtest/gtest.h>

namespace nolva::pty {
namespace {

// Each argument against the text the C runtime splits back into it.
TEST(CommandLine, ArgumentsComeBackWhole) {
  struct Case {
    const char* arg;
    const char* quoted;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"a\"b", "\"a\\\"b\""},
      {"C:\\dir\\file", "C:\\dir\\file"},                // backslashes alone stay literal
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},  // doubled before the closing quote
      {"a\\\"b", "\"a\\\\\\\"b\""},                       // one backslash before a quote: three
      {"%NOLVA_LAUNCH%", "%NOLVA_LAUNCH%"},
      {"/e:ON", "/e:ON"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_argument(c.arg), c.quoted) << c.arg;
}

TEST(CommandLine, ProgramIsQuotedWholeAndAQuoteInItIsRefused) {
  EXPECT_EQ(windows_command_line("C:\\Program Files\\Git\\cmd\\git.exe", {"status", "a b"}).value(),
            "\"C:\\Program Files\\Git\\cmd\\git.exe\" status \"a b\"");
  EXPECT_EQ(windows_command_line("cmd.exe", {"/d", "/c", "%NOLVA_LAUNCH%"}).value(), "cmd.exe /d /c %NOLVA_LAUNCH%");
  EXPECT_FALSE(windows_command_line("a\"b.exe", {}).has_value());
  EXPECT_FALSE(windows_command_line("", {}).has_value());
}

}  // namespace
}  // namespace nolva::pty
