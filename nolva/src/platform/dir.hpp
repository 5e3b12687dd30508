// Reading folders: the names and kinds of a folder's entries, links never
// followed, and the few facts about one entry the repository walk needs.
// Walking, filtering and sorting live in disk/.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nolva::platform {

enum class EntryKind : std::uint8_t { File, Directory, Link, Other };

struct DirEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
};

// Reads one folder entry by entry, in the order the file system lists them,
// without "." and "..". A reader that failed to open holds the error number.
class DirReader {
 public:
  explicit DirReader(const std::filesystem::path& dir);
  ~DirReader();
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;

  // 0 when the folder is open, else why it could not be.
  int open_error() const { return open_error_; }
  // The next entry; none at the end or on a read error (then `read_error`).
  std::optional<DirEntry> next();
  int read_error() const { return read_error_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  int open_error_ = 0;
  int read_error_ = 0;
};

// Every entry of a folder, or the error number when it cannot be read.
std::expected<std::vector<DirEntry>, int> read_directory(const std::filesystem::path& dir);

// The kind of the entry itself (a link is a link), or none when it is absent
// or unreadable.
std::optional<EntryKind> entry_kind(const std::filesystem::path& p);
// The kind of what the path leads to, links followed.
std::optional<EntryKind> target_kind(const std::filesystem::path& p);
// Whether the path leads to a folder, links followed.
inline bool leads_to_folder(const std::filesystem::path& p) { return target_kind(p) == EntryKind::Directory; }

// The last write time of the entry itself, in nanoseconds since 1970.
std::optional<std::int64_t> modified_time_nanos(const std::filesystem::path& p);

// At most the first `max_bytes` of a regular file (read_regular_file), or
// the error number.
std::expected<std::string, int> read_file_start(const std::filesystem::path& p, std::size_t max_bytes);

}  // namespace nolva::platform
