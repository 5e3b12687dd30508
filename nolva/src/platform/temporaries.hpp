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
  // A name already given (a folder, a lock another program makes there).
  explicit NotedTemporary(const std::filesystem::path& path) noexcept;
  // A file this process is yet to give the name (create_held_file does):
  // until then the end has nothing there to remove.
  static NotedTemporary before_naming(const std::filesystem::path& path) noexcept;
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

  // The call that gives a `before_naming` temporary its name (a create, or
  // a link to a file made with none) runs between these two. The slot's
  // state orders it against the end's removal, each side taking it by one
  // compare-exchange and neither waiting: `begin_naming` is false once the
  // end has passed, and the name must not be given; `name_given` is false
  // when the end came while it was given, and the caller removes the name,
  // which the end may have looked for before it existed. Only a naming the
  // system finishes after the process has gone (a frozen disk) outlives
  // the end; where the system can, a file is named once its text is all
  // written (create_held_file), so such a name holds the whole text.
  // A naming that failed gave no name: `naming_failed` puts the slot back
  // as before `begin_naming`, so another road may name it under the same
  // order; false when the end came meanwhile, and nothing may be named.
  bool begin_naming() noexcept;
  bool name_given() noexcept;
  bool naming_failed() noexcept;

 private:
  NotedTemporary(const std::filesystem::path& path, int state) noexcept;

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
