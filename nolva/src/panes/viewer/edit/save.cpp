#include "panes/viewer/edit/save.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "panes/viewer/edit/keep.hpp"
#include "paths.hpp"
#include "platform/path_text.hpp"

namespace nolva::panes::viewer {

namespace fs = std::filesystem;
using platform::ErrorClass;
using platform::SysError;
using Kind = SaveError::Kind;

std::string changed_on_disk_text(std::string_view name) {
  return fmt::format("Not saved: {} has changed on disk since it was read, and saving now would write over that change.",
                     name);
}

std::string SaveError::describe(std::string_view name) const {
  switch (kind) {
    case Kind::ChangedOnDisk: return changed_on_disk_text(name);
    case Kind::ReadOnly:
      return fmt::format("Not saved: {} is read-only, and nolva will not replace a file it could not write in place.",
                         name);
    case Kind::PermissionDenied:
      return fmt::format("Not saved: you do not have permission to change {} ({}). Your text is still here.", name,
                         error.text);
    case Kind::OutsideWorkspace:
      return fmt::format("Not saved: {} resolves to somewhere outside this workspace.", name);
    case Kind::NotRegularFile: return fmt::format("Not saved: {} is not a regular file.", name);
    case Kind::DanglingLink: return fmt::format("Not saved: {} is a link to a file that does not exist.", name);
    case Kind::NoDirectory: return fmt::format("Not saved: the directory {} would go in does not exist.", name);
    case Kind::HeldOpen:
      return fmt::format(
          "Not saved: another program is holding {} open ({}). Your text is still here; try again in a moment.", name,
          error.text);
    case Kind::Other: return fmt::format("Not saved: {}: {}. Your text is still here.", name, error.text);
    case Kind::MovedAside:
      return fmt::format(
          "Not saved: Windows moved {} aside and would not put the new text in its place ({}). The new text is in {}.",
          name, error.text, platform::path_to_utf8(temporary));
    case Kind::TemporaryReplaced:
      return fmt::format("Not saved: the temporary {} was replaced by another file before it could take the place of "
                         "{}, so {} was left as it was. Your text is still here.",
                         platform::path_to_utf8(temporary), name, name);
    case Kind::NotReplaced:
      return fmt::format("Not saved: the system would not let {} be replaced in {} ({}), and writing it in place "
                         "failed too ({}). Your text is still here.",
                         name, platform::path_to_utf8(folder), error.text, in_place_error.text);
    case Kind::NoCopyForInPlace:
      return fmt::format("Not saved: the system would not let {} be replaced in {} ({}), and nolva writes a file in "
                         "place only once a copy of its text is kept, but {}. Your text is still here.",
                         name, platform::path_to_utf8(folder), error.text, cause);
    case Kind::PartlyWritten:
      return fmt::format("Not saved: writing {} in place failed partway ({}), so it now holds only part of the new "
                         "text. Your text is still here, and in the recovery copy {}.",
                         name, error.text, platform::path_to_utf8(temporary));
    case Kind::CannotCreate:
      return fmt::format("Not saved: nolva may not create files in {}, where {} would go ({}). Your text is still "
                         "here.",
                         platform::path_to_utf8(folder), name, error.text);
    case Kind::FolderKeepsNames:
      return fmt::format("Not saved: {} lets no file in it be renamed or removed, so nolva cannot put {} there "
                         "without leaving a temporary behind. Your text is still here.",
                         platform::path_to_utf8(folder), name);
  }
  return {};
}

SaveOps SaveOps::system() {
  return SaveOps{
      [](disk::TempFileGuard& temp, const fs::path& target) { return disk::replace_file(temp, target); },
      [](disk::TempFileGuard& temp, const fs::path& target) { return disk::move_file(temp, target); },
      [](const fs::path& target, std::string_view bytes) { return platform::write_in_place(target, bytes); },
      [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
  };
}

namespace {

SaveError error_of(Kind kind, SysError error = {}) { return SaveError{kind, std::move(error), {}, {}, {}, {}}; }

SysError error_of_code(const std::error_code& ec) { return platform::sys_error(ec); }

bool is_existing_directory(const fs::path& p) {
  auto attrs = platform::file_attributes(p, true);
  return attrs && attrs->kind == platform::FileKind::Directory;
}

// Only plain names: no root, ".", "..".
bool plain_names(const fs::path& relative) {
  if (relative.has_root_path()) return false;
  for (const auto& part : relative)
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

// Folders a save made for a new file; removed again, innermost first, unless
// the save succeeded.
struct MadeDirs {
  std::vector<fs::path> dirs;
  bool keep = false;
  ~MadeDirs() {
    if (keep) return;
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
      std::error_code ec;
      fs::remove(*it, ec);
    }
  }
};

// Stage 3: where the text goes, checked in order. `expected` present means
// the file must exist.
std::expected<fs::path, SaveError> resolve_target(const EditSession& session, const fs::path& canonical_root,
                                                  bool expect_file, MadeDirs& made) {
  const fs::path& path = session.path;
  auto meta = platform::file_attributes(path, false);
  if (!meta && !meta.error().is(ErrorClass::NotFound)) return std::unexpected(error_of(Kind::Other, meta.error()));

  fs::path target;
  if (!meta) {
    if (expect_file) return std::unexpected(error_of(Kind::ChangedOnDisk));
    if (!path.has_parent_path() || !path.has_filename()) return std::unexpected(error_of(Kind::NotRegularFile));
    const fs::path parent = path.parent_path();
    fs::path existing = parent;
    while (!is_existing_directory(existing)) {
      if (!existing.has_parent_path() || existing.parent_path() == existing)
        return std::unexpected(error_of(Kind::NoDirectory));
      existing = existing.parent_path();
    }
    auto existing_canonical = platform::canonical_path(existing);
    if (!existing_canonical) return std::unexpected(error_of(Kind::Other, existing_canonical.error()));
    if (!path_starts_with(canonical_root, *existing_canonical))
      return std::unexpected(error_of(Kind::OutsideWorkspace));
    if (!same_path(existing, parent)) {
      // The file was on disk when it was read: only the file has gone, and
      // its folder is not made again behind the user's back.
      if (session.read_bytes) return std::unexpected(error_of(Kind::NoDirectory));
      const fs::path missing = parent.lexically_relative(existing);
      if (missing.empty() || !plain_names(missing)) return std::unexpected(error_of(Kind::OutsideWorkspace));
      fs::path dir = existing;
      for (const auto& name : missing) {
        dir /= name;
        std::error_code ec;
        if (fs::create_directory(dir, ec)) {
          made.dirs.push_back(dir);
        } else if (ec) {
          SaveError out = error_of(Kind::Other, error_of_code(ec));
          if (out.error.is(ErrorClass::PermissionDenied)) {
            out.kind = Kind::CannotCreate;
            out.folder = dir.parent_path();
          }
          return std::unexpected(std::move(out));
        } else if (!is_existing_directory(dir)) {
          return std::unexpected(error_of(Kind::Other, platform::not_a_directory_error()));
        }
      }
    }
    auto parent_canonical = platform::canonical_path(parent);
    if (!parent_canonical) return std::unexpected(error_of(Kind::Other, parent_canonical.error()));
    if (!path_starts_with(canonical_root, *parent_canonical)) return std::unexpected(error_of(Kind::OutsideWorkspace));
    target = *parent_canonical / path.filename();
  } else {
    auto canonical = platform::canonical_path(path);
    if (!canonical) {
      // Links that lead round in a loop lead nowhere too, but to no missing file.
      if (canonical.error().is(ErrorClass::NotFound) && !platform::is_link_loop(canonical.error()))
        return std::unexpected(error_of(Kind::DanglingLink));
      return std::unexpected(error_of(Kind::Other, canonical.error()));
    }
    if (!path_starts_with(canonical_root, *canonical)) return std::unexpected(error_of(Kind::OutsideWorkspace));
    auto attrs = platform::file_attributes(*canonical, true);
    if (!attrs) return std::unexpected(error_of(Kind::Other, attrs.error()));
    // A folder, a device or a pipe is never replaced by a file.
    if (attrs->kind != platform::FileKind::Regular) return std::unexpected(error_of(Kind::NotRegularFile));
    if (attrs->read_only) return std::unexpected(error_of(Kind::ReadOnly));
    if (auto probe = platform::probe_writable(*canonical); !probe && probe.error().is(ErrorClass::PermissionDenied))
      return std::unexpected(error_of(Kind::ReadOnly));
    target = *canonical;
  }
  if (!target.has_filename()) return std::unexpected(error_of(Kind::NotRegularFile));
  return target;
}

bool retryable(const SysError& e) { return e.is(ErrorClass::PermissionDenied) || e.is(ErrorClass::SharingViolation); }

// Why the file in place is not the old one with new contents.
constexpr std::string_view kNewFile = "so it is a new file without the old one's permissions or attributes";

// "a", "a and b", "a, b and c"
std::string joined_names(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return out;
}

std::string attributes_not_carried_text(const platform::Replacement::AttributesNotCarried& lost) {
  if (lost.names.empty())
    return fmt::format("its extended attributes could not be read ({}), so none were carried over", lost.error.text);
  return fmt::format("its extended attribute{} {} could not be carried over ({})", lost.names.size() == 1 ? "" : "s",
                     joined_names(lost.names), lost.error.text);
}

constexpr std::string_view kCapabilitiesLeft =
    "its capabilities (security.capability) were left behind, as a changed program's always are";

// What writing a file in place took from it.
std::optional<std::string> taken_by_writing_text(const platform::InPlaceWrite& done) {
  std::vector<std::string> taken;
  const bool uid = done.set_id_bits_dropped & 04000, gid = done.set_id_bits_dropped & 02000;
  if (uid && gid) taken.emplace_back("its set-user-id and set-group-id bits");
  else if (uid) taken.emplace_back("its set-user-id bit");
  else if (gid) taken.emplace_back("its set-group-id bit");
  if (done.capabilities_dropped) taken.emplace_back("its capabilities (security.capability)");
  if (taken.empty()) return std::nullopt;
  return fmt::format("the system took {} from it as it was written", joined_names(taken));
}

std::string owner_not_kept_text(const platform::OwnerNotKept& lost, unsigned set_id_bits_dropped) {
  const bool both = lost.user && lost.group;
  std::string out = fmt::format("its {} could not be kept ({}), so it now belongs to {}",
                                both ? "owner and group" : lost.user ? "owner" : "group", lost.error.text,
                                both ? "you and your group" : lost.user ? "you" : "your group");
  const bool uid = set_id_bits_dropped & 04000, gid = set_id_bits_dropped & 02000;
  if (uid || gid)
    out += fmt::format(" and lost its {}", uid && gid ? "set-user-id and set-group-id bits"
                                           : uid      ? "set-user-id bit"
                                                      : "set-group-id bit");
  return out;
}

std::string other_names_text(std::uint64_t other_names) {
  if (other_names == 1) return "it had another name (a hard link), which still holds the old text";
  return fmt::format("it had {} other names (hard links), which still hold the old text", other_names);
}

struct Placed {
  // Why the file in place is not simply the old one with new contents, each
  // a clause of the warning.
  std::vector<std::string> not_as_asked;
  bool moved_aside = false;
  // Written over the file rather than replacing it: why, and what the
  // system took from it as it was written.
  std::optional<std::string> in_place;
  std::optional<std::string> taken_by_writing;
  // A temporary that could not be removed again: the clause that says so.
  std::optional<std::string> temporary_left;
};

// The target cannot be replaced by the temporary, but may be written: the
// caller writes it in place.
SaveError not_replaced(const fs::path& target, SysError error) {
  SaveError out = error_of(Kind::NotReplaced, std::move(error));
  out.folder = target.parent_path();
  return out;
}

// Stage 4: the temporary put in place, the disk compared before each try.
std::expected<Placed, SaveError> place(disk::TempFileGuard& temp, const fs::path& target,
                                       const std::optional<disk::Bytes>& expected, const SaveOps& ops) {
  std::uint32_t retries = 0;
  for (;;) {
    std::optional<SysError> failure;
    auto holds = disk::file_holds_bytes(expected, target);
    if (holds && !*holds) return std::unexpected(error_of(Kind::ChangedOnDisk));
    if (!holds) {
      failure = holds.error();
    } else if (auto meta = platform::file_attributes(target, false); !meta) {
      if (meta.error().is(ErrorClass::NotFound)) {
        auto moved = ops.move(temp, target);
        if (moved) return Placed{};
        if (moved.error().is(ErrorClass::AlreadyExists)) return std::unexpected(error_of(Kind::ChangedOnDisk));
        failure = moved.error();
      } else {
        failure = meta.error();
      }
    } else {
      disk::FileReplaceOutcome outcome = ops.replace(temp, target);
      if (auto* replaced = std::get_if<disk::FileReplaceOutcome::Replaced>(&outcome.result)) {
        Placed placed;
        // A file that is now someone else's is told first.
        if (replaced->owner_not_kept)
          placed.not_as_asked.push_back(owner_not_kept_text(*replaced->owner_not_kept, replaced->set_id_bits_dropped));
        if (replaced->attributes_not_carried)
          placed.not_as_asked.push_back(attributes_not_carried_text(*replaced->attributes_not_carried));
        if (replaced->capabilities_dropped) placed.not_as_asked.emplace_back(kCapabilitiesLeft);
        if (replaced->other_names > 0) placed.not_as_asked.push_back(other_names_text(replaced->other_names));
        return placed;
      }
      if (auto* not_moved = std::get_if<disk::FileReplaceOutcome::NotMoved>(&outcome.result)) {
        auto moved = ops.move(temp, target);
        if (moved)
          return Placed{{fmt::format("Windows could not swap it in place ({}), {}", not_moved->error.text, kNewFile)},
                        not_moved->target_moved_aside};
        SysError both = moved.error();
        both.text = fmt::format("{}; then {}", not_moved->error.text, moved.error().text);
        temp.disarm();  // the temporary holds the new text and is named to the user
        SaveError out = error_of(Kind::MovedAside, std::move(both));
        out.temporary = temp.path();
        return std::unexpected(std::move(out));
      }
      failure = std::get<disk::FileReplaceOutcome::Failed>(outcome.result).error;
    }
    if (failure->is(ErrorClass::TemporaryReplaced)) {
      SaveError out = error_of(Kind::TemporaryReplaced, *failure);
      out.temporary = temp.path();
      return std::unexpected(std::move(out));
    }
    if (retryable(*failure) && retries < kSaveRetries) {
      if (ops.pause) ops.pause(std::chrono::milliseconds(kSaveRetryWaitsMs[retries]));
      ++retries;
      continue;
    }
    // Refused for good: the file itself may still take the text.
    if (retryable(*failure) || failure->is(ErrorClass::CrossDevice)) {
      disk::WriteFailure why = disk::classify_write_failure(target, *failure);
      if (why.kind == disk::WriteFailure::Kind::PermissionDenied)
        return std::unexpected(error_of(Kind::PermissionDenied, why.error));
      if (platform::file_attributes(target, false)) return std::unexpected(not_replaced(target, *failure));
      return std::unexpected(error_of(Kind::HeldOpen, why.error));
    }
    return std::unexpected(error_of(Kind::Other, *failure));
  }
}

// A file the system will not let be replaced, written in place: its text
// first in a copy in drafts, so that a write cut short loses nothing, then
// written and flushed; the copy goes with the save, as after any save.
// `refusal` is the error that brought the save here.
std::expected<Placed, SaveError> write_in_place(EditSession& session, const fs::path& target,
                                                const std::optional<disk::Bytes>& expected, const disk::Bytes& bytes,
                                                const std::optional<fs::path>& drafts, const fs::path& root,
                                                SaveError refusal, const SaveOps& ops) {
  auto kept = keep_before_saving(session, drafts, root, true);
  if (!kept) {
    refusal.kind = Kind::NoCopyForInPlace;
    refusal.cause = std::move(kept.error());
    return std::unexpected(std::move(refusal));
  }
  auto holds = disk::file_holds_bytes(expected, target);
  if (holds && !*holds) return std::unexpected(error_of(Kind::ChangedOnDisk));
  if (!holds) return std::unexpected(error_of(Kind::Other, holds.error()));
  auto written = ops.write_in_place(target, bytes);
  if (written) {
    const std::string folder = platform::path_to_utf8(refusal.folder);
    std::string cause;
    if (refusal.kind == Kind::CannotCreate)
      cause = fmt::format("nolva may not create files in {} ({})", folder, refusal.error.text);
    else if (refusal.kind == Kind::FolderKeepsNames)
      cause = fmt::format("{} lets no file in it be renamed or removed", folder);
    else
      cause = fmt::format("the system would not let it be replaced in {} ({})", folder, refusal.error.text);
    return Placed{{}, false, cause, taken_by_writing_text(*written), {}};
  }
  const platform::InPlaceFailure& failure = written.error();
  if (failure.changed) {
    // The file now holds what this save wrote of the text: nolva's own
    // change, which the next save writes over rather than refuse.
    const disk::DiskBytes now = disk::read_disk_bytes(target);
    if (now.state == disk::DiskBytes::State::Present) {
      session.read_bytes = now.bytes;
      session.disk_change.reset();
    }
    SaveError out = error_of(Kind::PartlyWritten, failure.error);
    out.temporary = *kept;
    return std::unexpected(std::move(out));
  }
  if (failure.error.is(ErrorClass::SharingViolation)) return std::unexpected(error_of(Kind::HeldOpen, failure.error));
  refusal.kind = Kind::NotReplaced;
  refusal.in_place_error = failure.error;
  return std::unexpected(std::move(refusal));
}

// A temporary that replaces a file is the saving user's alone until it
// takes that file's owner and permissions; one for a new file has a new
// file's permissions from the start.
unsigned temp_mode(const fs::path& target) { return platform::file_attributes(target, false) ? 0600 : 0666; }

void refuse_with_snapshot(EditSession& session) {
  session.disk_change = DiskChange{disk::read_disk_bytes(session.disk_path), false, ChangeWarning::ReadBySave};
  session.cannot_edit.reset();
}

}  // namespace

SaveReport save_session(EditSession& session, const fs::path& root, const std::optional<fs::path>& drafts,
                        const SaveOps& ops) {
  using Status = SaveReport::Status;
  const std::string name = edited_name(session.path, root);

  // Stage 1: what the disk is expected to hold.
  session.editor.undo.break_run();
  if (!holds_unsaved(session)) return {};
  std::optional<disk::Bytes> expected = session.read_bytes;
  if (session.disk_change) {
    DiskChange& change = *session.disk_change;
    const bool seen_unknown = change.seen.state == disk::DiskBytes::State::Unknown;
    if (change.warning != ChangeWarning::ReadBySave || (change.armed && seen_unknown)) {
      refuse_with_snapshot(session);
      return {Status::Refused};
    }
    if (!change.armed) return {Status::Refused};
    expected = change.seen.state == disk::DiskBytes::State::Present ? std::optional(change.seen.bytes) : std::nullopt;
  }

  // Stage 2: what to write.
  const disk::Bytes bytes = disk::text_to_bytes(session.line_ending, session.bom, session.editor.buffer.text());
  session.message.reset();
  const fs::path canonical_root = platform::canonical_path(root).value_or(root);

  // Stages 3 and 4.
  MadeDirs made;
  std::optional<Placed> placed;
  std::optional<SaveError> error;
  std::optional<std::string> temporary_left;
  auto target = resolve_target(session, canonical_root, expected.has_value(), made);
  const bool exists = target && platform::file_attributes(*target, false).has_value();
  if (target && (platform::folder_keeps_names(target->parent_path()) ||
                 (session.names_kept_in && same_path(*session.names_kept_in, target->parent_path())))) {
    // A temporary made here could never go again: the file is written in
    // place, and a new file is not made at all.
    error = error_of(Kind::FolderKeepsNames,
                     platform::sys_error(std::make_error_code(std::errc::operation_not_permitted)));
    error->folder = target->parent_path();
  } else if (!target) {
    error = target.error();
  } else {
    // Whatever ends the save, its text is not held by its temporary alone.
    (void)keep_before_saving(session, drafts, root, false);
    if (auto temp = disk::write_held_temp_file(*target, bytes, temp_mode(*target)); !temp) {
      if (temp.error().is(ErrorClass::PermissionDenied)) {
        // The folder takes no new file; an existing one may still be written.
        error = error_of(Kind::CannotCreate, temp.error());
        error->folder = target->parent_path();
      } else {
        error = error_of(Kind::Other, temp.error());
      }
    } else if (auto done = place(*temp, *target, expected, ops); !done) {
      error = done.error();
      if (temp->armed())
        if (auto removed = temp->remove(); !removed) {
          // The folder keeps the names made in it: the temporary is emptied
          // of the text, said, and no later save of this file makes another.
          const bool emptied = platform::write_in_place(temp->path(), {}).has_value();
          temporary_left = fmt::format("its temporary {} could not be removed ({}) and is left there{}",
                                       platform::path_to_utf8(temp->path()), removed.error().text,
                                       emptied ? " empty" : "");
          session.names_kept_in = target->parent_path();
        }
    } else {
      temp->disarm();
      placed = *done;
    }
  }
  const bool in_place_road =
      error && (error->kind == Kind::NotReplaced || error->kind == Kind::CannotCreate ||
                error->kind == Kind::FolderKeepsNames);
  if (in_place_road && exists) {
    if (auto done = write_in_place(session, *target, expected, bytes, drafts, root, *error, ops); !done) {
      error = done.error();
    } else {
      error.reset();
      placed = *done;
    }
  }
  if (placed) placed->temporary_left = temporary_left;

  // Stage 5: a failure keeps the text and says why.
  if (error) {
    if (error->kind == Kind::ChangedOnDisk) {
      refuse_with_snapshot(session);
      return {Status::Refused};
    }
    std::string text = error->describe(name);
    if (temporary_left) text += fmt::format(" Also, {}.", *temporary_left);
    session.message = EditMessage{EditMessage::Kind::SaveFailed, std::move(text)};
    return {Status::Failed};
  }
  made.keep = true;

  // Stage 6: the bytes are in place.
  SaveReport report{Status::Saved};
  report.created = !session.read_bytes.has_value();
  report.last_save = LastSave{session.path, *target, bytes};
  session.editor.undo.mark_saved();
  session.read_bytes = bytes;
  session.disk_path = *target;
  session.disk_change.reset();
  session.base = disk::base_identity_of(bytes);
  session.unsaved_since.reset();
  if (!session.recovery_problem) {
    // Only the copy this window wrote or took up goes; another window's stays.
    if (!drafts)
      drop_recovery_copy_claim(session);
    else if (auto failed = remove_own_recovery_copy(session, *drafts))
      report.removal_failure = std::move(failed);
  } else if (auto kept = std::exchange(session.kept_copy, std::nullopt)) {
    // The copy under this window's own name is out of date all the same.
    (void)platform::remove_file(*kept);
  }
  if (placed->in_place) {
    report.in_place = true;
    std::string why = *placed->in_place;
    for (const auto& clause : {placed->taken_by_writing, placed->temporary_left})
      if (clause) why += "; " + *clause;
    report.warning = fmt::format("Saved {}, written in place: {}.", name, why);
  } else if (!placed->not_as_asked.empty()) {
    std::string why;
    for (const auto& clause : placed->not_as_asked) why += (why.empty() ? "" : "; ") + clause;
    report.warning = fmt::format(
        "Saved {}, but not as asked: {}{}.", name, why,
        placed->moved_aside ? ", and the old version is still in that directory under a name Windows chose" : "");
  }
  if (session.editing) {
    if (report.warning) session.message = EditMessage{EditMessage::Kind::SavedWithWarning, *report.warning};
    session.recovery_error = report.removal_failure;
  }
  return report;
}

}  // namespace nolva::panes::viewer
