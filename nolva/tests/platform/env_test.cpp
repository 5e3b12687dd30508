#include "platform/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace nolva::platform {
namespace {

struct EnvGuard {
  std::string name;
  std::optional<std::string> old;
  EnvGuard(std::string n, const char* value) : name(std::move(n)), old(env_var(name)) {
    if (value) ::setenv(name.c_str(), value, 1); else ::unsetenv(name.c_str());
  }
  ~EnvGuard() {
    if (old) ::setenv(name.c_str(), old->c_str(), 1); else ::unsetenv(name.c_str());
  }
};

TEST(ProfileDir, FollowsXdgThenHomeAndRefusesRelativeValues) {
  struct Case { const char* xdg; const char* home; std::optional<std::string> want; };
  const Case cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg/nolva"},
      {nullptr, "/home/u", "/home/u/.config/nolva"},
      {"rel/cfg", "/home/u", "/home/u/.config/nolva"},
      {"", "/home/u", "/home/u/.config/nolva"},
      {nullptr, "home/u", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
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

TEST(EnvVar, UnicodeReadRefusesInvalidUtf8) {
  EnvGuard g("NOLVA_TEST_VALUE", "caf\xC3\xA9");
  EXPECT_EQ(env_var_unicode("NOLVA_TEST_VALUE"), "caf\xC3\xA9");
  EnvGuard h("NOLVA_TEST_VALUE", "bad\xFF");
  EXPECT_EQ(env_var("NOLVA_TEST_VALUE"), "bad\xFF");
  EXPECT_FALSE(env_var_unicode("NOLVA_TEST_VALUE").has_value());
}

}  // namespace
}  // namespace nolva::platform
