// A pointer kept per thread whose cleanup the system runs when the thread
// ends, handed the pointer itself. A C++ thread_local object with a destructor
// is not safe for this on every runtime: MinGW's may free the object's storage
// before its destructor runs.
#pragma once

namespace nolva::platform {

class ThreadSlot {
 public:
  using Cleanup = void (*)(void*);

  // `cleanup` runs at the end of each thread whose value is not null. A slot
  // is made once and never released (threads may end after static objects).
  explicit ThreadSlot(Cleanup cleanup);
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  // The calling thread's value; null until it sets one.
  void* get() const;
  void set(void* value);

 private:
  unsigned long key_ = 0;
};

}  // namespace nolva::platform
