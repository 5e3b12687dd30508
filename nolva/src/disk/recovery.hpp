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

#include "sync/clock.hpp"

namespace nolva::disk {

// The file version a text was typed on: its length and 64-bit FNV-1a hash.
struct BaseIdentity {
  std::uint64_t length = 0;
  std::uint64_t hash = 0;
  friend bool operator==(const BaseIdentity&, const BaseIdentity&) = default;
};

BaseIdentity base_identity_of(std::string_view bytes);

struct RecoveryCopy {
  std::optional<BaseIdentity> base;
  std::optional<std::chrono::sys_seconds> saved;
  std::string text;
  friend bool operator==(const RecoveryCopy&, const RecoveryCopy&) = default;
};

struct RecoveryRead {
  struct NoCopy {
    friend bool operator==(const NoCopy&, const NoCopy&) = default;
  };
  struct Unreadable {
    std::string message;
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  using Result = std::variant<NoCopy, Unreadable, RecoveryCopy>;
  Result result;
};

// The profile's drafts folder; none without a profile folder. Nothing is
// created.
std::optional<std::filesystem::path> drafts_dir();

// drafts / "{workspace key of the edited path}.txt"
std::filesystem::path recovery_copy_path(const std::filesystem::path& drafts, const std::filesystem::path& edited);

// None when the copy was written, else the sentence for the user. The drafts
// folder is made owner-only, the copy 0600.
std::optional<std::string> write_recovery_copy(const std::filesystem::path& drafts, const std::filesystem::path& root,
                                               const std::filesystem::path& edited, std::string_view text,
                                               const std::optional<BaseIdentity>& base,
                                               const sync::Clock& clock = sync::SteadyClock::instance());

// The same copy under a name no earlier copy has, for text that is not
// offered back and so must never replace what an earlier run kept:
// "{stem}.txt", else "{stem}-1.txt", ... up to 64 names, each taken only
// while free, so a copy made meanwhile under the name stays whole. The new
// copy's path, or the sentence for the user.
std::expected<std::filesystem::path, std::string> write_new_recovery_copy(
    const std::filesystem::path& drafts, const std::filesystem::path& root, const std::filesystem::path& edited,
    std::string_view stem, std::string_view text, const sync::Clock& clock = sync::SteadyClock::instance());

RecoveryRead read_recovery_copy(const std::filesystem::path& drafts, const std::filesystem::path& edited);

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
