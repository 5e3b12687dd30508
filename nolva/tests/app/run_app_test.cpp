// The whole screen loop over an in-memory console: how a run ends and what it
// hands back to the hosting run.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/build.hpp"
#include "app/screen_loop.hpp"
#include "app_fixture.hpp"
#include "platform/console_output.hpp"
#include "../skip.hpp"

namespace nolva::app {
namespace {

using namespace std::chrono_literals;
using pty::KeyEvent;

// A 120x40 console that keeps what was written and lets another thread wait
// for a text to appear in it.
class MemoryConsole final : public platform::ConsoleOutput {
 public:
  std::expected<std::size_t, platform::ConsoleError> write_some(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    written_.append(bytes);
    changed_.notify_all();
    return bytes.size();
  }
  std::expected<void, platform::ConsoleError> flush() override { return {}; }
  std::expected<platform::ConsoleSize, platform::ConsoleError> size() override { return platform::ConsoleSize{120, 40}; }
  std::expected<platform::ConsoleCursor, platform::ConsoleError> cursor_position() override {
    return platform::ConsoleCursor{};
  }
  bool wait_for(std::string_view text, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return written_.find(text) != std::string::npos; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string written_;
};

// The console's input: each key once its text (when it has one) has been
// drawn; then the input stays open, as a terminal's does while nobody types
// (its end would end the run). `delivered` counts the keys given. Shared, as
// the input thread outlives the loop.
struct Step {
  std::string after;
  KeyEvent key;
};
ReadEvent keys_after(std::shared_ptr<MemoryConsole> console, std::vector<Step> steps,
                     std::shared_ptr<std::atomic<std::size_t>> delivered = std::make_shared<std::atomic<std::size_t>>()) {
  auto queue = std::make_shared<std::deque<Step>>(steps.begin(), steps.end());
  return [console, queue, delivered]() -> std::optional<pty::Event> {
    if (queue->empty()) {
      std::this_thread::sleep_for(120s);
      return std::nullopt;
    }
    Step step = queue->front();
    queue->pop_front();
    if (!step.after.empty() && !console->wait_for(step.after, 20s)) return std::nullopt;
    ++*delivered;
    return pty::Event{step.key};
  };
}

// F1, Q twice; the second pair waits for `between` to be drawn.
std::vector<Step> quit_twice(std::string first_after, std::string between) {
  return {{std::move(first_after), KeyEvent::function(1)},
          {"", KeyEvent::character('q')},
          {std::move(between), KeyEvent::function(1)},
          {"", KeyEvent::character('q')}};
}

struct LoopRun {
  scratch::ScratchDir root;
  std::shared_ptr<MemoryConsole> console = std::make_shared<MemoryConsole>();
  term::HostOut out{*console, true};
  App app;

  explicit LoopRun(const std::string& script) : app(make(script, root.path())) {}
  static App make(const std::string& script, const std::filesystem::path& root) {
    HostLaunch launch{.name = "sh", .host = "sh", .preset_args = {}, .user_args = {}, .launch = {}};
    return create_app(testing::sh_terminal(script), root, launch, {}, Look{},
                      sync::SteadyClock::instance(), WatchRoot::No);
  }
  RunResult run(ReadEvent read) {
    auto host = term::HostSurface::create(out);
    EXPECT_TRUE(host.has_value());
    return run_app(std::move(app), *host, std::move(read));
  }
};

TEST(RunApp, QuittingWhileTheSessionAgentRunsReturnsNoOutcome) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  LoopRun r("exec sleep 20");
  // The second F1, Q comes only once the first one's question was drawn.
  auto result = r.run(keys_after(r.console, quit_twice("", "F1, Q again to quit")));
  ASSERT_TRUE(result.has_value()) << result.error().describe();
  EXPECT_FALSE(result->has_value());
}

TEST(RunApp, TheSessionAgentsExitEndsTheRunWithItsScreenAndStatus) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  LoopRun r("printf 'last words'; exit 3");
  auto result = r.run(keys_after(r.console, {}));
  ASSERT_TRUE(result.has_value()) << result.error().describe();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->status.code, 3u);
  ASSERT_FALSE((*result)->screen.empty());
  EXPECT_EQ((*result)->screen.front(), "last words");
}

TEST(RunApp, QuittingAfterTheSessionAgentExitedStillReturnsItsOutcome) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  LoopRun r("printf 'gone'; exit 3");
  r.app.agents.push_back(new_hosted_agent(testing::sh_terminal("exec sleep 20"), r.app.root, "sh"));
  // The exit label is drawn by the frame after the turn that stored the
  // outcome; the other agent still runs, so the first F1, Q only asks.
  auto delivered = std::make_shared<std::atomic<std::size_t>>(0);
  auto result = r.run(keys_after(r.console, quit_twice("exited (3)", ""), delivered));
  EXPECT_EQ(*delivered, 4u) << "the run must end by F1, Q, not by the other agent's end";
  ASSERT_TRUE(result.has_value()) << result.error().describe();
  ASSERT_TRUE(result->has_value()) << "the other agent kept the run going until F1, Q";
  EXPECT_EQ((*result)->status.code, 3u);
  EXPECT_EQ((*result)->screen.front(), "gone");
}

TEST(RunApp, TheEndOfTheConsolesInputEndsTheRunWhileTheAgentStillRuns) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  LoopRun r("exec sleep 20");
  auto drawn = r.console;
  // The input ends once the first frame is out, as when the terminal goes.
  auto result = r.run([drawn]() -> std::optional<pty::Event> {
    drawn->wait_for("\x1b[?2026l", 20s);
    return std::nullopt;
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().describe(), kInputEnded);
}

}  // namespace
}  // namespace nolva::app
