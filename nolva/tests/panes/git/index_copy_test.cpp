#include "panes/git/index_copy.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "panes/git/snapshot.hpp"
#include "platform/change_notifier.hpp"
#include "platform/env.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "platform/temporaries.hpp"
#include "repo_fixture.hpp"
#include "../../test_files.hpp"
#include "../../skip.hpp"

namespace nolva::panes::git {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempRepo;

void touch_later(const fs::path& p, int seconds) { fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(seconds)); }

// The files git would read for the unstaged side: those whose stat data in
// the index it reads does not match the work tree.
std::string stat_dirty(const TempRepo& repo, const GitEnv& env) {
  auto out = run_git({"diff-files", "--name-only"}, repo.path(), env);
  EXPECT_TRUE(out) << (out ? "" : out.error().describe());
  return out ? *out : "";
}

std::vector<GitEntry> entries_through(IndexCopy& copy, const fs::path& dir) {
  auto index = copy.prepare(dir, run_git);
  EXPECT_TRUE(index);
  LogCache cache;
  auto snap = read_git_snapshot(dir, dir, cache, run_git, index);
  EXPECT_TRUE(snap) << (snap ? "" : snap.error().describe());
  return snap ? snap->entries : std::vector<GitEntry>{};
}

// The reading's own road: touched files read once into the copy, counts as
// from the index, and not a byte of the repository written.
TEST(IndexCopy, RefreshesItsCopyAndWritesNothingInTheRepository) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  TempRepo repo;
  repo.init();
  for (const char* name : {"a.txt", "b.txt", "staged.txt", "changed.txt"}) repo.write(name, "one\ntwo\n");
  repo.commit_all("first");
  repo.write("staged.txt", "one\ntwo\nthree\n");
  repo.git({"add", "staged.txt"});
  repo.write("changed.txt", "one\n2\n");
  for (const char* name : {"a.txt", "b.txt", "staged.txt", "changed.txt"}) touch_later(repo.path() / name, 5);
  const fs::path index_path = repo.path() / ".git" / "index";
  const std::string index_before = scratch::slurp(index_path);
  const auto index_time = fs::last_write_time(index_path);
  platform::ChangeNotifier notifier;
  ASSERT_EQ(notifier.open_error(), 0);
  ASSERT_TRUE(notifier.add_watch(repo.path() / ".git"));

  auto folder = IndexCopyFolder::create();
  ASSERT_TRUE(folder->path());
  IndexCopy copy(folder);
  LogCache cache;
  for (int reading = 0; reading < 2; ++reading) {
    auto index = copy.prepare(repo.path(), run_git);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->path.parent_path(), *folder->path());
    auto snap = read_git_snapshot(repo.path(), repo.path(), cache, run_git, index);
    ASSERT_TRUE(snap) << snap.error().describe();
    EXPECT_EQ(snap->entries, (std::vector<GitEntry>{{"changed.txt", std::nullopt, '.', 'M', EntryKind::Ordinary},
                                                    {"staged.txt", std::nullopt, 'M', '.', EntryKind::Ordinary}}));
    EXPECT_EQ(snap->unstaged, (DiffCounts{{{"changed.txt", {1, 1}}}, 1, 1}));
    EXPECT_EQ(snap->staged, (DiffCounts{{{"staged.txt", {1, 0}}}, 1, 0}));
    // Only the changed file is left for git to read.
    EXPECT_EQ(stat_dirty(repo, index_env(index->path)), "changed.txt\n");
  }
  EXPECT_EQ(stat_dirty(repo, {}), "a.txt\nb.txt\nchanged.txt\nstaged.txt\n") << "the index itself stays stale";

  std::vector<std::string> touched;
  for (auto events = notifier.wait(std::chrono::milliseconds(200)); !events.empty();
       events = notifier.wait(std::chrono::milliseconds(50)))
    for (const auto& e : events) touched.push_back(e.name);
  EXPECT_EQ(touched, std::vector<std::string>{}) << "the reading wrote in .git";
  EXPECT_TRUE(scratch::slurp(index_path) == index_before) << "the index was rewritten";
  EXPECT_EQ(fs::last_write_time(index_path), index_time);
  EXPECT_FALSE(fs::exists(repo.path() / ".git" / "index.lock"));
}

