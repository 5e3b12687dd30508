// Temporaries this process has made beside the files it saves, and its
// private scratch folders, not yet put in place or removed. They are noted
// while they exist, so that whatever ends the process (a fatal signal, a
// request to end cut short by its deadline) removes them rather than leave a
// half-written file behind; one that holds a whole text is left, since an
// end must not lose what a stalled save or copy still needs.
// Making, renaming and removing them in the ordinary way is the callers'.
#pragma once

#include <filesystem>

namespace nolva::platform {

// A temporary noted from before it is made until `forget` or the end of the
// note. A path too long for the fixed table, or a table full, is not noted:
// such a temporary is left behind as before, never wrongly removed. Nor is
// one made by the end's keeper (end_keeper_thread.hpp): it is the keeper's
// to put in place while the end's other chores run.
class NotedTemporary {
 public:
  NotedTemporary() = default;
  explicit NotedTemporary(const std::filesystem::path& path) noexcept;
  NotedTemporary(NotedTemporary&& o) noexcept : slot_(o.slot_) { o.slot_ = -1; }
  NotedTemporary& operator=(NotedTemporary&& o) noexcept;
  NotedTemporary(const NotedTemporary&) = delete;
  NotedTemporary& operator=(const NotedTemporary&) = delete;
  ~NotedTemporary() { forget(); }

  // Once the temporary is in place or removed.
  void forget() noexcept;
  // Once every byte of its text is written (flushed or not: the system's
  // cache outlives the process): an end leaves it where it is.
  void mark_whole() noexcept;
  bool noted() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

// Removes every temporary this process noted and has not forgotten nor
// marked whole, once each. Takes no lock and allocates nothing, so a fatal-signal handler may
// call it; a copy of the process made by fork removes none of its parent's.
void remove_noted_temporaries() noexcept;

// System side: the form of `path` the system removes by, and its removal
// (unlink, DeleteFileW; an empty folder rmdir, RemoveDirectoryW), safe in a
// signal handler. False when it is still there.
std::filesystem::path::string_type removal_form(const std::filesystem::path& path);
bool remove_now(const std::filesystem::path::value_type* path) noexcept;

}  // namespace nolva::platform
