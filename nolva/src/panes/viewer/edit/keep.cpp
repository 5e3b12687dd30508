#include "panes/viewer/edit/keep.hpp"

#include <fmt/format.h>

#include <variant>

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/path_text.hpp"

namespace nolva::panes::viewer {

namespace fs = std::filesystem;

namespace {

std::string not_this_windows_text(const EditSession& session, const fs::path& drafts) {
  return fmt::format("nolva did not keep a recovery copy of {}: {} holds unsaved text of this file that this window "
                     "did not write, and nolva will not write over it. Save to keep what you typed.",
                     platform::path_to_utf8(session.copy_key),
                     platform::path_to_utf8(disk::recovery_copy_path(drafts, session.copy_key)));
}

// Why the copy on disk may not be written over: none when there is none
// (`present` false) or it is this window's own: the one this session wrote
// or took up, or another this process wrote (one window a process), which
// holds no text but what this window had.
std::optional<std::string> copy_in_the_way(const EditSession& session, const fs::path& drafts, bool& present) {
  const disk::RecoveryRead found = disk::read_recovery_copy(drafts, session.copy_key);
  present = !std::holds_alternative<disk::RecoveryRead::NoCopy>(found.result);
  if (!present) return std::nullopt;
  const std::string edited = platform::path_to_utf8(session.copy_key);
  const std::string copy_path = platform::path_to_utf8(disk::recovery_copy_path(drafts, session.copy_key));
  if (const auto* unusable = std::get_if<disk::RecoveryRead::FolderUnusable>(&found.result)) return unusable->message;
  const auto* copy = std::get_if<disk::RecoveryCopy>(&found.result);
  if (!copy)
    return fmt::format("nolva did not keep a recovery copy of {}: {} is there and could not be read, and nolva will "
                       "not write over it. Save to keep what you typed.",
                       edited, copy_path);
  if (session.copy_claim && disk::claim_of(*copy) == *session.copy_claim) return std::nullopt;
  const disk::WriterState writer = disk::writer_state(copy->writer, session.writer);
  if (writer == disk::WriterState::This) return std::nullopt;
  if (writer == disk::WriterState::Running)
    return fmt::format("nolva did not keep a recovery copy of {}: another nolva window, still open as process {}, "
                       "keeps its own unsaved text of this file in {}, and nolva will not write over it. Save to keep "
                       "what you typed.",
                       edited, copy->writer->pid, copy_path);
  return not_this_windows_text(session, drafts);
}

// Writes the session's copy: over the one it holds, else only under a free
// name, so that of two windows writing at once one holds the copy and the
// other is told whose it is. None when written and flushed.
std::optional<disk::CopyProblem> write_own_copy(EditSession& session, const fs::path& drafts, const fs::path& root,
                                                const std::string& text, const sync::Clock& clock) {
  for (int look = 0;; ++look) {
    bool present = false;
    if (auto in_the_way = copy_in_the_way(session, drafts, present)) {
      drop_recovery_copy_claim(session);
      return disk::CopyProblem{std::move(*in_the_way)};
    }
    if (present)
      return disk::write_recovery_copy(drafts, root, session.copy_key, text, session.base, clock, session.writer);
    auto taken = disk::take_recovery_copy(drafts, root, session.copy_key, text, session.base, clock, session.writer);
    if (!taken) return taken.error();
    if (*taken) return std::nullopt;
    // Taken between the look and the write: the next look names its
    // writer. A copy gone again by then is not chased any further.
    if (look > 0) {
      drop_recovery_copy_claim(session);
      return disk::CopyProblem{not_this_windows_text(session, drafts)};
    }
  }
}

}  // namespace

bool keep_recovery_copy(EditSession& session, const std::optional<fs::path>& drafts, const fs::path& root,
                        const sync::Clock& clock) {
  session.unsaved_since.reset();
  if (!holds_unsaved(session) || !drafts || session.recovery_problem) return false;
  // The text as typed: no CR LF, no byte-order mark.
  const std::string text = session.editor.buffer.text();
  // Named before it can be on disk, so that an end that comes meanwhile
  // never takes it for an older copy; the session's claim again after.
  const disk::CopyClaim written{session.writer, disk::base_identity_of(text)};
  session.latest_copy->set(written);
  std::optional<disk::CopyProblem> problem = write_own_copy(session, *drafts, root, text, clock);
  // A copy put in place is this window's, whatever its flush reported, so
  // that the next is written over it.
  if (!problem || problem->placed)
    claim_recovery_copy(session, written);
  else
    session.latest_copy->set(session.copy_claim);
  if (!problem) return std::exchange(session.recovery_error, std::nullopt).has_value();
  // Tried again shortly, a copy whose flush failed too: a flush that works
  // then takes the notice away.
  session.unsaved_since = session.unkept_since = clock.now();
  if (session.recovery_error == problem->text) return false;
  session.recovery_error = std::move(problem->text);
  return true;
}

void keep_on_quit(EditSession& session, const std::optional<fs::path>& drafts, const fs::path& root,
                  const sync::Clock& clock) {
  if (!holds_unsaved(session) || !drafts) return;
  if (!session.recovery_problem) {
    // Written again unless the copy on disk is seen to hold this text: another
    // window may have removed it, or written its own in its place.
    if (!session.unsaved_since && session.copy_claim) {
      const disk::RecoveryRead found = disk::read_recovery_copy(*drafts, session.copy_key);
      const auto* copy = std::get_if<disk::RecoveryCopy>(&found.result);
      if (copy && disk::claim_of(*copy) == *session.copy_claim) return;
    }
    (void)keep_recovery_copy(session, drafts, root, clock);
    if (session.has_recovery_copy && !session.recovery_error) return;
  }
  keep_under_own_name(session, *drafts, root, clock);
}

void keep_under_own_name(EditSession& session, const fs::path& drafts, const fs::path& root,
                         const sync::Clock& clock) {
  const std::string text = session.editor.buffer.text();
  const disk::BaseIdentity identity = disk::base_identity_of(text);
  if (session.kept_copy && session.kept_text == identity && platform::file_attributes(*session.kept_copy, false))
    return;
  auto kept = disk::write_new_recovery_copy(drafts, root, session.copy_key, disk::kept_copy_stem(session.copy_key, clock),
                                            text, session.base, clock);
  if (!kept) return;
  // This window's earlier copy holds older text of the same file.
  if (auto earlier = std::exchange(session.kept_copy, *kept); earlier && *earlier != *kept)
    (void)platform::remove_file(*earlier);
  session.kept_text = identity;
}

namespace {

// The copy under this window's own name holds `identity` and is there.
bool kept_under_own_name(const EditSession& session, const disk::BaseIdentity& identity) {
  return session.kept_copy && session.kept_text == identity && platform::file_attributes(*session.kept_copy, false);
}

}  // namespace

std::expected<fs::path, std::string> keep_before_saving(EditSession& session, const std::optional<fs::path>& drafts,
                                                        const fs::path& root, bool in_place,
                                                        const sync::Clock& clock) {
  if (!drafts)
    return std::unexpected(fmt::format("there is nowhere in your profile to keep one: nothing absolute is set for {}",
                                       platform::profile_dir_variables()));
  const std::string text = session.editor.buffer.text();
  const disk::BaseIdentity identity = disk::base_identity_of(text);
  const fs::path copy = disk::recovery_copy_path(*drafts, session.copy_key);
  const auto holds_text = [&] {
    return session.has_recovery_copy && session.copy_claim && session.copy_claim->text == identity &&
           !session.recovery_error;
  };
  if (!session.recovery_problem) {
    bool kept = holds_text() && !session.unsaved_since;
    // A write over the file itself relies on the copy: what is on disk is
    // checked, as another window may have removed or replaced it.
    if (kept && in_place) {
      const disk::RecoveryRead found = disk::read_recovery_copy(*drafts, session.copy_key);
      const auto* on_disk = std::get_if<disk::RecoveryCopy>(&found.result);
      kept = on_disk && disk::claim_of(*on_disk) == *session.copy_claim;
    }
    if (!kept) {
      (void)keep_recovery_copy(session, drafts, root, clock);
      kept = holds_text();
    }
    if (kept) return copy;
  }
  if (kept_under_own_name(session, identity)) return *session.kept_copy;
  if (!in_place) {
    keep_under_own_name(session, *drafts, root, clock);
    if (kept_under_own_name(session, identity)) return *session.kept_copy;
    return std::unexpected(fmt::format("it could not be kept in {}", platform::path_to_utf8(*drafts)));
  }
  auto made = disk::write_transient_copy(*drafts, session.copy_key, disk::kept_copy_stem(session.copy_key, clock),
                                         text, session.base, clock);
  if (!made)
    return std::unexpected(
        fmt::format("it could not be kept in {} ({})", platform::path_to_utf8(*drafts), made.error().text));
  if (auto earlier = std::exchange(session.kept_copy, *made); earlier && *earlier != *made)
    (void)platform::remove_file(*earlier);
  session.kept_text = identity;
  return *made;
}

bool recovery_copy_due(const EditSession& session, sync::Instant now) {
  if (!session.unsaved_since) return false;
  return now - *session.unsaved_since >= kRecoveryCopyDelay ||
         (session.unkept_since && now - *session.unkept_since >= kSteadyTypingDelay);
}

disk::KeptNote recovery_copy_note(const EditSession& session, const fs::path& drafts, const fs::path& root) {
  const std::string name = edited_name(session.path, root);
  // A file never saved is not in the list to open: its copy comes back only
  // when a new file of the same name is made.
  return disk::KeptNote{disk::KeptNote::Kind::RecoveryCopy, fmt::format("unsaved {}", name),
                        disk::recovery_copy_path(drafts, session.copy_key),
                        session.read_bytes
                            ? fmt::format("opening {} offers it back", name)
                            : fmt::format("{} is not on disk: naming a new file {} again offers it back", name, name)};
}

std::optional<disk::KeptNote> kept_note(const EditSession& session, const std::optional<fs::path>& drafts,
                                        const fs::path& root) {
  if (!holds_unsaved(session)) return std::nullopt;
  disk::KeptNote note{disk::KeptNote::Kind::Lost, fmt::format("unsaved {}", edited_name(session.path, root)), {}, {}};
  if (drafts && session.has_recovery_copy && !session.recovery_problem && !session.recovery_error &&
      !session.unsaved_since) {
    note = recovery_copy_note(session, *drafts, root);
  } else if (session.kept_copy && session.kept_text == disk::base_identity_of(session.editor.buffer.text())) {
    note.kind = disk::KeptNote::Kind::Kept;
    note.file = session.kept_copy;
  }
  return note;
}

std::optional<std::string> quit_warning(const EditSession& session, const std::optional<fs::path>& drafts,
                                        const fs::path& root) {
  auto note = kept_note(session, drafts, root);
  if (!note) return std::nullopt;
  return disk::warning_text(*note);
}

}  // namespace nolva::panes::viewer