// Whatever another program's git does to the index, the next reading reads
// it: staged, unstaged, committed, and in a linked worktree its own index.
TEST(IndexCopy, FollowsTheIndexOfEachWorkTree) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  TempRepo repo;
  repo.init();
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  auto folder = IndexCopyFolder::create();
  IndexCopy copy(folder);
  const auto modified = [](char x, char y) { return std::vector<GitEntry>{{"a.txt", std::nullopt, x, y, EntryKind::Ordinary}}; };

  EXPECT_EQ(entries_through(copy, repo.path()), std::vector<GitEntry>{});
  repo.write("a.txt", "two\n");
  EXPECT_EQ(entries_through(copy, repo.path()), modified('.', 'M'));
  repo.git({"add", "a.txt"});
  EXPECT_EQ(entries_through(copy, repo.path()), modified('M', '.'));
  repo.git({"commit", "-q", "-m", "second"});
  EXPECT_EQ(entries_through(copy, repo.path()), std::vector<GitEntry>{});
  repo.git({"rm", "-q", "--cached", "a.txt"});
  EXPECT_EQ(entries_through(copy, repo.path()).size(), 2u) << "deleted in the index, untracked in the tree";
  repo.git({"reset", "-q"});

  const fs::path linked = repo.path() / ".." / (repo.path().filename().string() + "-linked");
  repo.git({"worktree", "add", "-q", linked.string()});
  std::ofstream(linked / "a.txt", std::ios::binary | std::ios::trunc) << "linked\n";
  repo.git({"-C", linked.string(), "add", "a.txt"});
  copy.forget();
  EXPECT_EQ(entries_through(copy, linked), modified('M', '.'));
  copy.forget();
  EXPECT_EQ(entries_through(copy, repo.path()), std::vector<GitEntry>{});
  fs::remove_all(linked);
}

// git takes a file whose stat data matches the index but that may have
// changed in the tick the index was written ("racily clean") for changed,
// by the index file's own time: the copy has to carry that time.
TEST(IndexCopy, AChangeInTheTickTheIndexWasWrittenIsSeen) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  TempRepo repo;
  repo.init();
  repo.git({"config", "core.trustctime", "false"});  // the change below keeps every other stat field
  repo.write("a.txt", "one\n");
  const fs::path file = repo.path() / "a.txt";
  const auto tick = fs::last_write_time(file) - std::chrono::hours(1);
  fs::last_write_time(file, tick);
  repo.commit_all("first");
  {
    std::fstream same_size(file, std::ios::binary | std::ios::in | std::ios::out);
    same_size << "two\n";
  }
  fs::last_write_time(file, tick);
  fs::last_write_time(repo.path() / ".git" / "index", tick);
  // (A git that could write the index would mark the file changed there.)
  ASSERT_EQ(run_git({"status", "--porcelain"}, repo.path()), " M a.txt\n") << "git itself sees the change";

  auto folder = IndexCopyFolder::create();
  IndexCopy copy(folder);
  EXPECT_EQ(entries_through(copy, repo.path()),
            (std::vector<GitEntry>{{"a.txt", std::nullopt, '.', 'M', EntryKind::Ordinary}}));
  // Its status left the file to be read again at the next reading.
  EXPECT_EQ(entries_through(copy, repo.path()),
            (std::vector<GitEntry>{{"a.txt", std::nullopt, '.', 'M', EntryKind::Ordinary}}));
}

// The status keeps the untracked cache in the copy, so that folders not
// changed since are not listed again: files and folders that come and go,
// and ignore rules that change, show as git itself shows them.
TEST(IndexCopy, UntrackedFilesComeAndGoAsGitShowsThem) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  TempRepo repo;
  repo.init();
  repo.write("src/a.txt", "one\n");
  repo.commit_all("first");
  auto folder = IndexCopyFolder::create();
  IndexCopy copy(folder);
  const auto untracked = [](std::vector<std::string> paths) {
    std::vector<GitEntry> entries;
    for (auto& p : paths) entries.push_back({std::move(p), std::nullopt, '?', '?', EntryKind::Untracked});
    return entries;
  };
  // Each step a moment after the last, as a folder's time tells git no
  // more finely than the file system keeps it.
  const auto later = [&](const std::function<void()>& step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    step();
  };
  EXPECT_EQ(entries_through(copy, repo.path()), untracked({}));
  later([&] { repo.write("src/new.txt", "x"); });
  EXPECT_EQ(entries_through(copy, repo.path()), untracked({"src/new.txt"}));
  later([&] { repo.write("src/deep/more.txt", "x"); });
  EXPECT_EQ(entries_through(copy, repo.path()), untracked({"src/deep/", "src/new.txt"}));
  later([&] { fs::remove(repo.path() / "src/new.txt"); });
  EXPECT_EQ(entries_through(copy, repo.path()), untracked({"src/deep/"}));
  later([&] { repo.write(".git/info/exclude", "deep/\n"); });
  EXPECT_EQ(entries_through(copy, repo.path()), untracked({}));
  later([&] { repo.write("src/.gitignore", "!deep/\n"); });
  EXPECT_EQ(entries_through(copy, repo.path()), untracked({"src/.gitignore", "src/deep/"}));
}

