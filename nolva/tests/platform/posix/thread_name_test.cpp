/*
 * Checks that a thread name longer than the system keeps reads back cut to its first fifteen
 * bytes.
 */
#include "platform/thread_name.hpp"

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace nolva::platform {
namespace {

TEST(ThreadName, IsCutToTheFifteenBytesTheSystemKeeps) {
  std::string long_name;
  // A fresh thread renames only itself, so the test runner's own thread keeps its name.
  std::thread([&] {
    set_current_thread_name("nolva-a-very-long-worker-name");
    long_name = current_thread_name();
  }).join();
  // The first fifteen of the twenty-nine bytes given.
  EXPECT_EQ(long_name, "nolva-a-very-lo");
}

}  // namespace
}  // namespace nolva::platform
