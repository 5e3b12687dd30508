// Ending a child together with every process that descends from it, so that
// no child outlives nolva: the stand-in for a job object's kill-on-close.
// Sessions and the plain child-process runner use it; the fatal-error path
// keeps to `kill_all_children`, which may take no lock.
#pragma once

#include <cstdint>
#include <mutex>

namespace nolva::pty {

// Makes this process the reaper of its orphaned descendants, so that those
// that detach (`setsid`, `nohup … &`, a shell's jobs) stay within reach.
// False where the system offers no such thing: there only the child's own
// process group and the processes still linked to it by parentage are found.
bool become_subreaper() noexcept;

enum class EndSignal : std::uint8_t {
  // SIGHUP to all, then SIGKILL to what is left after a short grace.
  HangUpFirst,
  // SIGKILL at once.
  Kill,
};

// Ends `pid` and every descendant of it: each process group found (never
// this process's own), then stragglers one by one, and reaps those that are
// this process's children. `own_session`: the child leads a session of its
// own, whose every member counts as its descendant even when its parent is
// gone. `reaped`: the child itself has already been waited for, so its
// number may have been given to another process and only its session is
// followed.
void end_descendants(std::uint32_t pid, bool own_session, bool reaped, EndSignal how);

// Ends every descendant of this process, at exit.
void end_all_descendants();

// SIGKILL to every descendant of this process, found through /proc with
// system calls and static storage only, so that a signal handler may call
// it: a terminating signal must not leave behind the jobs that detached into
// sessions or process groups of their own. Nothing where /proc is missing.
void kill_descendants_now() noexcept;

// This process's own children are waited for by their owners; orphans it
// adopted are reaped by `reap_adopted`. A start holds this from before the
// child exists until it is noted, so no child of ours is taken for an orphan.
class OwnChildStart {
 public:
  OwnChildStart();
  void note(std::uint32_t pid);

 private:
  std::unique_lock<std::mutex> lock_;
};

// Holds off every start of a child of this process while it lives, so that a
// descriptor opened and closed meanwhile is in no child. A start's child
// keeps its copies of close-on-exec descriptors a moment past the point where
// its start returns (the system lets the starting thread go before it closes
// them), so a program written while another thread starts a child, and run
// right after, can meet "text file busy" (ETXTBSY). Written under this, it
// cannot. Nothing to hold where children inherit no descriptors by default.
class ChildStartsHeld {
 public:
  ChildStartsHeld();

 private:
  std::unique_lock<std::mutex> lock_;
};

// Once an own child has been waited for.
void forget_own_child(std::uint32_t pid);
// Reaps the adopted orphans that have ended, so that none stays a zombie.
// Cheap: one peek when nothing has ended.
void reap_adopted();

}  // namespace nolva::pty
