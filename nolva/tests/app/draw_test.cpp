/*
 * Tests frame drawing and its statistics. `record_frame` counts frames and measures latency from
 * `earliest_unanswered` into a ring of 120. It also averages frames per second over windows of one
 * second. `draw_app_frame` is driven against `SizedConsole`, a fake of fixed size, to check three
 * things: agent pseudo consoles resized to their panes, a failed frame leaving every statistic
 * untouched, and any-motion mouse reporting (?1003) requested from the console only while an agent
 * wants it.
 */
#include "app/draw.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "platform/console_output.hpp"
#include "../skip.hpp"

namespace nolva::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;

TEST(FrameStatistics, TheFirstFrameAnswersNoEvent) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  // With no unanswered event, no latency is recorded, but the frame still counts and its byte
  // total is stored.
  record_frame(fx.app, fx.clock.now(), term::FrameStats{.bytes = 47});
  EXPECT_EQ(fx.app.last_latency, sync::Duration::zero());
  EXPECT_TRUE(fx.app.latencies.empty());
  EXPECT_EQ(fx.app.frames_drawn, 1u);
  EXPECT_EQ(fx.app.last_frame_stats.bytes, 47u);
}

TEST(FrameStatistics, TheRingKeepsTheLast120Latencies) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  // The frames have latencies of 1 to 121 ms; the ring drops the oldest (1 ms), leaving 2 to 121
  // ms, and each frame clears `earliest_unanswered`.
  for (int i = 0; i < 121; ++i) {
    app.earliest_unanswered = fx.clock.now();
    fx.clock.advance(std::chrono::milliseconds(i + 1));
    record_frame(app, fx.clock.now(), {});
  }
  ASSERT_EQ(app.latencies.size(), 120u);
  EXPECT_EQ(app.latencies.front(), 2ms);
  EXPECT_EQ(app.latencies.back(), 121ms);
  EXPECT_EQ(app.last_latency, 121ms);
  EXPECT_FALSE(app.earliest_unanswered);
}

TEST(FrameStatistics, AWindowClosesAfterOneSecondCountingItsLastFrame) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  app.fps_window_start = fx.clock.now();
  sync::Instant start = fx.clock.now();
  for (auto at : {400ms, 700ms, 1100ms}) {
    // The clock is advanced to absolute offsets of 400, 700 and 1100 ms from the window's start.
    fx.clock.advance(at - (fx.clock.now() - start));
    record_frame(app, fx.clock.now(), {});
  }
  // The 1.1 s frame closes the window, counting itself: 3 frames / 1.1 s ≈ 2.73 fps. The counter
  // then resets and the window restarts at that frame.
  EXPECT_NEAR(app.frames_per_second, 3 / 1.1f, 0.01);
  EXPECT_EQ(app.frames_in_window, 0u);
  EXPECT_EQ(app.fps_window_start, fx.clock.now());
}

// A console of a fixed size that takes every write, or refuses them all.
class SizedConsole final : public platform::ConsoleOutput {
 public:
  // With `refuse` set, every write fails with "console gone", which the failure test looks for in
  // the error text.
  SizedConsole(std::uint16_t columns, std::uint16_t rows, bool refuse = false)
      : size_{columns, rows}, refuse_(refuse) {}
  std::expected<std::size_t, platform::ConsoleError> write_some(std::string_view bytes) override {
    if (refuse_) return std::unexpected(platform::ConsoleError{"console gone"});
    // Bytes are kept so tests can search the escape sequences a frame emitted.
    written += bytes;
    return bytes.size();
  }
  std::string written;
  std::expected<void, platform::ConsoleError> flush() override { return {}; }
  std::expected<platform::ConsoleSize, platform::ConsoleError> size() override { return size_; }
  std::expected<platform::ConsoleCursor, platform::ConsoleError> cursor_position() override {
    return platform::ConsoleCursor{};
  }

 private:
  platform::ConsoleSize size_;
  bool refuse_;
};

// The pair is (rows, columns); a missing size is recorded as a failure and read as {0, 0}.
std::pair<std::uint16_t, std::uint16_t> pty_size(const HostedAgent& agent) {
  auto size = agent.terminal.session.pty_size();
  EXPECT_TRUE(size.has_value());
  return size ? *size : std::pair<std::uint16_t, std::uint16_t>{};
}

