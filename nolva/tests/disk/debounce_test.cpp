#include "disk/debounce.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace nolva::disk {
namespace {

using std::chrono::milliseconds;

WatchEvent event_on(EventKind kind, const char* path) { return WatchEvent{kind, {}, {}, {path}, false}; }

std::vector<std::string> paths(const std::vector<WatchEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.paths.empty() ? "<rescan>" : e.paths.front().string());
  return out;
}

TEST(Debouncer, WaitsForQuietPerPath) {
  sync::FakeClock clock;
  Debouncer d(milliseconds(300));
  EXPECT_FALSE(d.next_due());
  d.add(event_on(EventKind::Create, "/r/a"), clock.now());
  clock.advance(milliseconds(200));
  d.add(event_on(EventKind::Modify, "/r/b"), clock.now());
  clock.advance(milliseconds(99));
  EXPECT_TRUE(d.take_due(clock.now()).empty());  // a: 299 ms quiet
  clock.advance(milliseconds(1));
  EXPECT_EQ(paths(d.take_due(clock.now())), (std::vector<std::string>{"/r/a"}));
  // b keeps being touched: it waits until 300 ms after its last event.
  clock.advance(milliseconds(150));
  d.add(event_on(EventKind::Modify, "/r/b"), clock.now());
  EXPECT_EQ(d.next_due(), clock.now() + milliseconds(300));
  clock.advance(milliseconds(299));
  EXPECT_TRUE(d.take_due(clock.now()).empty());
  clock.advance(milliseconds(1));
  auto due = d.take_due(clock.now());
  ASSERT_EQ(due.size(), 1u);  // b once, for both of its events
  EXPECT_EQ(due[0].kind, EventKind::Modify);
  EXPECT_TRUE(d.empty());
}

TEST(Debouncer, DuePathsComeInOrderOfTheirLastEvent) {
  sync::FakeClock clock;
  Debouncer d(milliseconds(300));
  d.add(event_on(EventKind::Create, "/r/a"), clock.now());
  d.add(event_on(EventKind::Create, "/r/b"), clock.now());
  clock.advance(milliseconds(10));
  d.add(event_on(EventKind::Modify, "/r/a"), clock.now());
  WatchEvent rescan;
  rescan.kind = EventKind::Other;
  rescan.rescan = true;
  d.add(rescan, clock.now());
  d.add(rescan, clock.now());  // folded into the one waiting
  clock.advance(milliseconds(400));
  EXPECT_EQ(paths(d.take_due(clock.now())), (std::vector<std::string>{"/r/b", "/r/a", "<rescan>"}));
}

// A log appended without pause: its path is held once however many events
// it gets, and it is reported at most the longest hold after its first
// event, again and again while the writing lasts, never only once it stops.
// So is a rescan the system asks for without pause.
TEST(Debouncer, WhatChangesWithoutPauseIsHeldOnceAndReportedEachHold) {
  WatchEvent modify = event_on(EventKind::Modify, "/r/app.log");
  WatchEvent close = event_on(EventKind::Access, "/r/app.log");
  close.access = AccessKind::Close;
  close.mode = AccessMode::Write;
  WatchEvent rescan;
  rescan.kind = EventKind::Other;
  rescan.rescan = true;
  struct Case {
    const char* name;
    std::vector<WatchEvent> events;  // taken in turn, one every 50 µs
    std::string reported;
  };
  const Case cases[] = {
      {"a log appended", {modify, close}, "/r/app.log"},
      {"overflows", {rescan}, "<rescan>"},
  };
  const auto step = std::chrono::microseconds(50);
  const auto tick = milliseconds(75);  // how often the watch thread looks
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sync::FakeClock clock;
    Debouncer d(milliseconds(300), milliseconds(1000));
    const sync::Instant start = clock.now();
    std::vector<sync::Instant> reports;
    auto take = [&] {
      for (const auto& e : d.take_due(clock.now())) {
        EXPECT_EQ(paths({e}), (std::vector<std::string>{c.reported}));
        reports.push_back(clock.now());
      }
    };
    sync::Instant next_look = start + tick;
    for (int i = 0; clock.now() - start < std::chrono::milliseconds(3500); ++i) {
      d.add(c.events[std::size_t(i) % c.events.size()], clock.now());
      ASSERT_EQ(d.held(), 1u) << "after event " << i;
      clock.advance(step);
      if (clock.now() >= next_look) {
        take();
        next_look += tick;
      }
    }
    // A report within the hold (and the look after it), then each hold.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_LE(reports.front() - start, milliseconds(1000) + tick);
    for (std::size_t i = 1; i < reports.size(); ++i)
      EXPECT_LE(reports[i] - reports[i - 1], milliseconds(1000) + tick) << "report " << i;
    // The writing stops: what came after the last report goes out once quiet.
    clock.advance(milliseconds(300));
    take();
    EXPECT_TRUE(d.empty());
    EXPECT_FALSE(d.next_due());
  }
}

