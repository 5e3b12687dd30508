#include "sync/channel.hpp"
#include "sync/clock.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace nolva::sync {
namespace {

TEST(Channel, BoundedRefusesWhenFullAndWaitsForRoom) {
  auto [tx, rx] = bounded<int>(2);
  EXPECT_FALSE(tx.try_send(1));
  EXPECT_FALSE(tx.try_send(2));
  EXPECT_EQ(tx.try_send(3), SendError::Full);
  std::thread t([tx = tx]() mutable { EXPECT_TRUE(tx.send(4)); });
  EXPECT_EQ(rx.recv(), 1);
  t.join();
  EXPECT_EQ(rx.try_recv(), 2);
  EXPECT_EQ(rx.try_recv(), 4);
  RecvError why{};
  EXPECT_FALSE(rx.try_recv(&why));
  EXPECT_EQ(why, RecvError::Empty);
}

std::size_t string_bytes(const std::string& s) { return s.size(); }

// A weighed bound fills by weight as well as by count; one value heavier
// than the limit still passes an empty channel, so nothing is refused for
// its size alone.
TEST(Channel, WeighedBoundFillsByWeightAndCount) {
  {
    auto [tx, rx] = bounded_by_weight<std::string>(8, 10, string_bytes);
    EXPECT_FALSE(tx.try_send(std::string(6, 'a')));
    EXPECT_FALSE(tx.try_send(std::string(6, 'b')));  // 12: now full
    EXPECT_EQ(tx.try_send("c"), SendError::Full);
    EXPECT_EQ(rx.try_recv(), std::string(6, 'a'));  // 6 left: room again
    EXPECT_FALSE(tx.try_send("c"));
    EXPECT_EQ(rx.try_recv(), std::string(6, 'b'));
    EXPECT_EQ(rx.try_recv(), "c");
    EXPECT_FALSE(tx.try_send(std::string(50, 'd')));
    EXPECT_EQ(tx.try_send("e"), SendError::Full);
    std::thread t([tx = tx]() mutable { EXPECT_TRUE(tx.send("f")); });  // waits for room
    EXPECT_EQ(rx.recv(), std::string(50, 'd'));
    t.join();
    EXPECT_EQ(rx.try_recv(), "f");
  }
  {
    auto [tx, rx] = bounded_by_weight<std::string>(2, 1000, string_bytes);
    EXPECT_FALSE(tx.try_send("a"));
    EXPECT_FALSE(tx.try_send("b"));
    EXPECT_EQ(tx.try_send("c"), SendError::Full);
  }
}

// A sender that would wait on a channel full by count joins its value to
// the newest waiting one where the join takes it; one full by weight, or a
// value the join refuses, waits as `send` does. Where there is room the
// value is queued as it is.
TEST(Channel, ASenderFullByCountJoinsToTheNewestRatherThanWait) {
  auto join = [](std::string& newest, std::string& value) {
    if (newest.starts_with('#') || value.starts_with('#')) return false;
    newest += value;
    return true;
  };
  auto [tx, rx] = bounded_by_weight<std::string>(2, 8, string_bytes);
  EXPECT_TRUE(tx.send_joining("a", join));
  EXPECT_TRUE(tx.send_joining("b", join));  // room: queued alone
  EXPECT_TRUE(tx.send_joining("c", join));  // full by count: joined, no wait
  EXPECT_TRUE(tx.send_joining("ddddd", join));  // now 8 bytes wait
  std::thread t([tx = tx, join]() mutable { EXPECT_TRUE(tx.send_joining("e", join)); });  // full by weight: waits
  EXPECT_EQ(rx.recv(), "a");
  t.join();
  EXPECT_EQ(rx.try_recv(), "bcddddd");
  EXPECT_EQ(rx.try_recv(), "e");

  EXPECT_TRUE(tx.send_joining("f", join));
  EXPECT_TRUE(tx.send_joining("#", join));
  std::thread refused([tx = tx, join]() mutable { EXPECT_TRUE(tx.send_joining("g", join)); });
  EXPECT_EQ(rx.recv(), "f");
  refused.join();
  EXPECT_EQ(rx.try_recv(), "#");
  EXPECT_EQ(rx.try_recv(), "g");
}

TEST(Channel, DisconnectsBothWays) {
  {
    auto [tx, rx] = unbounded<int>();
    tx.send(7);
    { auto drop = std::move(tx); }
    EXPECT_EQ(rx.recv_timeout(std::chrono::milliseconds(1)), 7);  // values outlive senders
    RecvError why{};
    EXPECT_FALSE(rx.recv_timeout(std::chrono::milliseconds(1), &why));
    EXPECT_EQ(why, RecvError::Disconnected);
  }
  {
    auto [tx, rx] = bounded<int>(1);
    tx.send(1);
    std::thread t([tx = tx]() mutable { EXPECT_FALSE(tx.send(2)); });  // waits, then fails
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    { auto drop = std::move(rx); }
    t.join();
    EXPECT_EQ(tx.try_send(3), SendError::Disconnected);
  }
}

TEST(Channel, TimeoutIsNotDisconnection) {
  auto [tx, rx] = bounded<int>(4);
  RecvError why{};
  EXPECT_FALSE(rx.recv_timeout(std::chrono::milliseconds(1), &why));
  EXPECT_EQ(why, RecvError::Timeout);
}

TEST(FakeClock, MovesOnlyWhenAdvanced) {
  FakeClock clock;
  auto t0 = clock.now();
  auto ms0 = clock.unix_millis();
  clock.advance(std::chrono::milliseconds(250));
  EXPECT_EQ(clock.now() - t0, std::chrono::milliseconds(250));
  EXPECT_EQ(clock.unix_millis() - ms0, 250u);
}

}  // namespace
}  // namespace nolva::sync
