// The view's index copy: looked up once per work tree, copied byte for byte
// with the index's modified time, written by the readings' git alone.
#include "panes/git/index_copy.hpp"

#include <string_view>
#include <system_error>

#include "agents.hpp"
#include "panes/git/index_submodules.hpp"
#include "panes/git/parse.hpp"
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

GitEnv index_env(const std::filesystem::path& copy, bool writes) {
  return {{"GIT_INDEX_FILE", platform::path_to_utf8(copy)}, {"GIT_OPTIONAL_LOCKS", writes ? "1" : "0"}};
}

std::vector<std::string> copy_settings(const ReadIndex& index) {
  std::vector<std::string> settings{"-c", "core.splitIndex=false", "-c", "core.preloadIndex=false"};
  // Otherwise the user's own setting, as `git status` has it.
  if (index.ctime_trusted) settings.insert(settings.end(), {"-c", "core.untrackedCache=true"});
  return settings;
}

std::vector<std::string> copy_refresh_command(const ReadIndex& index) {
  auto args = copy_settings(index);
  // Quiet: a file that needs more than its stat data is the status's to
  // list, not a failure.
  args.insert(args.end(), {"update-index", "-q", "--ignore-submodules", "--refresh"});
  return args;
}

namespace {

// git's reading of a boolean setting: a name alone is true, and an empty
// value false.
bool setting_true(std::optional<std::string_view> value) {
  if (!value) return true;
  for (std::string_view no : {"false", "no", "off", "0", ""})
    if (ascii_iequal(*value, no)) return false;
  return true;
}

}  // namespace

bool ctime_trusted(std::string_view config_list) {
  bool trusted = true, minimal = false;  // the last of each setting counts
  while (!config_list.empty()) {
    const auto end = config_list.find('\0');
    std::string_view entry = config_list.substr(0, end);
    config_list.remove_prefix(end == std::string_view::npos ? config_list.size() : end + 1);
    const auto newline = entry.find('\n');
    const std::string_view key = entry.substr(0, newline);
    std::optional<std::string_view> value;
    if (newline != std::string_view::npos) value = entry.substr(newline + 1);
    if (key == "core.trustctime") trusted = setting_true(value);
    if (key == "core.checkstat") minimal = value && ascii_iequal(*value, "minimal");
  }
  return trusted && !minimal;
}

std::optional<ReadIndex> IndexCopy::prepare(const std::filesystem::path& dir, const GitRunner& run) {
  if (!folder_) return std::nullopt;
  if (!index_) {
    // Where git keeps the index of this work tree: a linked worktree's is
    // its own, and GIT_INDEX_FILE in our environment names another.
    auto out = run({"rev-parse", "--git-path", "index", "--show-object-format"}, dir, {});
    auto named = out ? first_line_path(*out) : std::nullopt;
    if (!named) return std::nullopt;
    index_ = named->is_absolute() ? *named : dir / *named;
    const auto format_at = out->find('\n');
    std::string_view format = format_at == std::string::npos ? std::string_view() : std::string_view(*out).substr(format_at + 1);
    format = trim_ascii(format.substr(0, format.find('\n')));
    name_bytes_ = object_name_bytes(format);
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
    // Told anew with each copy, so that a submodule added or a setting
    // changed is followed once the index changes.
    submodules_ = !name_bytes_ || index_has_submodules(index->bytes, *name_bytes_).value_or(true);
    auto config = run({"config", "-z", "--list"}, dir, {});
    ctime_trusted_ = config && ctime_trusted(*config);
  }
  const auto copy = copy_path();
  // A git ended with the program leaves its lock, and git would write the
  // copy no more; only we write here.
  (void)platform::remove_file(std::filesystem::path(copy) += ".lock");
  return ReadIndex{copy, submodules_, ctime_trusted_};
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
