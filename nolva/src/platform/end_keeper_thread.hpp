// The thread that keeps the unsaved text of an end past its deadline
// (`set_end_keeper`). What it writes is put in place without waiting for the
// disk: a stalled flush (a hung network disk) must not hold the text out of
// drafts/ until the end gives up on it, and the system's cache outlives the
// process. Its temporaries are its own to put in place: the end's removal of
// the noted temporaries never takes them.
#pragma once

namespace nolva::platform {

// Whether the calling thread is the keeper's, while it keeps.
bool on_end_keeper_thread() noexcept;

}  // namespace nolva::platform
