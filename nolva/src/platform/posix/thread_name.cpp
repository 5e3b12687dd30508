// POSIX side of thread naming: pthread_setname_np, 15 bytes at most.
#include "platform/thread_name.hpp"

#include <pthread.h>

#include <cstring>
#include <string>

namespace nolva::platform {

void set_current_thread_name(std::string_view name) {
  std::string cut(name.substr(0, 15));
  (void)pthread_setname_np(pthread_self(), cut.c_str());
}

std::string current_thread_name() {
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return std::string(name, strnlen(name, sizeof name));
}

}  // namespace nolva::platform
