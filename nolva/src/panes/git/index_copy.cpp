// The view's index copy: looked up once per work tree, copied byte for byte
// with the index's modified time, written by the readings' git alone.
#include "panes/git/index_copy.hpp"

#include <string_view>
#include <system_error>

#include "platform/path_text.hpp"

namespace nolva::panes::git {

IndexCopyFolder IndexCopyFolder::create() {
  IndexCopyFolder folder;
  if (auto made = platform::create_private_temp_dir("nolva-git-")) {
    folder.noted_ = platform::NotedTemporary(*made);
    folder.path_ = std::move(*made);
  }
  return folder;
}

IndexCopyFolder& IndexCopyFolder::operator=(IndexCopyFolder&& o) noexcept {
  if (this != &o) {
    remove();
    path_ = std::move(o.path_);
    noted_ = std::move(o.noted_);
    o.path_.reset();
  }
  return *this;
}

void IndexCopyFolder::remove() noexcept {
  if (!path_) return;
  std::error_code ignored;
  std::filesystem::remove_all(*path_, ignored);
  path_.reset();
  noted_.forget();
}

GitEnv index_env(const std::filesystem::path& copy) {
  return {{"GIT_INDEX_FILE", platform::path_to_utf8(copy)}, {"GIT_OPTIONAL_LOCKS", "1"}};
}

std::vector<std::string> copy_status_settings() {
  return {"-c", "core.splitIndex=false", "-c", "core.untrackedCache=true", "-c", "core.preloadIndex=false"};
}

std::optional<ReadIndex> IndexCopy::prepare(const std::filesystem::path& dir, const GitRunner& run) {
  if (!folder_) return std::nullopt;
  if (!index_) {
    // Where git keeps the index of this work tree: a linked worktree's is
    // its own, and GIT_INDEX_FILE in our environment names another.
    auto out = run({"rev-parse", "--git-path", "index"}, dir, {});
    auto named = out ? first_line_path(*out) : std::nullopt;
    if (!named) return std::nullopt;
    index_ = named->is_absolute() ? *named : dir / *named;
  }
  const auto now = platform::regular_file_identity(*index_);
  // No index yet: nothing staged, nothing to refresh.
  if (!now) {
    drop();
    return std::nullopt;
  }
  if (now != copied_) {
    drop();
    auto index = platform::read_regular_file(*index_, kIndexCopyLimit, platform::OverLimit::Refuse);
    if (!index) return std::nullopt;
    const auto copy = copy_path();
    noted_ = platform::NotedTemporary(copy);
    auto held = platform::create_held_file(copy, index->bytes, 0600);
    if (!held) {
      drop();
      return std::nullopt;
    }
    // As old as the index: git takes a file changed in the same tick as the
    // index was written for possibly changed, and a newer copy would hide it.
    // Not flushed: a copy lost in a crash is made again.
    const bool dated = platform::set_modified_time(*held, index->identity.modified_ns).has_value();
    held->close();
    if (!dated) {
      drop();
      return std::nullopt;
    }
    copied_ = index->identity;
  }
  const auto copy = copy_path();
  // A git ended with the program leaves its lock, and git would write the
  // copy no more; only we write here.
  (void)platform::remove_file(std::filesystem::path(copy) += ".lock");
  return ReadIndex{copy};
}

void IndexCopy::forget() {
  index_.reset();
  drop();
}

void IndexCopy::drop() noexcept {
  copied_.reset();
  if (folder_) (void)platform::remove_file(copy_path());
  noted_.forget();
}

}  // namespace nolva::panes::git
