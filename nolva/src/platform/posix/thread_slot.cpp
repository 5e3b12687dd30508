// POSIX side of per-thread slots: a pthread key with a destructor.
#include "platform/thread_slot.hpp"

#include <pthread.h>

#include <cstdlib>

namespace nolva::platform {

static_assert(sizeof(pthread_key_t) <= sizeof(unsigned long));

ThreadSlot::ThreadSlot(Cleanup cleanup) {
  pthread_key_t key{};
  // Keys run out only after hundreds of slots; the program makes a handful.
  if (pthread_key_create(&key, cleanup) != 0) std::abort();
  key_ = static_cast<unsigned long>(key);
}

void* ThreadSlot::get() const { return pthread_getspecific(static_cast<pthread_key_t>(key_)); }

void ThreadSlot::set(void* value) { (void)pthread_setspecific(static_cast<pthread_key_t>(key_), value); }

}  // namespace nolva::platform
