/*
 * Checks that naming a thread affects only the thread that asks: a worker names itself and reads
 * the name back, while the main thread keeps its earlier name.
 */
#include "platform/thread_name.hpp"

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace nolva::platform {
namespace {

TEST(ThreadName, NamesTheCallingThreadOnly) {
  std::string worker_name;
  const std::string main_before = current_thread_name();
  std::thread([&] {
    set_current_thread_name("nolva-git");
    worker_name = current_thread_name();
  }).join();
  EXPECT_EQ(worker_name, "nolva-git");
  EXPECT_EQ(current_thread_name(), main_before);
}

}  // namespace
}  // namespace nolva::platform
