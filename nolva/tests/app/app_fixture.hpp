// A small application for tests: agents running /bin/sh scripts in real
// pseudo consoles, a fake clock, the clipboard captured, rooted in an empty
// scratch folder of its own (the files view walks its root, and a shared
// folder such as /tmp is large and changes under other tests).
#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../test_files.hpp"
#include "app/build.hpp"
#include "app/routing.hpp"
#include "platform/env.hpp"
#include "platform/host.hpp"
#include "sync/clock.hpp"

namespace nolva::app::testing {

// A script's last command is best `exec`ed: a child left behind by the shell
// is orphaned when the terminal ends it, and its end is waited for (for a
// tenth of a second, where the system's first process is slow to reap it).
inline constexpr const char* kIdleScript = "exec sleep 30";

// The test host's failure to give a test's agent its pseudo console, told
// apart from a finding about nolva: the agent is the test's scaffolding, and
// the system's error says why (wine on a busy machine may fail to start one).
inline std::string host_start_failure(const pty::PtyError& e, const std::string& program) {
  const std::string system = fmt::format("{} (system error {})", e.error.message, e.error.code);
  if (e.kind == pty::PtyError::Kind::Open)
    return fmt::format("the test host could not open a pseudo console for the test's agent {}: {}", program, system);
  return fmt::format("the test host could not start the test's agent {} in its pseudo console: {}", program, system);
}

// The Windows build skips the tests whose agents are /bin/sh scripts before
// making their fixture; a test that needs an App but not what its agent does
// (the end-keep tests) gets cmd.exe in its place, which ends at once, by its
// full path: a fixture may have set PATH for POSIX agents.
inline term::Terminal sh_terminal(const std::string& script) {
  const auto cmd = platform::system_root_dir().value_or("C:\\Windows") / "System32" / "cmd.exe";
  const bool windows = platform::host_is_windows();
  auto options = (windows ? pty::SpawnOptions::make(cmd.string()).with_args({"/d", "/c", "exit 0"})
                          : pty::SpawnOptions::make("/bin/sh").with_args({"-c", script}))
                     .with_name("sh")
                     .with_size(24, 80);
  auto t = term::spawn_terminal(std::move(options));
  // Thrown, the failure ends only this test, with its reason.
  if (!t) throw std::runtime_error(host_start_failure(t.error().source(), windows ? "cmd.exe" : "/bin/sh"));
  return std::move(*t);
}

// Polls until the terminal's child has exited (ten seconds at most).
inline void wait_exit(term::Terminal& t) {
  for (int i = 0; i < 1000 && !t.exit; ++i) {
    (void)t.exit_status();
    if (!t.exit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(t.exit.has_value());
}

struct AppFixture {
  sync::FakeClock clock;
  scratch::ScratchDir root_dir;
  std::filesystem::path root = root_dir.path();
  App app;
  std::vector<std::string> copied;

  explicit AppFixture(const std::string& first_script = kIdleScript) : app(make(first_script)) {
    app.write_clipboard = [this](std::string_view text) {
      copied.emplace_back(text);
      return true;
    };
    app.screen = tui::Rect{0, 0, 120, 40};
  }
  // A test skipped on a system starts nothing there (under wine a pseudo
  // console may not even start, and a skipped test must not fail for it):
  // one skipped after its fixture started an agent fails, saying so.
  ~AppFixture() {
    if (::testing::Test::IsSkipped())
      ADD_FAILURE() << "the test was skipped after its fixture started an agent: make the fixture after the skip";
  }

  App make(const std::string& script) {
    HostLaunch launch{.name = "sh", .host = "sh", .preset_args = {}, .user_args = {}, .launch = {}};
    return create_app(sh_terminal(script), root, launch, {}, Look{}, clock, WatchRoot::No);
  }

  HostedAgent& add_agent(const std::string& script = kIdleScript) {
    app.agents.push_back(new_hosted_agent(sh_terminal(script), root, "sh", clock));
    return app.agents.back();
  }

  Routed key(const pty::KeyEvent& k) {
    auto r = route_key(app, k);
    EXPECT_TRUE(r.has_value());
    return r ? *r : Routed::Nothing;
  }
  Routed chars(std::string_view s) {
    Routed last = Routed::Nothing;
    for (char c : s) last = key(pty::KeyEvent::character(char32_t(c)));
    return last;
  }
  Routed f(std::uint8_t n) { return key(pty::KeyEvent::function(n)); }
};

}  // namespace nolva::app::testing
