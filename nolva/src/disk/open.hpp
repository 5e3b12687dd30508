// Reading files from disk: the strict opening for the editor (a save must be
// able to give back exactly the bytes read), the lenient reading for the page
// and grep, and the byte comparisons a save makes. Writing is atomic_save's.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace nolva::disk {

// A file's bytes exactly as on disk.
using Bytes = std::string;

// The largest file the editor opens and the page shows whole.
inline constexpr std::size_t kEditLimit = 524'288;
// The bytes the binary test looks at.
inline constexpr std::size_t kBinaryWindow = 8192;

enum class LineEnding : std::uint8_t { Lf = 0, Crlf = 1 };

struct OpenedText {
  std::filesystem::path path;        // canonical, links followed
  std::filesystem::path given_path;  // as the caller passed it
  std::string text;                  // no byte-order mark, LF breaks
  Bytes bytes;                       // as read
  LineEnding line_ending = LineEnding::Lf;
  bool bom = false;
};

struct OpenError {
  enum class Kind : std::uint8_t {
    NotFound,
    PermissionDenied,
    NotRegularFile,
    OutsideWorkspace,
    TooLarge,
    Binary,
    InvalidUtf8,
    MixedLineEndings,
    HeldOpen,
    Unreadable,
  };
  Kind kind = Kind::NotFound;
  std::uint64_t value = 0;  // size of TooLarge, line of InvalidUtf8 and MixedLineEndings
  std::string text;         // the reason of Unreadable

  std::string describe() const;
  friend bool operator==(const OpenError&, const OpenError&) = default;
};

struct DisplayText {
  std::string text;  // LF breaks only
  std::uint64_t size = 0;
  bool truncated = false;
};

struct DisplayError {
  enum class Kind : std::uint8_t { NotFound, PermissionDenied, NotRegularFile, Binary, Other };
  Kind kind = Kind::NotFound;
  std::uint64_t size = 0;  // of Binary
  std::string text;        // of Other

  std::string describe() const;
  friend bool operator==(const DisplayError&, const DisplayError&) = default;
};

// The file on disk as a save compares it.
struct DiskBytes {
  enum class State : std::uint8_t { Unknown, Absent, Present };
  State state = State::Unknown;
  Bytes bytes;  // of Present

  friend bool operator==(const DiskBytes&, const DiskBytes&) = default;
};

// "1000 B", "600.3 KB", "2.0 MB"; nothing beyond GB.
std::string size_text(std::uint64_t bytes);
// "524,290 bytes": an exact size, where `size_text` would round two apart
// sizes to one figure.
std::string bytes_text(std::uint64_t bytes);

// A file's bytes as the editor takes them: the text without the byte-order
// mark and with LF breaks, and what gives the bytes back (`text_to_bytes`).
struct EditText {
  std::string text;
  LineEnding line_ending = LineEnding::Lf;
  bool bom = false;
};
// The content rules of `open_for_edit`: size, binary, UTF-8, line endings.
// `size_on_disk` is what the file system reported, for the size refusal.
std::expected<EditText, OpenError> edit_text_of(std::string_view bytes, std::uint64_t size_on_disk = 0);

std::expected<OpenedText, OpenError> open_for_edit(const std::filesystem::path& path,
                                                   const std::filesystem::path& root);
OpenError open_error_from_io(const platform::SysError& error);

// Waits between tries of a read that met a file held open.
using Pause = std::function<void(std::chrono::milliseconds)>;
// At most kEditLimit + 1 bytes, so that a file at the limit is told from one
// past it; a file held open is tried again after 15, 30, 60 and 120 ms.
std::expected<Bytes, platform::SysError> read_capped(const std::filesystem::path& path);
using ReadPrefix = std::function<std::expected<Bytes, platform::SysError>(const std::filesystem::path&, std::size_t)>;
std::expected<Bytes, platform::SysError> read_capped(const std::filesystem::path& path, const ReadPrefix& read,
                                                     const Pause& pause);

std::expected<DisplayText, DisplayError> read_for_display(const std::filesystem::path& path);

// What read_for_display reads before decoding: the same refusals, the kept
// bytes (cut at a line break past the limit) at the start of `buffer`, whose
// storage is reused. `text_for_display` of those bytes is the text it gives.
struct DisplayBytes {
  std::size_t kept = 0;
  std::uint64_t size = 0;
  bool truncated = false;
};
std::expected<DisplayBytes, DisplayError> read_display_bytes(const std::filesystem::path& path, std::string& buffer);
// Decoded with replacement characters; every CR LF and every lone CR is LF.
std::string text_for_display(std::string_view bytes);
// The line breaks of that text in the bytes themselves: every CR LF and every
// lone CR becomes LF (a line break is never part of a UTF-8 sequence).
std::string lf_breaks(std::string_view bytes);
DisplayError display_error_from_io(const platform::SysError& error);

// The bytes a save writes for a text with LF breaks.
Bytes text_to_bytes(LineEnding line_ending, bool bom, std::string_view text);

// Whether the file holds exactly `expected`; with none expected, whether it
// is absent. Reads at most one byte more than expected.
std::expected<bool, platform::SysError> file_holds_bytes(const std::optional<Bytes>& expected,
                                                         const std::filesystem::path& path);

DiskBytes read_disk_bytes(const std::filesystem::path& path);

// Every CR LF becomes LF; a lone CR stays.
std::string crlf_to_lf(std::string_view text);

}  // namespace nolva::disk