// A status runs a status in each submodule that inherits its leave to write,
// and a diff looks at submodules too: through the copy, a submodule whose
// index is stale keeps that index as it was, byte for byte, while the view
// lists it as git does and the copy is still refreshed.
TEST(IndexCopy, ASubmodulesOwnIndexIsNeverWritten) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  TempRepo repo;
  repo.init();
  repo.write("top.txt", "one\n");
  repo.write("sm/inner.txt", "one\n");
  testing::git_in(repo.path() / "sm", {"init", "-q", "-b", "main"});
  testing::git_in(repo.path() / "sm", {"add", "inner.txt"});
  testing::git_in(repo.path() / "sm", {"commit", "-q", "-m", "inner"});
  repo.commit_all("first");  // sm as a submodule (a gitlink)
  const fs::path sm_index = repo.path() / "sm" / ".git" / "index";
  touch_later(repo.path() / "sm" / "inner.txt", 5);
  touch_later(repo.path() / "top.txt", 5);
  const std::string before = scratch::slurp(sm_index);
  const auto sm = [](char y) { return std::vector<GitEntry>{{"sm", std::nullopt, '.', y, EntryKind::Ordinary}}; };

  auto folder = IndexCopyFolder::create();
  IndexCopy copy(folder);
  EXPECT_EQ(entries_through(copy, repo.path()), std::vector<GitEntry>{});
  const auto index = copy.prepare(repo.path(), run_git);
  ASSERT_TRUE(index);
  EXPECT_EQ(stat_dirty(repo, index_env(index->path)), "") << "the copy was refreshed";
  repo.write("sm/inner.txt", "two\n");  // the submodule's content changed
  EXPECT_EQ(entries_through(copy, repo.path()), sm('M'));
  repo.write("sm/inner.txt", "one\n");
  repo.write("sm/new.txt", "x");  // an untracked file in it
  EXPECT_EQ(entries_through(copy, repo.path()), sm('M'));
  EXPECT_TRUE(scratch::slurp(sm_index) == before) << "the submodule's index was written";
  EXPECT_FALSE(fs::exists(fs::path(sm_index) += ".lock"));
}

// git sees a folder's new entry by its modified time, or by its change time
// where the user trusts that: with the change time not trusted, a folder
// whose modified time was put back (cp -p, rsync -a, tar x) hides its new
// file from an untracked cache, and the view lists what git's own status
// lists under the user's settings.
TEST(IndexCopy, ANewFileInAFolderWhoseTimeWasPutBackIsListed) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  for (const auto& [name, value] : {std::pair{"core.trustctime", "false"}, std::pair{"core.checkStat", "minimal"}}) {
    SCOPED_TRACE(name);
    TempRepo repo;
    repo.init();
    repo.git({"config", name, value});
    repo.write("d/a.txt", "one\n");
    repo.commit_all("first");
    const fs::path d = repo.path() / "d";
    const auto old = fs::last_write_time(d) - std::chrono::hours(1);
    fs::last_write_time(d, old);
    auto folder = IndexCopyFolder::create();
    IndexCopy copy(folder);
    EXPECT_EQ(entries_through(copy, repo.path()), std::vector<GitEntry>{});
    repo.write("d/new.txt", "x");
    fs::last_write_time(d, old);
    ASSERT_EQ(run_git({"status", "--porcelain"}, repo.path()), "?? d/new.txt\n") << "git's own status";
    EXPECT_EQ(entries_through(copy, repo.path()),
              (std::vector<GitEntry>{{"d/new.txt", std::nullopt, '?', '?', EntryKind::Untracked}}));
  }
}

