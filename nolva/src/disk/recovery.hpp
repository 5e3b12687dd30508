// Recovery copies: the editor's unsaved text kept in the drafts folder of the
// profile, outside every workspace, one owner-only file per edited file.
// This owns where a copy lives, its format and writing, reading and removing
// it; when to do which is the edit session's.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/files.hpp"
#include "sync/clock.hpp"

namespace nolva::disk {

// The file version a text was typed on: its length and 64-bit FNV-1a hash.
struct BaseIdentity {
  std::uint64_t length = 0;
  std::uint64_t hash = 0;
  friend bool operator==(const BaseIdentity&, const BaseIdentity&) = default;
};

BaseIdentity base_identity_of(std::string_view bytes);

// Who wrote a copy: a nolva's process id, and when that process started,
// which tells it from a later process given the same id, both as seen in
// its PID namespace. Kept at the end of the copy's path line, where a reader
// that does not know it still reads the copy.
struct CopyWriter {
  std::uint32_t pid = 0;
  std::optional<std::uint64_t> started;  // none when the system would not say
  // None when the system would not say, and in a copy written before it was
  // kept.
  std::optional<platform::PidNamespace> pid_namespace;
  friend bool operator==(const CopyWriter&, const CopyWriter&) = default;
};

// This process as the writer of its copies.
CopyWriter this_writer();

// Whether a copy's writer is this window, another nolva that still runs, or
// gone. A copy without a writer (an older nolva's) counts as gone; a writer
// whose start cannot be compared, and whose id is in use, as running; so
// does one of another PID namespace, whose id names no process here.
enum class WriterState : std::uint8_t { This, Running, Gone };
WriterState writer_state(const std::optional<CopyWriter>& writer, const CopyWriter& self);

struct RecoveryCopy {
  std::optional<BaseIdentity> base;
  std::optional<std::chrono::sys_seconds> saved;
  std::string text;
  std::optional<CopyWriter> writer;  // none in a copy an older nolva wrote
  friend bool operator==(const RecoveryCopy&, const RecoveryCopy&) = default;
};

// What a window knows of the copy it wrote or took up: its writer and the
// identity of its text. A copy on disk that differs is someone else's, never
// written over or removed.
struct CopyClaim {
  std::optional<CopyWriter> writer;
  BaseIdentity text;
  friend bool operator==(const CopyClaim&, const CopyClaim&) = default;
};

CopyClaim claim_of(const RecoveryCopy& copy);

struct RecoveryRead {
  struct NoCopy {
    friend bool operator==(const NoCopy&, const NoCopy&) = default;
  };
  struct Unreadable {
    std::string message;
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  // The drafts folder cannot be looked into, so whether a copy is there is
  // not known, and none can be kept: the "could not keep" sentence.
  struct FolderUnusable {
    std::string message;
    friend bool operator==(const FolderUnusable&, const FolderUnusable&) = default;
  };
  using Result = std::variant<NoCopy, Unreadable, RecoveryCopy, FolderUnusable>;
  Result result;
};

// The profile's drafts folder; none without a profile folder. Nothing is
// created.
std::optional<std::filesystem::path> drafts_dir();

// drafts / "{workspace key of the edited path}.txt"
std::filesystem::path recovery_copy_path(const std::filesystem::path& drafts, const std::filesystem::path& edited);

// What went wrong in writing a copy: the sentence for the user, and whether
// the copy is in place all the same, its flush having failed. A copy in
// place is its writer's own, whatever its flush reported.
struct CopyProblem {
  std::string text;
  bool placed = false;
  friend bool operator==(const CopyProblem&, const CopyProblem&) = default;
};

// None when the copy was written and flushed, else what went wrong. The
// drafts folder is made owner-only, the copy 0600.
std::optional<CopyProblem> write_recovery_copy(const std::filesystem::path& drafts, const std::filesystem::path& root,
                                               const std::filesystem::path& edited, std::string_view text,
                                               const std::optional<BaseIdentity>& base,
                                               const sync::Clock& clock = sync::SteadyClock::instance(),
                                               const CopyWriter& writer = this_writer());

// The same when no copy is there: the copy's name is taken only while free,
// so of two windows writing at once exactly one holds it. True when written
// and flushed, false when a copy had the name first (it is left as it is),
// else what went wrong.
std::expected<bool, CopyProblem> take_recovery_copy(const std::filesystem::path& drafts,
                                                    const std::filesystem::path& root,
                                                    const std::filesystem::path& edited, std::string_view text,
                                                    const std::optional<BaseIdentity>& base,
                                                    const sync::Clock& clock = sync::SteadyClock::instance(),
                                                    const CopyWriter& writer = this_writer());

// The same copy under a name no earlier copy has, for text that is not
// offered back and so must never replace what an earlier run kept:
// "{stem}.txt", else "{stem}-1.txt", ... up to 64 names, each taken only
// while free, so a copy made meanwhile under the name stays whole. The new
// copy's path (also when its flush failed: it is there), or the sentence
// for the user.
std::expected<std::filesystem::path, std::string> write_new_recovery_copy(
    const std::filesystem::path& drafts, const std::filesystem::path& root, const std::filesystem::path& edited,
    std::string_view stem, std::string_view text, const std::optional<BaseIdentity>& base = std::nullopt,
    const sync::Clock& clock = sync::SteadyClock::instance());

// The same for text about to be written over its file in place, kept only
// until that write is done: made even where the drafts folder lies in the
// workspace, as the copy goes again with the write, and a write cut short
// must leave the whole text somewhere. The system's error when it was not
// put in place.
std::expected<std::filesystem::path, platform::SysError> write_transient_copy(
    const std::filesystem::path& drafts, const std::filesystem::path& edited, std::string_view stem,
    std::string_view text, const std::optional<BaseIdentity>& base,
    const sync::Clock& clock = sync::SteadyClock::instance());

// The stem of such a copy of `edited`: "{workspace key}-{UTC time,
// 20261215-093000}", or "{workspace key}-kept" without a time, so that it
// never takes the name the file's own recovery copy is offered under.
std::string kept_copy_stem(const std::filesystem::path& edited, const sync::Clock& clock);

RecoveryRead read_recovery_copy(const std::filesystem::path& drafts, const std::filesystem::path& edited);

// What runs that are gone left in drafts: the temporaries of copies
// (temp_file_name's names, the user's own files, their writer gone by its
// process id and start). One holding a whole copy whose file is missing is
// put in place as that file. Beside the file's recovery copy with other
// text, the newer of the two is the recovery copy, so opening the file
// offers its text, and the other is kept as "{key}-{UTC time it was
// written}.txt" (else "-1", ...; copies_kept_aside names it); one beside a
// kept copy with other text takes a free name of that copy's. The rest are
// removed, as one with the text beside it is, but for a whole copy whose
// name was cut too short to tell its file. Nothing beside a copy that
// cannot be read, or that a running window keeps, is touched. Done once a
// folder in a run; the second call does nothing.
void sweep_drafts(const std::filesystem::path& drafts, const CopyWriter& self = this_writer());

// The copies this run's sweep of `drafts` kept under names of their own
// beside `edited`'s copies, and which are still there: other text of the
// file that a gone run left.
std::vector<std::filesystem::path> copies_kept_aside(const std::filesystem::path& drafts,
                                                     const std::filesystem::path& edited);

// The writer named by the copy's first lines, read without the text; none
// when there is no copy, it cannot be read or it names no writer.
std::optional<CopyWriter> recovery_copy_writer(const std::filesystem::path& drafts,
                                               const std::filesystem::path& edited);

// The copy's bytes taken apart; none when any check fails.
std::optional<RecoveryCopy> parse_recovery_copy(std::string_view bytes);

// None when the copy is gone, also when there was none.
std::optional<std::string> remove_recovery_copy(const std::filesystem::path& drafts,
                                                const std::filesystem::path& edited);

// "{length}:{16 hex digits}"
std::optional<BaseIdentity> parse_base(std::string_view text);

// The next line of `rest` without its LF when there is an LF and the line is
// UTF-8; `rest` then moves past the LF.
std::optional<std::string_view> next_line(std::string_view& rest);

}  // namespace nolva::disk