// A path keeps what its report needs: whether any of its events told of a
// change, and the last that did.
TEST(Debouncer, AHeldPathKeepsItsLastChange) {
  auto access = [](AccessKind kind, AccessMode mode) {
    WatchEvent e = event_on(EventKind::Access, "/r/a");
    e.access = kind;
    e.mode = mode;
    return e;
  };
  const WatchEvent open_write = access(AccessKind::Open, AccessMode::Write);
  const WatchEvent close_read = access(AccessKind::Close, AccessMode::Read);
  const WatchEvent close_write = access(AccessKind::Close, AccessMode::Write);
  const WatchEvent modify = event_on(EventKind::Modify, "/r/a");
  const WatchEvent remove = event_on(EventKind::Remove, "/r/a");
  const WatchEvent create = event_on(EventKind::Create, "/r/a");
  struct Case {
    std::vector<WatchEvent> events;
    bool tells;
    EventKind kind;
  };
  const Case cases[] = {
      {{open_write, close_read}, false, EventKind::Access},
      {{modify, open_write, close_read}, true, EventKind::Modify},
      {{open_write, close_write, close_read}, true, EventKind::Access},
      {{modify, remove, open_write}, true, EventKind::Remove},
      // A path made or removed while held says so, whatever came after:
      // the list of files may differ.
      {{create, modify, close_write}, true, EventKind::Create},
      {{remove, create, modify}, true, EventKind::Create},
      {{create, modify, remove, open_write}, true, EventKind::Remove},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    sync::FakeClock clock;
    Debouncer d(milliseconds(300));
    for (const auto& e : cases[i].events) d.add(e, clock.now());
    clock.advance(milliseconds(300));
    auto due = d.take_due(clock.now());
    ASSERT_EQ(due.size(), 1u) << "case " << i;
    EXPECT_EQ(tells_of_change(due[0]), cases[i].tells) << "case " << i;
    EXPECT_EQ(due[0].kind, cases[i].kind) << "case " << i;
  }
}

// A checkout touching more paths than the bound: those past it are dropped
// for one rescan, and what is held stays within the bound.
TEST(Debouncer, HeldPathsAreBounded) {
  sync::FakeClock clock;
  Debouncer d(milliseconds(300));
  const std::size_t limit = kDebounceHeldLimit;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 100'000; ++i) {
      d.add(WatchEvent{EventKind::Create, {}, {}, {"/r/f" + std::to_string(i)}, false}, clock.now());
      ASSERT_LE(d.held(), limit + 1) << "after path " << i;
    }
    clock.advance(milliseconds(300));
    auto due = d.take_due(clock.now());
    ASSERT_EQ(due.size(), limit + 1);
    EXPECT_EQ(paths(due).front(), "/r/f0");
    EXPECT_EQ(paths(due)[limit - 1], "/r/f" + std::to_string(limit - 1));
    EXPECT_EQ(std::ranges::count_if(due, [](const WatchEvent& e) { return e.rescan; }), 1);
    EXPECT_TRUE(d.empty());
  }
  // Room again once they have been reported.
  d.add(event_on(EventKind::Modify, "/r/f5"), clock.now());
  clock.advance(milliseconds(300));
  EXPECT_EQ(paths(d.take_due(clock.now())), (std::vector<std::string>{"/r/f5"}));
}

}  // namespace
}  // namespace nolva::disk
