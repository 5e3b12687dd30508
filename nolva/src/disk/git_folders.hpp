// Where a checkout's git records live, found without running git: the `.git`
// folder of the checkout or of a folder above it, or for a linked worktree
// (a `.git` file naming its folder) that folder and the common one it shares
// with the main checkout. The watcher watches them, so that a commit, a
// `git add` or a new branch made anywhere reaches the git view at once.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace nolva::disk {

struct GitFolders {
  // The checkout's own git folder, then the common one when it differs.
  std::vector<std::filesystem::path> folders;
  // The `.git` was found in the start folder itself, which is then the top of
  // its work tree; otherwise in a folder above it.
  bool at_start = false;
  // The folder holding that `.git`: the top of the work tree.
  std::filesystem::path top;
};

// None when neither `start` nor a folder above it holds a `.git` that leads
// to a git folder.
std::optional<GitFolders> find_git_folders(const std::filesystem::path& start);

}  // namespace nolva::disk
