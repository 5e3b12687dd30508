/*
 * Checks that a ThreadSlot keeps one value per thread, runs its cleanup on a thread's value when
 * that thread ends, and leaves the values of other threads alone.
 */
#include "platform/thread_slot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace nolva::platform {
namespace {

std::atomic<int> cleaned{0};
std::atomic<long> cleaned_sum{0};

TEST(ThreadSlot, EachThreadHasItsOwnValueCleanedUpWithItWhenTheThreadEnds) {
  // The slot is allocated and never freed, so it outlives every thread that uses it. Its cleanup
  // adds each value to cleaned_sum before it deletes the value.
  static auto* slot = new ThreadSlot([](void* p) {
    cleaned_sum += *static_cast<long*>(p);
    delete static_cast<long*>(p);
    ++cleaned;
  });
  slot->set(new long(1000));
  std::vector<std::thread> threads;
  for (long i = 1; i <= 4; ++i)
    threads.emplace_back([i] {
      EXPECT_EQ(slot->get(), nullptr) << "a new thread starts empty";
      slot->set(new long(i));
      EXPECT_EQ(*static_cast<long*>(slot->get()), i);
    });
  threads.emplace_back([] { EXPECT_EQ(slot->get(), nullptr); });  // never set: nothing to clean
  for (auto& t : threads) t.join();
  // The four workers set 1 to 4, so cleanup runs four times and the sum is 10. The fifth thread
  // set nothing, and the main thread's 1000 is not cleaned here.
  EXPECT_EQ(cleaned.load(), 4);
  EXPECT_EQ(cleaned_sum.load(), 1 + 2 + 3 + 4);
  EXPECT_EQ(*static_cast<long*>(slot->get()), 1000) << "other threads leave this one's value alone";
  // The main thread does not end during the test, so its value is freed by hand and the slot is
  // emptied.
  delete static_cast<long*>(slot->get());
  slot->set(nullptr);
}

}  // namespace
}  // namespace nolva::platform
