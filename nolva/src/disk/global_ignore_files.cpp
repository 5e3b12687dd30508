/*
 * Lists the config files that decide git's global excludes file, plus that file, and records for
 * each the path key of itself and of every folder above it, and the nearest existing folder for
 * the watcher to watch.
 */
#include "disk/global_ignore_files.hpp"

#include <algorithm>

#include "disk/ignore.hpp"
#include "paths.hpp"
#include "platform/dir.hpp"

namespace nolva::disk {

bool GlobalIgnoreFiles::on_the_way(const std::filesystem::path& path) const { return way_.contains(path_key(path)); }

std::vector<std::filesystem::path> GlobalIgnoreFiles::at_or_below(const std::filesystem::path& path) const {
  std::vector<std::filesystem::path> out;
  for (const auto& f : files)
    if (path_starts_with(path, f)) out.push_back(f);
  return out;
}

GlobalIgnoreFiles find_global_ignore_files(const std::optional<std::filesystem::path>& repo_config) {
  GlobalIgnoreFiles found;
  found.files = user_git_configs();
  if (repo_config) found.files.push_back(*repo_config);
  if (auto excludes = global_excludes_file(repo_config)) found.files.push_back(*excludes);
  for (const auto& file : found.files) {
    found.way_.insert(path_key(file));
    std::filesystem::path there;
    // The root's parent is itself, so the break below ends the climb there. `there` keeps only the
    // first, nearest folder that exists.
    for (auto folder = file.parent_path(); !folder.empty(); folder = folder.parent_path()) {
      found.way_.insert(path_key(folder));
      if (there.empty() && platform::leads_to_folder(folder)) there = folder;
      if (folder == folder.parent_path()) break;
    }
    // Files sharing a folder add it once, compared with same_path.
    if (!there.empty() && std::ranges::none_of(found.folders, [&](const auto& f) { return same_path(f, there); }))
      found.folders.push_back(there);
  }
  return found;
}

}  // namespace nolva::disk
