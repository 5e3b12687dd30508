// Keeping unsaved text while the program runs and when it ends: a recovery
// copy written two seconds after the latest change, every ten seconds of
// steady typing and at every end, and what the application core tells the
// user about unsaved text as it ends.
// Where a copy lives and its format are disk/recovery.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "disk/kept_note.hpp"
#include "panes/viewer/edit/session.hpp"
#include "sync/clock.hpp"

namespace nolva::panes::viewer {

// Typing must pause this long before a recovery copy is written...
inline constexpr std::chrono::seconds kRecoveryCopyDelay{2};
// ...or have gone on this long since the first change no copy holds, so that
// steady typing is kept too.
inline constexpr std::chrono::seconds kSteadyTypingDelay{10};

// Writes the unsaved text as a recovery copy; true when the recovery error
// notice changed, so that the pane is drawn again. A failure is tried again
// two seconds later.
bool keep_recovery_copy(EditSession& session, const std::optional<std::filesystem::path>& drafts,
                        const std::filesystem::path& root, const sync::Clock& clock = sync::SteadyClock::instance());

// What quitting and every other end do: the unsaved text is written again
// unless the copy on disk is seen to hold it, so "kept" is said only of a
// copy that is there. Text the copy cannot take (another window's copy, or
// one that could not be read, has its name) is kept under a name of its own.
void keep_on_quit(EditSession& session, const std::optional<std::filesystem::path>& drafts,
                  const std::filesystem::path& root, const sync::Clock& clock = sync::SteadyClock::instance());

// The unsaved text in drafts under a name of its own, as the pad's kept
// copies are: never offered back, never in another's way. A later keeping
// of other text replaces this window's earlier one.
void keep_under_own_name(EditSession& session, const std::filesystem::path& drafts,
                         const std::filesystem::path& root, const sync::Clock& clock);

// What a save does before it writes: the text is kept in drafts, so that a
// save cut short (an end, a crash, a stalled disk) leaves nothing that only
// its temporary holds. The recovery copy is brought up to date when it does
// not hold the text yet; where it cannot be (another window's copy or one
// that could not be read has its name), a copy under this window's own name
// is kept, as an end keeps one. `in_place` is for a write over the file
// itself: the copy on disk is checked rather than trusted, and one under the
// window's own name is made even where the drafts folder lies in the
// workspace, as it goes again once the write is done. The copy's path, or
// why none was kept, as a clause ("there is nowhere ...").
std::expected<std::filesystem::path, std::string> keep_before_saving(
    EditSession& session, const std::optional<std::filesystem::path>& drafts, const std::filesystem::path& root,
    bool in_place, const sync::Clock& clock = sync::SteadyClock::instance());

// A copy is owed: the latest change is at least two seconds old, or the
// first change no copy holds at least ten.
bool recovery_copy_due(const EditSession& session, sync::Instant now);

// The session's text as its recovery copy names it: what it is, where the
// copy lies and how it comes back.
disk::KeptNote recovery_copy_note(const EditSession& session, const std::filesystem::path& drafts,
                                  const std::filesystem::path& root);

// Where the unsaved text is: in its recovery copy, kept in drafts under a
// name of its own, or nowhere; none when nothing is unsaved.
std::optional<disk::KeptNote> kept_note(const EditSession& session, const std::optional<std::filesystem::path>& drafts,
                                        const std::filesystem::path& root);

// "unsaved {} kept as a recovery copy", "unsaved {} kept in drafts/{}" or
// "unsaved {} will be lost"; none when nothing is unsaved.
std::optional<std::string> quit_warning(const EditSession& session, const std::optional<std::filesystem::path>& drafts,
                                        const std::filesystem::path& root);

}  // namespace nolva::panes::viewer
