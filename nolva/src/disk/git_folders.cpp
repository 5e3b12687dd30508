// Finding a checkout's git folders the way git does, from `.git` upward.
#include "disk/git_folders.hpp"

#include <string>
#include <string_view>

#include "platform/dir.hpp"
#include "platform/files.hpp"
#include "platform/path_text.hpp"

namespace nolva::disk {

namespace {

// The files that point at git folders are one short line.
constexpr std::size_t kPointerFileLimit = 4096;

std::optional<std::string> first_line(const std::filesystem::path& file) {
  auto text = platform::read_file_prefix(file, kPointerFileLimit);
  if (!text) return std::nullopt;
  std::string_view line = *text;
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

// A path a pointer file names, relative to the folder holding that file.
std::filesystem::path resolve(const std::filesystem::path& base, std::string_view named) {
  std::filesystem::path p = platform::path_from_utf8(named);
  return (p.is_absolute() ? p : base / p).lexically_normal();
}

std::filesystem::path without_trailing_separator(std::filesystem::path p) {
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// The git folder a `.git` entry leads to: itself when a folder, else the
// folder its "gitdir: " line names.
std::optional<std::filesystem::path> git_folder_of(const std::filesystem::path& dot_git) {
  auto kind = platform::target_kind(dot_git);
  if (!kind) return std::nullopt;
  if (*kind == platform::EntryKind::Directory) return dot_git;
  if (*kind != platform::EntryKind::File) return std::nullopt;
  auto line = first_line(dot_git);
  constexpr std::string_view kPrefix = "gitdir: ";
  if (!line || !line->starts_with(kPrefix)) return std::nullopt;
  auto folder = without_trailing_separator(resolve(dot_git.parent_path(), std::string_view(*line).substr(kPrefix.size())));
  if (!platform::leads_to_folder(folder)) return std::nullopt;
  return folder;
}

}  // namespace

std::optional<GitFolders> find_git_folders(const std::filesystem::path& start_in) {
  std::error_code ec;
  auto start = std::filesystem::absolute(start_in, ec);
  if (ec) start = start_in;
  start = without_trailing_separator(start.lexically_normal());
  for (auto folder = start;; folder = folder.parent_path()) {
    if (auto own = git_folder_of(folder / ".git")) {
      GitFolders found{{*own}, folder == start, folder};
      // A linked worktree's folder names the common one, which holds the
      // branches and the main checkout's records.
      if (auto common = first_line(*own / "commondir")) {
        auto shared = without_trailing_separator(resolve(*own, *common));
        if (platform::leads_to_folder(shared) && shared != *own) found.folders.push_back(std::move(shared));
      }
      return found;
    }
    if (folder.empty() || folder == folder.parent_path()) return std::nullopt;
  }
}

}  // namespace nolva::disk
