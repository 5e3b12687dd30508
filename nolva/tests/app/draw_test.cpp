#include "app/draw.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace nolva::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;

TEST(FrameStatistics, TheFirstFrameAnswersNoEvent) {
  AppFixture fx;
  record_frame(fx.app, fx.clock.now(), term::FrameStats{.bytes = 47});
  EXPECT_EQ(fx.app.last_latency, sync::Duration::zero());
  EXPECT_TRUE(fx.app.latencies.empty());
  EXPECT_EQ(fx.app.frames_drawn, 1u);
  EXPECT_EQ(fx.app.last_frame_stats.bytes, 47u);
}

TEST(FrameStatistics, TheRingKeepsTheLast120Latencies) {
  AppFixture fx;
  App& app = fx.app;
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
  AppFixture fx;
  App& app = fx.app;
  app.fps_window_start = fx.clock.now();
  sync::Instant start = fx.clock.now();
  for (auto at : {400ms, 700ms, 1100ms}) {
    fx.clock.advance(at - (fx.clock.now() - start));
    record_frame(app, fx.clock.now(), {});
  }
  EXPECT_NEAR(app.frames_per_second, 3 / 1.1f, 0.01);
  EXPECT_EQ(app.frames_in_window, 0u);
  EXPECT_EQ(app.fps_window_start, fx.clock.now());
}

}  // namespace
}  // namespace nolva::app
