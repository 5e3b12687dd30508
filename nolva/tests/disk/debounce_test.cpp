#include "disk/debounce.hpp"

#include <gtest/gtest.h>

namespace nolva::disk {
namespace {

using std::chrono::milliseconds;

WatchEvent ev(EventKind kind, const char* path) { return WatchEvent{kind, {}, {}, {path}, false}; }

std::vector<std::string> paths(const std::vector<WatchEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.paths.empty() ? "<rescan>" : e.paths.front().string());
  return out;
}

TEST(Debouncer, WaitsForQuietPerPath) {
  sync::FakeClock clock;
  Debouncer d(milliseconds(300));
  EXPECT_FALSE(d.next_due());
  d.add(ev(EventKind::Create, "/r/a"), clock.now());
  clock.advance(milliseconds(200));
  d.add(ev(EventKind::Modify, "/r/b"), clock.now());
  clock.advance(milliseconds(99));
  EXPECT_TRUE(d.take_due(clock.now()).empty());  // a: 299 ms quiet
  clock.advance(milliseconds(1));
  EXPECT_EQ(paths(d.take_due(clock.now())), (std::vector<std::string>{"/r/a"}));
  // b keeps being touched: it waits until 300 ms after its last event.
  clock.advance(milliseconds(150));
  d.add(ev(EventKind::Modify, "/r/b"), clock.now());
  EXPECT_EQ(d.next_due(), clock.now() + milliseconds(300));
  clock.advance(milliseconds(299));
  EXPECT_TRUE(d.take_due(clock.now()).empty());
  clock.advance(milliseconds(1));
  auto due = d.take_due(clock.now());
  ASSERT_EQ(due.size(), 2u);  // both events of b, in order
  EXPECT_EQ(due[0].kind, EventKind::Modify);
  EXPECT_TRUE(d.empty());
}

TEST(Debouncer, DuePathsComeInOrderOfTheirLastEvent) {
  sync::FakeClock clock;
  Debouncer d(milliseconds(300));
  d.add(ev(EventKind::Create, "/r/a"), clock.now());
  d.add(ev(EventKind::Create, "/r/b"), clock.now());
  clock.advance(milliseconds(10));
  d.add(ev(EventKind::Modify, "/r/a"), clock.now());
  WatchEvent rescan;
  rescan.kind = EventKind::Other;
  rescan.rescan = true;
  d.add(rescan, clock.now());
  d.add(rescan, clock.now());  // folded into the one waiting
  clock.advance(milliseconds(400));
  EXPECT_EQ(paths(d.take_due(clock.now())), (std::vector<std::string>{"/r/b", "/r/a", "/r/a", "<rescan>"}));
}

}  // namespace
}  // namespace nolva::disk
