// The Windows meaning of "no child outlives nolva": every child runs in a
// job object of its own with kill-on-close, which nothing it starts can
// leave. Ending a child's descendants is ending its job; nolva's own end
// closes the jobs' handles, which ends them all even when nolva is killed.
// The jobs are kept in fixed slots so that the fatal-error path (a console
// control handler, an unhandled-exception filter) reaches them without a
// lock: TerminateJobObject is safe there.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <atomic>

#include "nolva_pty/descendants.hpp"
#include "nolva_pty/session.hpp"
#include "nolva_pty/spawn_options.hpp"
#include "nolva_pty/windows_child.hpp"
#include "nolva_pty/windows_wide.hpp"

namespace nolva::pty::windows {

namespace {

constexpr std::size_t kJobSlots = 1024;
std::array<std::atomic<Handle>, kJobSlots> g_jobs{};
std::array<std::atomic<std::uint32_t>, kJobSlots> g_pids{};

}  // namespace

void track_job(Handle job, std::uint32_t pid) noexcept {
  for (std::size_t i = 0; i < kJobSlots; ++i) {
    Handle expected = 0;
    if (g_jobs[i].compare_exchange_strong(expected, job)) {
      g_pids[i].store(pid);
      return;
    }
  }
  // Past the slots the job still ends with its handle at nolva's end.
}

void forget_job(Handle job) noexcept {
  if (job == 0) return;
  for (std::size_t i = 0; i < kJobSlots; ++i) {
    Handle expected = job;
    if (g_jobs[i].compare_exchange_strong(expected, 0)) {
      g_pids[i].store(0);
      return;
    }
  }
}

void end_job(Handle job) noexcept {
  if (job == 0) return;
  forget_job(job);
  ::TerminateJobObject(reinterpret_cast<HANDLE>(job), 1);
  ::CloseHandle(reinterpret_cast<HANDLE>(job));
}

}  // namespace nolva::pty::windows

namespace nolva::pty {

bool become_subreaper() noexcept {
  // Nothing to become: a job holds every descendant of each child, detached
  // ones included.
  return true;
}

void end_descendants(std::uint32_t pid, bool, bool, EndSignal) {
  for (std::size_t i = 0; i < windows::kJobSlots; ++i) {
    if (windows::g_pids[i].load() != pid) continue;
    const windows::Handle job = windows::g_jobs[i].load();
    if (job != 0) ::TerminateJobObject(reinterpret_cast<HANDLE>(job), 1);
  }
}

void end_all_descendants() {
  for (std::size_t i = 0; i < windows::kJobSlots; ++i) {
    const windows::Handle job = windows::g_jobs[i].exchange(0);
    windows::g_pids[i].store(0);
    if (job == 0) continue;
    ::TerminateJobObject(reinterpret_cast<HANDLE>(job), 1);
    ::CloseHandle(reinterpret_cast<HANDLE>(job));
  }
}

void kill_descendants_now() noexcept {
  // Handles are left open: their owners may still close them.
  for (auto& slot : windows::g_jobs) {
    const windows::Handle job = slot.load();
    if (job != 0) ::TerminateJobObject(reinterpret_cast<HANDLE>(job), 1);
  }
}

void kill_all_children() noexcept { kill_descendants_now(); }

// No zombies on Windows: a child's end needs no one to wait for it.
OwnChildStart::OwnChildStart() = default;
void OwnChildStart::note(std::uint32_t) {}
// A handle is inherited only when it was made inheritable.
ChildStartsHeld::ChildStartsHeld() = default;
void forget_own_child(std::uint32_t) {}
void reap_adopted() {}

std::string program_file_head(const std::string& path) {
  HANDLE file = ::CreateFileW(windows::to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string head(80, '\0');
  DWORD got = 0;
  if (!::ReadFile(file, head.data(), DWORD(head.size()), &got, nullptr)) got = 0;
  ::CloseHandle(file);
  head.resize(got);
  return head;
}

}  // namespace nolva::pty