// Every drawn agent's pseudo console takes the size of the inside of its
// pane; a pane drawn as a strip keeps the size its console had.
TEST(DrawStep, PseudoConsolesFollowTheirPanesAndStripsKeepTheirSize) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  fx.add_agent();
  fx.add_agent();
  fx.add_agent();
  // Twelve rows are too short to give every agent a full pane, so some must be drawn as strips.
  SizedConsole console(120, 12);
  term::HostOut out(console, true);
  auto host = term::HostSurface::create(out);
  ASSERT_TRUE(host.has_value());
  ASSERT_TRUE(draw_app_frame(app, *host).has_value());
  EXPECT_EQ(app.frames_drawn, 1u);
  std::size_t drawn = 0, strips = 0;
  for (const HostedAgent& agent : app.agents) {
    if (agent.inner.is_empty()) {
      ++strips;
      // 24 by 80 is the size the tests expect an agent's console to keep when it is never resized.
      EXPECT_EQ(pty_size(agent), (std::pair<std::uint16_t, std::uint16_t>{24, 80})) << "a strip is not resized";
    } else {
      ++drawn;
      // A drawn agent's console is (height, width) of its pane's inside.
      EXPECT_EQ(pty_size(agent), (std::pair{agent.inner.height, agent.inner.width}));
    }
  }
  EXPECT_GE(drawn, 1u);
  EXPECT_GE(strips, 1u) << "the screen must be too short for every agent";
}

TEST(DrawStep, AFrameThatFailsChangesNoStatistic) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  app.earliest_unanswered = fx.clock.now();
  sync::Instant last_frame_at = app.last_frame_at;
  // The console refuses every write, so the frame cannot be written.
  SizedConsole console(120, 40, true);
  term::HostOut out(console, true);
  auto host = term::HostSurface::create(out);
  ASSERT_TRUE(host.has_value());
  auto drawn = draw_app_frame(app, *host);
  ASSERT_FALSE(drawn.has_value());
  EXPECT_EQ(drawn.error().describe().find("console gone") != std::string::npos, true) << drawn.error().describe();
  EXPECT_EQ(app.frames_drawn, 0u);
  EXPECT_EQ(app.last_frame_at, last_frame_at);
  EXPECT_TRUE(app.earliest_unanswered) << "the event is still unanswered";
  EXPECT_TRUE(app.latencies.empty());
  // No agent was resized, since the frame failed.
  EXPECT_EQ(pty_size(app.agents.front()), (std::pair<std::uint16_t, std::uint16_t>{24, 80}));
}

// How often `bytes` holds `part`.
std::size_t count(std::string_view bytes, std::string_view part) {
  std::size_t n = 0;
  // The search resumes one byte past each match, so overlapping occurrences are counted too.
  for (std::size_t at = bytes.find(part); at != std::string_view::npos; at = bytes.find(part, at + 1)) ++n;
  return n;
}

// The console reports every motion of the mouse while the agent wants it,
// asked once, again after the console was taken back (a stop restores it),
// and no longer once the agent stops wanting it.
TEST(DrawStep, TheConsoleIsAskedForEveryMotionWhileTheAgentWantsIt) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  // The agent's script turns on mouse modes 1000, 1003 and 1006, waits for a line, turns 1003 off,
  // then idles.
  AppFixture fx("printf '\\033[?1000;1003;1006h'; read line; printf '\\033[?1003l'; exec sleep 30");
  App& app = fx.app;
  term::Terminal& agent = app.agents[0].terminal;
  SizedConsole console(120, 40);
  term::HostOut out(console, true);
  auto host = term::HostSurface::create(out);
  ASSERT_TRUE(host.has_value());
  const std::string_view on = "\x1b[?1003h";
  // When motion is no longer wanted, the emitted sequence drops 1003 and also sets 1000 and 1002.
  const std::string_view off = "\x1b[?1003l\x1b[?1000h\x1b[?1002h";
  auto frame = [&] {
    console.written.clear();
    EXPECT_TRUE(draw_app_frame(app, *host).has_value());
    return console.written;
  };
  auto wait_for = [&](bool wanted) {
    // Polls up to 1000 times at 10 ms (about ten seconds), since the agent's output is parsed
    // asynchronously.
    for (int i = 0; i < 1000 && agent.wants_any_motion() != wanted; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(agent.wants_any_motion(), wanted);
  };
  wait_for(true);
  EXPECT_EQ(count(frame(), on), 1u);
  EXPECT_TRUE(out.any_motion_asked());
  EXPECT_EQ(count(frame(), "\x1b[?1003"), 0u) << "asked once";
  // After a full clear of the host screen, the next frame must request any-motion again.
  ASSERT_TRUE(term::clear_host_screen(*host).has_value());
  EXPECT_EQ(count(frame(), on), 1u) << "asked again after a full clear";
  // The line lets the script go on to send ?1003l.
  ASSERT_TRUE(agent.session.write("go\n").has_value());
  wait_for(false);
  const std::string last = frame();
  EXPECT_EQ(count(last, off), 1u);
  EXPECT_EQ(count(last, on), 0u);
  EXPECT_FALSE(out.any_motion_asked());
  EXPECT_EQ(count(frame(), "\x1b[?1003"), 0u);
  ASSERT_TRUE(term::clear_host_screen(*host).has_value());
  // With the mode off, a full clear has nothing to restore.
  EXPECT_EQ(count(frame(), "\x1b[?1003"), 0u) << "nothing to ask again";
}

}  // namespace
}  // namespace nolva::app
