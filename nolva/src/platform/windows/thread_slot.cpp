// Windows side of per-thread slots: a fiber-local slot, whose callback the
// system runs with the value when a thread ends.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/thread_slot.hpp"

#include <cstdlib>

namespace nolva::platform {

// The callback's calling convention is the plain one on 64-bit Windows.
static_assert(sizeof(void*) == 8, "the Windows build is 64-bit");

ThreadSlot::ThreadSlot(Cleanup cleanup) {
  const DWORD index = FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(cleanup));
  if (index == FLS_OUT_OF_INDEXES) std::abort();
  key_ = index;
}

void* ThreadSlot::get() const { return FlsGetValue(static_cast<DWORD>(key_)); }

void ThreadSlot::set(void* value) { (void)FlsSetValue(static_cast<DWORD>(key_), value); }

}  // namespace nolva::platform