// A git ended with the program leaves its lock in the folder, and git would
// write the copy no more: the next reading takes the lock away.
TEST(IndexCopy, ALockLeftInTheFolderIsTakenAway) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  TempRepo repo;
  repo.init();
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  touch_later(repo.path() / "a.txt", 5);
  auto folder = IndexCopyFolder::create();
  IndexCopy copy(folder);
  auto index = copy.prepare(repo.path(), run_git);
  ASSERT_TRUE(index);
  std::ofstream(fs::path(index->path) += ".lock") << "left";
  EXPECT_EQ(entries_through(copy, repo.path()), std::vector<GitEntry>{});
  EXPECT_FALSE(fs::exists(fs::path(index->path) += ".lock"));
  EXPECT_EQ(stat_dirty(repo, index_env(index->path)), "") << "the status wrote the copy";
}

TEST(IndexCopy, WithoutAnIndexOrAFolderTheIndexIsReadInPlace) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  TempRepo repo;
  repo.init();
  auto folder = IndexCopyFolder::create();
  IndexCopy copy(folder);
  EXPECT_EQ(copy.prepare(repo.path(), run_git), std::nullopt) << "no index before the first add";
  repo.write("a.txt", "one\n");
  repo.git({"add", "a.txt"});
  EXPECT_TRUE(copy.prepare(repo.path(), run_git));
  IndexCopy none(nullptr);
  EXPECT_EQ(none.prepare(repo.path(), run_git), std::nullopt);
}

// In a folder for temporaries others may write, the folder can be moved
// away and a link to a folder of the user's put at its name: nothing is
// written there, now or as the view goes, and the view reads in place and
// says so once.
TEST(IndexCopy, AFolderReplacedByALinkIsLeftAloneAndTheIndexReadInPlace) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  TempRepo repo;
  repo.init();
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  scratch::ScratchDir users;
  users.write("index", "the user's own\n");
  fs::path name, moved;
  {
    auto folder = IndexCopyFolder::create();
    IndexCopy copy(folder);
    EXPECT_EQ(entries_through(copy, repo.path()), std::vector<GitEntry>{});
    name = folder->name();
    moved = fs::path(name) += "-moved";
    fs::rename(name, moved);
    std::error_code linked;
    fs::create_directory_symlink(users.path(), name, linked);
    if (linked) {
      fs::rename(moved, name);
      GTEST_SKIP() << "no links here: " << linked.message();
    }
    repo.write("a.txt", "two\n");
    touch_later(repo.path() / "a.txt", 5);
    EXPECT_EQ(copy.prepare(repo.path(), run_git), std::nullopt);
    const auto notice = copy.take_notice();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find("reads the index in place"), std::string::npos) << *notice;
    EXPECT_EQ(copy.take_notice(), std::nullopt) << "said once";
    LogCache cache;
    auto snap = read_git_snapshot(repo.path(), repo.path(), cache, run_git, copy.prepare(repo.path(), run_git));
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->entries, (std::vector<GitEntry>{{"a.txt", std::nullopt, '.', 'M', EntryKind::Ordinary}}));
    platform::remove_noted_temporaries();  // as a fatal end would
  }
  EXPECT_EQ(scratch::slurp(users.path() / "index"), "the user's own\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(users.path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_symlink(name)) << "the link was removed";
  EXPECT_TRUE(fs::is_empty(moved)) << "the copy stays in the folder made, and goes with it";
  fs::remove(name);
  fs::remove(moved);
}

