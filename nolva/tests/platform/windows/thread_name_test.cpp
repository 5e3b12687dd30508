/*
 * Checks that a thread name set on a worker thread reads back unchanged, even when it is long and
 * ends in UTF-8 bytes beyond ASCII.
 */
#include "platform/thread_name.hpp"

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace nolva::platform {
namespace {

TEST(ThreadName, KeepsALongNameWholeAndNonAsciiIntact) {
  std::string long_name;
  std::thread([&] {
    set_current_thread_name("nolva-a-very-long-worker-name-caf\xC3\xA9");
    long_name = current_thread_name();
  }).join();
  EXPECT_EQ(long_name, "nolva-a-very-long-worker-name-caf\xC3\xA9");
}

}  // namespace
}  // namespace nolva::platform
