// The git worker thread and what it says with the pane: requests tagged with
// the pane's generation, replies carrying a reading or a failure, and the
// state the pane shows. The pane's own logic is panes/git.hpp.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "panes/git/run.hpp"
#include "panes/git/snapshot.hpp"
#include "sync/channel.hpp"

namespace nolva::panes::git {

struct GitRequest {
  std::filesystem::path path;
  std::uint64_t generation = 0;
};

struct GitReply {
  std::expected<std::unique_ptr<GitSnapshot>, GitError> result;
  std::uint64_t generation = 0;
};

// What the pane shows: no reading yet, the latest reading, or why there is
// none.
struct GitState {
  enum class Kind : std::uint8_t { Loading, Ready, NotARepository, NotFound, Failed };
  Kind kind = Kind::Loading;
  std::unique_ptr<GitSnapshot> snapshot;  // Ready only
  std::string message;                    // Failed only

  static GitState loading() { return {}; }
  static GitState failed(std::string message) { return {Kind::Failed, nullptr, std::move(message)}; }
  static GitState from_reply(std::expected<std::unique_ptr<GitSnapshot>, GitError> result);

  friend bool operator==(const GitState& a, const GitState& b);
};

// The worker's body: serves requests one at a time, in order, until the
// request channel closes or a reply cannot be delivered. It looks the top
// level up again only when a request names another path.
void git_worker(sync::Receiver<GitRequest> requests, sync::Sender<GitReply> replies,
                std::filesystem::path first_path, GitRunner run = run_git);

}  // namespace nolva::panes::git