// A run ended without removing its folder (by SIGKILL, say) leaves it to the
// next run, which clears the folders whose process is gone or is another
// process by now, and only the copy and the lock in them: a live run's
// folder, a link, a folder others may reach and one holding anything else
// stay.
TEST(IndexCopyFolder, ARunsLeftFolderIsClearedByTheNextRun) {
  const std::uint32_t self = platform::current_process_id();
  const auto start = platform::process_start_time(self);
  if (!start) GTEST_SKIP() << "the system does not tell when a process started";
  const auto made = [](std::uint32_t pid, std::uint64_t at, std::vector<std::string> names) {
    auto dir = platform::create_private_temp_dir(index_folder_prefix(pid, at));
    EXPECT_TRUE(dir);
    for (const auto& n : names) std::ofstream(*dir / n) << n;
    return dir ? *dir : fs::path();
  };
  const fs::path gone = made(self, *start + 1, {"index", "index.lock"});  // the id now another process's
  const fs::path live = made(self, *start, {"index"});
  const fs::path other = made(self, *start + 1, {"index", "notes.txt"});
  const fs::path shared = made(self, *start + 1, {"index"});  // not the user's alone
  fs::permissions(shared, fs::perms::group_all | fs::perms::others_all, fs::perm_options::add);
  const bool shared_told = platform::is_owner_only(shared) == false;
  scratch::ScratchDir target;
  target.write("index", "kept");
  const fs::path link = platform::temp_dir() / fs::path(index_folder_prefix(self, *start + 1) + "link");
  std::error_code no_link;
  fs::create_directory_symlink(target.path(), link, no_link);

  remove_left_index_folders();
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(live / "index"));
  EXPECT_TRUE(fs::exists(other / "notes.txt"));
  if (shared_told) { EXPECT_TRUE(fs::exists(shared / "index")); }
  EXPECT_EQ(scratch::slurp(target.path() / "index"), "kept");
  EXPECT_TRUE(fs::exists(other / "index"));  // a folder that only looks left loses nothing
  if (!no_link) { EXPECT_TRUE(fs::is_symlink(link)); }
  fs::remove(link, no_link);
  fs::remove_all(live);
  fs::remove_all(other);
  fs::remove_all(shared);
}

// A run killed a moment ago whose process its parent has not yet waited for
// (a zombie) has ended: its folder goes, though its id still takes signals
// and tells the same start.
TEST(IndexCopyFolder, ARunThatEndedButWasNotYetReapedCountsAsGone) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  auto child = platform::spawn_process(platform::ProcessSpec{"git", {"--version"}, {}, {}, platform::StdinMode::Null});
  ASSERT_TRUE(child) << child.error().describe();
  const std::uint32_t pid = child->id();
  const auto start = platform::process_start_time(pid);
  if (!start) GTEST_SKIP() << "the system does not tell when a process started";
  for (int i = 0; i < 500 && !child->has_exited().value_or(true); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(child->has_exited().value_or(false));
  EXPECT_FALSE(platform::process_exists(pid));
  auto dir = platform::create_private_temp_dir(index_folder_prefix(pid, *start));
  ASSERT_TRUE(dir);
  std::ofstream(*dir / "index") << "copy";
  remove_left_index_folders();
  EXPECT_FALSE(fs::exists(*dir));
  fs::remove_all(*dir);
  (void)child->wait();
}

// No folder for temporaries to make the copy's folder in: the index is read
// in place, and that is said once, with where and why.
TEST(IndexCopyFolder, AFolderThatCannotBeMadeIsSaidOnce) {
  scratch::ScratchDir dir;
  const fs::path missing = dir.path() / "missing";
  scratch::EnvOverride tmpdir("TMPDIR", missing.string()), tmp("TMP", missing.string()), temp("TEMP", missing.string());
  auto folder = IndexCopyFolder::create();
  EXPECT_FALSE(folder->path());
  IndexCopy copy(folder);
  const auto notice = copy.take_notice();
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->starts_with("the git view reads the index in place: its copy failed (its folder could not be made in `"))
      << *notice;
  EXPECT_NE(notice->find(platform::path_to_utf8(missing)), std::string::npos) << *notice;
  EXPECT_FALSE(copy.take_notice());
  EXPECT_FALSE(copy.prepare(dir.path(), run_git));
}

TEST(IndexCopyFolder, IsTheOwnersAloneAndGoesWithAllInIt) {
  fs::path kept;
  {
    auto folder = IndexCopyFolder::create();
    ASSERT_TRUE(folder->path());
    kept = folder->name();
    EXPECT_EQ(platform::is_owner_only(kept), true);
    std::ofstream(*folder->path() / "index") << "copy";
    std::ofstream(*folder->path() / "index.lock") << "lock";
    EXPECT_TRUE(fs::exists(kept / "index"));
    auto other = IndexCopyFolder::create();
    EXPECT_NE(other->name(), folder->name());
  }
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace nolva::panes::git
