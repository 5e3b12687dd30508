// The view's index copy: looked up once per work tree, copied byte for byte
// with the index's modified time, written by the readings' git alone.
#include "panes/git/index_copy.hpp"

#include <charconv>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "agents.hpp"
#include "panes/git/index_submodules.hpp"
#include "panes/git/parse.hpp"
#include "platform/dir.hpp"
#include "platform/env.hpp"
#include "platform/path_text.hpp"

namespace nolva::panes::git {

namespace {

constexpr std::string_view kFolderStart = "nolva-git-";
// What the view and its git leave in the folder: the copy and git's lock.
constexpr std::string_view kLeftNames[] = {"index", "index.lock"};

// The process a folder's name gives, and when it started.
std::optional<std::pair<std::uint32_t, std::uint64_t>> folder_owner(std::string_view name) {
  if (!name.starts_with(kFolderStart)) return std::nullopt;
  name.remove_prefix(kFolderStart.size());
  std::uint32_t pid = 0;
  std::uint64_t start = 0;
  auto [after_pid, pid_error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (pid_error != std::errc() || after_pid == name.data() + name.size() || *after_pid != '-') return std::nullopt;
  const char* end = name.data() + name.size();
  auto [after_start, start_error] = std::from_chars(after_pid + 1, end, start);
  if (start_error != std::errc() || after_start == end || *after_start != '-') return std::nullopt;
  return std::pair{pid, start};
}

// Whether the process that made a folder may still run: the id taken, and
// by a process of the same start (or one whose start is not told).
bool owner_may_run(std::uint32_t pid, std::uint64_t start) {
  if (!platform::process_exists(pid)) return false;
  const auto now = platform::process_start_time(pid);
  return !now || *now == start;
}

}  // namespace

std::string index_folder_prefix(std::uint32_t pid, std::uint64_t start) {
  return fmt::format("{}{}-{}-", kFolderStart, pid, start);
}

std::shared_ptr<const IndexCopyFolder> IndexCopyFolder::create() {
  auto folder = std::make_shared<IndexCopyFolder>();
  const std::uint32_t self = platform::current_process_id();
  auto held = platform::HeldFolder::create(index_folder_prefix(self, platform::process_start_time(self).value_or(0)));
  if (!held) {
    folder->failure_ = fmt::format("its folder could not be made in `{}`: {}", platform::path_to_utf8(platform::temp_dir()),
                                   held.error().describe());
    return folder;
  }
  folder->held_ = std::move(*held);
  folder->name_noted_ = platform::NotedTemporary(folder->held_.name());
  folder->lock_noted_ = platform::NotedTemporary(folder->held_.reach() / "index.lock");
  folder->path_ = folder->held_.reach();
  return folder;
}

IndexCopyFolder::~IndexCopyFolder() {
  // Through the hold; the name only while it leads to the folder made.
  held_.remove(kLeftNames);
  name_noted_.forget();
  lock_noted_.forget();
}

bool IndexCopyFolder::intact() const {
  if (held_.at_its_name()) return true;
  name_noted_.forget();
  return false;
}

void remove_left_index_folders() {
  auto entries = platform::read_directory(platform::temp_dir());
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (entry.kind != platform::EntryKind::Directory) continue;
    const auto owner = folder_owner(entry.name);
    if (!owner || owner_may_run(owner->first, owner->second)) continue;
    (void)platform::remove_left_folder(platform::temp_dir() / platform::path_from_utf8(entry.name), kLeftNames);
  }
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

IndexCopy::IndexCopy(std::shared_ptr<const IndexCopyFolder> folder) : folder_(std::move(folder)) {
  if (folder_ && folder_->failure()) give_up(*folder_->failure());
}

std::optional<ReadIndex> IndexCopy::prepare(const std::filesystem::path& dir, const GitRunner& run) {
  if (!folder_ || !folder_->path()) return std::nullopt;
  // Checked before each use besides: what is at the folder's name is not
  // written, and not read through as the copy.
  if (!folder_->intact()) {
    give_up("its folder was moved or replaced");
    return std::nullopt;
  }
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
    noted_ = platform::NotedTemporary::before_naming(copy);
    auto held = platform::create_held_file(copy, index->bytes, 0600, &noted_);
    if (!held) {
      give_up(held.error().describe());
      return std::nullopt;
    }
    // As old as the index: git takes a file changed in the same tick as the
    // index was written for possibly changed, and a newer copy would hide it.
    // Not flushed: a copy lost in a crash is made again.
    const auto dated = platform::set_modified_time(*held, index->identity.modified_ns);
    held->close();
    if (!dated) {
      give_up(dated.error().describe());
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

void IndexCopy::give_up(std::string_view why) {
  drop();
  folder_.reset();
  notice_ = fmt::format("the git view reads the index in place: its copy failed ({})", why);
}

void IndexCopy::drop() noexcept {
  copied_.reset();
  if (folder_ && folder_->path()) (void)platform::remove_file(copy_path());
  noted_.forget();
}

}  // namespace nolva::panes::git
