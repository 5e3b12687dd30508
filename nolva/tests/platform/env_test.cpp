/*
 * Tests the environment helpers. It checks where the profile and home folders come from on each
 * host, that a value read as Unicode must be valid UTF-8, and that setting and unsetting reach
 * both single reads and the full list. It also checks that names and values the system cannot hold
 * are refused. EnvGuard sets or clears a variable for one scope and then puts back what it found,
 * so each test leaves the process environment as it found it.
 */
#include "platform/env.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/host.hpp"

namespace nolva::platform {
namespace {

// Tests that belong to only one host use this to skip themselves on the other.
bool windows_build() { return host_is_windows(); }

// Saves the variable's value on construction and restores it, or clears it, on destruction. A null
// value clears the variable. Guards for one name unwind in reverse order, so the first one's saved
// value is what remains at the end.
struct EnvGuard {
  std::string name;
  std::optional<std::string> old;
  EnvGuard(std::string n, const char* value) : name(std::move(n)), old(env_var(name)) {
    if (value) set_env_var(name, value); else unset_env_var(name);
  }
  ~EnvGuard() {
    if (old) set_env_var(name, *old); else unset_env_var(name);
  }
};

TEST(ProfileDir, FollowsXdgThenHomeAndRefusesRelativeValues) {
  if (windows_build()) GTEST_SKIP() << "POSIX folders; the Windows ones are checked below";
  struct Case { const char* xdg; const char* home; std::optional<std::string> want; };
  // XDG_CONFIG_HOME is used only when it is absolute. A relative or empty value falls back to
  // HOME/.config, and a relative or missing HOME gives no folder at all.
  const Case cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg/nolva"},
      {nullptr, "/home/u", "/home/u/.config/nolva"},
      {"rel/cfg", "/home/u", "/home/u/.config/nolva"},
      {"", "/home/u", "/home/u/.config/nolva"},
      {nullptr, "home/u", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    // Both guards end with the loop body, so every row starts from the real environment.
    EnvGuard a("XDG_CONFIG_HOME", c.xdg), b("HOME", c.home);
    auto got = profile_dir();
    if (c.want) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->string(), *c.want);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
}

TEST(ProfileDir, WindowsFoldersComeFromAppDataAndUserProfileWhenAbsolute) {
  if (!windows_build()) GTEST_SKIP() << "Windows folders";
  struct Case { const char* appdata; std::optional<std::wstring> profile; };
  // APPDATA must be absolute, with a drive or a UNC share. A relative path, a rooted path with no
  // drive, an empty value or an unset one gives no profile folder.
  const Case profiles[] = {
      {"C:\\Users\\u\\AppData\\Roaming", L"C:\\Users\\u\\AppData\\Roaming\\nolva"},
      {"\\\\server\\share\\roaming", L"\\\\server\\share\\roaming\\nolva"},
      {"Roaming", std::nullopt},
      {"\\Roaming", std::nullopt},  // rooted but no drive
      {"", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : profiles) {
    EnvGuard a("APPDATA", c.appdata);
    auto got = profile_dir();
    EXPECT_EQ(got.has_value(), c.profile.has_value()) << (c.appdata ? c.appdata : "(unset)");
    if (got && c.profile) { EXPECT_EQ(got->wstring(), *c.profile); }
  }
  // HOME counts only when USERPROFILE is not set at all.
  struct Home { const char* userprofile; const char* home; std::optional<std::wstring> want; };
  // An empty or relative USERPROFILE gives nothing even with HOME set. Only an unset one falls
  // through to HOME.
  const Home homes[] = {
      {"C:\\Users\\u", "D:\\h", L"C:\\Users\\u"},
      {nullptr, "D:\\h", L"D:\\h"},
      {"", "D:\\h", std::nullopt},
      {"relative", "D:\\h", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : homes) {
    EnvGuard a("USERPROFILE", c.userprofile), b("HOME", c.home);
    auto got = home_dir();
    EXPECT_EQ(got.has_value(), c.want.has_value()) << (c.userprofile ? c.userprofile : "(unset)");
    if (got && c.want) { EXPECT_EQ(got->wstring(), *c.want); }
  }
  // root clears SystemRoot and root2 then sets it. They unwind in reverse, so the original value
  // comes back last.
  EnvGuard root("SystemRoot", nullptr);
  EXPECT_FALSE(system_root_dir().has_value());
  EnvGuard root2("SystemRoot", "C:\\Windows");
  ASSERT_TRUE(system_root_dir().has_value());
  EXPECT_EQ(system_root_dir()->wstring(), L"C:\\Windows");
}

TEST(EnvVar, UnicodeReadRefusesInvalidUtf8) {
  if (windows_build()) GTEST_SKIP() << "the Windows environment is UTF-16: no byte sequence to refuse";
  EnvGuard g("NOLVA_TEST_VALUE", "caf\xC3\xA9");
  EXPECT_EQ(env_var_unicode("NOLVA_TEST_VALUE"), "caf\xC3\xA9");
  EnvGuard h("NOLVA_TEST_VALUE", "bad\xFF");
  // The plain read returns the raw bytes, 0xFF included. Only the Unicode read refuses them.
  EXPECT_EQ(env_var("NOLVA_TEST_VALUE"), "bad\xFF");
  EXPECT_FALSE(env_var_unicode("NOLVA_TEST_VALUE").has_value());
}

TEST(EnvVar, SetAndUnsetReachReadsAndTheWholeList) {
  EnvGuard g("NOLVA_TEST_SET", nullptr);
  ASSERT_TRUE(set_env_var("NOLVA_TEST_SET", "caf\xC3\xA9 1"));
  EXPECT_EQ(env_var("NOLVA_TEST_SET"), "caf\xC3\xA9 1");
  EXPECT_EQ(env_var_unicode("NOLVA_TEST_SET"), "caf\xC3\xA9 1");
  // The full list holds name and value pairs, and the value just set must appear there exactly.
  auto all = env_all();
  EXPECT_NE(std::ranges::find(all, std::pair<std::string, std::string>("NOLVA_TEST_SET", "caf\xC3\xA9 1")), all.end());

  ASSERT_TRUE(set_env_var("NOLVA_TEST_SET", ""));
  EXPECT_EQ(env_var("NOLVA_TEST_SET"), "");  // set and empty is not unset

  ASSERT_TRUE(unset_env_var("NOLVA_TEST_SET"));
  EXPECT_FALSE(env_var("NOLVA_TEST_SET").has_value());
  // Unsetting a variable that is already absent still reports success.
  EXPECT_TRUE(unset_env_var("NOLVA_TEST_SET"));  // already gone
}

TEST(EnvVar, RefusesNamesAndValuesTheSystemCannotHold) {
  using namespace std::string_view_literals;
  // An empty name, one containing '=', and one with an embedded NUL, which the sv literal keeps,
  // are refused alike by set, unset and read.
  for (std::string_view name : {""sv, "A=B"sv, "A\0B"sv}) {
    EXPECT_FALSE(set_env_var(name, "x")) << name;
    EXPECT_FALSE(unset_env_var(name)) << name;
    EXPECT_FALSE(env_var(name).has_value()) << name;
  }
  EnvGuard g("NOLVA_TEST_SET", nullptr);
  // A value with an embedded NUL is refused, and the variable stays unset as the guard left it.
  EXPECT_FALSE(set_env_var("NOLVA_TEST_SET", "a\0b"sv));
  EXPECT_FALSE(env_var("NOLVA_TEST_SET").has_value());
}

}  // namespace
}  // namespace nolva::platform
