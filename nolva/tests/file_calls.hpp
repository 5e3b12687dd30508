// Records the file calls made under one folder while it lives, with writes
// optionally cut short, so that tests can check what a save did and in
// which order.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/path_text.hpp"

namespace nolva::scratch {

// One call as a test states it: writes in a row count as one, with the
// number of writes and the bytes they took.
struct FileCallStep {
  platform::FileCall call;
  std::filesystem::path path;
  std::size_t writes = 0;
  std::size_t bytes = 0;
  friend bool operator==(const FileCallStep&, const FileCallStep&) = default;
};

inline const char* file_call_name(platform::FileCall c) {
  using platform::FileCall;
  switch (c) {
    case FileCall::Create: return "create";
    case FileCall::Write: return "write";
    case FileCall::Flush: return "flush";
    case FileCall::Close: return "close";
    case FileCall::Rename: return "rename to";
    case FileCall::FlushFolder: return "flush folder of";
    case FileCall::Name: return "name";
  }
  return "?";
}

inline std::ostream& operator<<(std::ostream& out, const FileCallStep& s) {
  out << file_call_name(s.call) << " " << platform::path_to_utf8(s.path.filename());
  if (s.call == platform::FileCall::Write) out << " (" << s.writes << " writes, " << s.bytes << " bytes)";
  return out;
}

class FileCallRecorder : public platform::FileCallObserver {
 public:
  // Calls outside `folder` (another thread's files) are not recorded.
  explicit FileCallRecorder(std::filesystem::path folder) : folder_(std::move(folder)) {
    platform::set_file_call_observer(this);
  }
  ~FileCallRecorder() { platform::set_file_call_observer(nullptr); }
  FileCallRecorder(const FileCallRecorder&) = delete;
  FileCallRecorder& operator=(const FileCallRecorder&) = delete;

  // Every later write takes at most this many bytes.
  void limit_writes(std::size_t most) { write_limit_ = most; }
  // Every later setting of this extended attribute fails.
  void refuse_attribute(std::string name) {
    std::lock_guard lock(mutex_);
    refused_attributes_.push_back(std::move(name));
  }

  // Every later change of a file's owner or group fails, as it does for a
  // user without the privilege.
  void refuse_owner() { refuses_owner_ = true; }

  // Every later naming of a file made with no name fails by each link with
  // this error number (0 lets it run), as the system's refusals do.
  void refuse_naming_with(int through_proc, int by_descriptor) {
    refused_naming_[0] = through_proc;
    refused_naming_[1] = by_descriptor;
  }

  // The next flush of this kind under the folder (a file's, or a folder's
  // on POSIX) fails with this error number, as a failing disk's does
  // (EIO, ENOSPC; a system error code on Windows); the later ones run.
  void fail_next_flush(platform::FileCall call, int error) {
    std::lock_guard lock(mutex_);
    failing_flush_ = FailingFlush{call, error};
  }

  void made(platform::FileCall call, const std::filesystem::path& p, std::size_t bytes) override {
    if (!inside(p)) return;
    std::lock_guard lock(mutex_);
    if (call == platform::FileCall::Write && !steps_.empty() && steps_.back().call == call && steps_.back().path == p) {
      ++steps_.back().writes;
      steps_.back().bytes += bytes;
      return;
    }
    steps_.push_back(FileCallStep{call, p, call == platform::FileCall::Write ? 1u : 0u, bytes});
  }
  std::size_t write_limit(std::size_t wanted) override { return std::min(wanted, write_limit_); }
  bool takes_attribute(std::string_view name) override {
    std::lock_guard lock(mutex_);
    return std::find(refused_attributes_.begin(), refused_attributes_.end(), name) == refused_attributes_.end();
  }

  bool takes_owner() override { return !refuses_owner_; }
  int refuse_naming(bool by_descriptor) override { return refused_naming_[by_descriptor ? 1 : 0]; }
  int refuse_flush(platform::FileCall call, const std::filesystem::path& p) override {
    if (!inside(p)) return 0;
    std::lock_guard lock(mutex_);
    if (!failing_flush_ || failing_flush_->call != call) return 0;
    return std::exchange(failing_flush_, std::nullopt)->error;
  }

  std::vector<FileCallStep> steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    steps_.clear();
  }

 private:
  bool inside(const std::filesystem::path& p) const {
    auto rel = p.lexically_relative(folder_);
    return !rel.empty() && *rel.begin() != "..";
  }

  std::filesystem::path folder_;
  std::size_t write_limit_ = std::numeric_limits<std::size_t>::max();
  mutable std::mutex mutex_;
  std::vector<FileCallStep> steps_;
  std::vector<std::string> refused_attributes_;
  struct FailingFlush {
    platform::FileCall call;
    int error = 0;
  };
  std::optional<FailingFlush> failing_flush_;
  std::atomic<bool> refuses_owner_{false};
  std::atomic<int> refused_naming_[2] = {0, 0};
};

// A failing disk's errors in the system's numbering, for fail_next_flush:
// an input/output error and a full disk.
inline int io_error_number() { return platform::host_is_windows() ? 1117 : EIO; }
inline int disk_full_number() { return platform::host_is_windows() ? 112 : ENOSPC; }

// The steps of writing `data` to `temp` in writes of at most `most` bytes.
// Where the folder's file system makes files with no name (Linux, most file
// systems), the temporary is made and written under its folder's path and
// named once written.
inline std::vector<FileCallStep> expected_temporary_steps(const std::filesystem::path& temp, std::size_t size,
                                                          std::size_t most) {
  using platform::FileCall;
  const bool unnamed = platform::folder_makes_unnamed_files(temp.parent_path());
  const std::filesystem::path made = unnamed ? temp.parent_path() : temp;
  std::vector<FileCallStep> out{{FileCall::Create, made}};
  if (size > 0) out.push_back({FileCall::Write, made, size / most + (size % most != 0), size});
  if (unnamed) out.push_back({FileCall::Name, temp});
  return out;
}

// The same, then the temporary flushed and closed, and put in place as
// `target`. A `held` temporary (a save's) is closed only once in place,
// where the system lets a file held open be renamed (POSIX).
inline std::vector<FileCallStep> expected_save_steps(const std::filesystem::path& temp,
                                                     const std::filesystem::path& target, std::size_t size,
                                                     std::size_t most = std::numeric_limits<std::size_t>::max(),
                                                     bool held = false) {
  using platform::FileCall;
  const bool close_last = held && !platform::host_is_windows();
  std::vector<FileCallStep> out = expected_temporary_steps(temp, size, most);
  out.push_back({FileCall::Flush, temp});
  if (!close_last) out.push_back({FileCall::Close, temp});
  out.push_back({FileCall::Rename, target});
  out.push_back({FileCall::FlushFolder, target});
  if (close_last) out.push_back({FileCall::Close, temp});
  return out;
}

// The steps of a copy or the pad's file, put in place before its flush
// (disk::place_then_flush): written as above, renamed to `target` and the
// folder flushed, then the file flushed and closed under its new name.
inline std::vector<FileCallStep> expected_placed_first_steps(const std::filesystem::path& temp,
                                                            const std::filesystem::path& target, std::size_t size,
                                                            std::size_t most = std::numeric_limits<std::size_t>::max()) {
  using platform::FileCall;
  std::vector<FileCallStep> out = expected_temporary_steps(temp, size, most);
  out.push_back({FileCall::Rename, target});
  out.push_back({FileCall::FlushFolder, target});
  out.push_back({FileCall::Flush, target});
  out.push_back({FileCall::Close, target});
  return out;
}

}  // namespace nolva::scratch
