#include "disk/repo.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../skip.hpp"
#include "../test_files.hpp"
#include "platform/host.hpp"
#include "platform/path_text.hpp"

namespace nolva::disk {
namespace {

namespace fs = std::filesystem;

using scratch::EnvOverride;

// A scratch tree with a home folder of its own, so that the user's real home,
// its git config and its global excludes play no part.
class RepoTest : public ::testing::Test {
 protected:
  RepoTest()
      : home_("HOME", (dir_.path() / "home").string()),
        profile_("USERPROFILE", (dir_.path() / "home").string()),
        xdg_("XDG_CONFIG_HOME", (dir_.path() / "home" / "xdg").string()) {
    fs::create_directories(dir_.path() / "home");
  }
  fs::path write(const std::string& rel, const std::string& text = "x") { return dir_.write(rel, text); }
  fs::path mkdir(const std::string& rel) {
    fs::create_directories(dir_.path() / rel);
    return dir_.path() / rel;
  }
  fs::path path(const std::string& rel) const { return dir_.path() / rel; }

  scratch::ScratchDir dir_;
  EnvOverride home_;
  EnvOverride profile_;  // the home folder of the Windows build
  EnvOverride xdg_;
};

std::vector<std::string> labels(const DirListing& l) {
  std::vector<std::string> out;
  for (const auto& e : l.entries) out.push_back(e.label);
  return out;
}

TEST(RepoNames, MarkdownPaths) {
  struct Case {
    const char* path;
    bool want;
  } cases[] = {
      {"README.MD", true}, {"page.mdx", true}, {"a/b/notes.markdown", true}, {"x.Md", true},
      {".md", false},      {"notes.mkd", false}, {"md", false},           {"a.md/file", false},
      {"a.md.txt", false}, {"dir.x/readme", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_markdown_path(c.path), c.want) << c.path;
}

TEST(RepoNames, ExcludedPaths) {
  struct Case {
    const char* root;
    const char* path;
    bool want;
  } cases[] = {
      {"/r", "/r/node_modules/x.js", true},
      {"/r", "/r/src/target", true},
      {"/r", "/r/a/.git/config", true},
      {"/r", "/r/Node_Modules/x", false},   // letter case counts
      {"/r", "/r/src/main.rs", false},
      {"/r/dist", "/r/dist/a", false},      // only components below the root
      {"/r", "/elsewhere/venv/x", true},    // outside the root: the whole path
      {"/r", "/r/__pycache__", true},
      {"/r", "/r/.jj", true},
      {"/r", "/r/.venvx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_excluded_path(c.root, c.path), c.want) << c.path;
}

TEST(RepoNames, RelativePaths) {
  EXPECT_EQ(relative_path("/r", "/r/src/main.rs"), "src/main.rs");
  EXPECT_EQ(relative_path("/r/", "/r/src/main.rs"), "src/main.rs");
  EXPECT_EQ(relative_path("/r", "/other/x.rs"), "/other/x.rs");
  EXPECT_EQ(relative_path("/r", "/rr/x.rs"), "/rr/x.rs");
}

TEST(RepoNames, RelativePathsOfNamesThatAreNotUtf8) {
  NOLVA_SKIP_ON_WINDOWS("names of raw bytes that are not UTF-8");
  EXPECT_EQ(relative_path("/r", "/r/a\xFFz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(relative_path("/r", "/r/a\xF0\x9F\x98z"), "a\xEF\xBF\xBDz");  // a cut sequence is one U+FFFD
}

TEST_F(RepoTest, LinkedWorktreeIsReadFromTheGitFile) {
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"gitdir: /work/app/.git/worktrees/feature\n", true},
      {"# first\ngitdir: /work/app/.git/worktrees/feature\n", true},   // second line
      {"gitdir: /work/app/.git/worktrees/feature\r\n", true},          // CR LF
      {"gitdir:    /work/app/.git/worktrees/feature   \n", true},      // spaces around
      {"gitdir:/work/app/.git/worktrees/feature/", true},               // trailing slash, no line feed
      {"GITDIR: /work/app/.git/worktrees/feature\n", false},           // capitals
      {"gitdir: /work/app/.git/modules/lib\n", false},                 // a submodule
      {"gitdir: worktrees\n", false},
      {std::string(4100, '#') + "\ngitdir: /w/.git/worktrees/f\n", false},  // beyond 4096 bytes
      {"gitdir: /w/.git/worktrees/f\xFF\n", false},                    // not UTF-8
  };
  int n = 0;
  for (const auto& c : cases) {
    auto folder = path("wt" + std::to_string(n++));
    write(fs::relative(folder / ".git", dir_.path()).string(), c.text);
    EXPECT_EQ(is_linked_worktree(folder), c.want) << c.text.substr(0, 60);
  }
  mkdir("plain/.git");
  EXPECT_FALSE(is_linked_worktree(path("plain")));
  EXPECT_FALSE(is_linked_worktree(path("missing")));
}

TEST_F(RepoTest, InsideRepositoryStopsAtHome) {
  mkdir("home/.git");
  mkdir("home/proj/sub");
  EXPECT_FALSE(inside_repository(path("home")));          // home itself, even with .git
  EXPECT_FALSE(inside_repository(path("home/proj/sub"))); // the .git of home does not count
  mkdir("home/proj/.jj");
  EXPECT_TRUE(inside_repository(path("home/proj/sub")));   // .jj counts like .git
  mkdir("outside/repo/.git");
  mkdir("outside/repo/a/b");
  EXPECT_TRUE(inside_repository(path("outside/repo/a/b")));  // outside home
  EXPECT_FALSE(inside_repository(dir_.path()));             // above home
  write("outside/file-repo/.git", "gitdir: /x\n");
  EXPECT_TRUE(is_repository_root(path("outside/file-repo")));
}

TEST_F(RepoTest, HiddenEntriesOnlyInsideARepository) {
  for (auto root : {"plain", "repo"}) {
    std::string r = root;
    write(r + "/.env");
    write(r + "/.github/workflows/ci.yml");
    write(r + "/src/main.rs");
    if (r == "repo") mkdir(r + "/.git/objects");
    auto walk = walk_repository(path(r), kWalkItemLimit);
    auto listing = list_directory(path(r), path(r));
    if (r == "plain") {
      EXPECT_EQ(walk.files, (std::vector<std::string>{"src/main.rs"}));
      EXPECT_EQ(labels(listing), (std::vector<std::string>{"src/"}));
    } else {
      EXPECT_EQ(walk.files, (std::vector<std::string>{".env", ".github/workflows/ci.yml", "src/main.rs"}));
      EXPECT_EQ(labels(listing), (std::vector<std::string>{".github/", "src/", ".env"}));
    }
    EXPECT_FALSE(walk.capped);
  }
}

TEST_F(RepoTest, WalkLeavesOutExcludedNamesWorktreesAndLinks) {
  mkdir("r/.git");
  write("r/node_modules/lib/index.js");
  write("r/dist");                      // a plain file named dist
  // Letter case counts where the file system tells names apart (not Windows').
  const bool case_blind_files = fs::exists(path("r/NODE_MODULES"));
  if (!case_blind_files) write("r/Node_Modules/kept.js");
  write("r/src/target/out.o");
  write("r/wt/.git", "gitdir: /elsewhere/.git/worktrees/wt\n");
  write("r/wt/inside.txt");
  write("r/sub/.git", "gitdir: ../.git/modules/sub\n");
  write("r/sub/lib.c");
  write("r/real/file.txt");
  if (!platform::host_is_windows()) {  // the tests make symbolic links on POSIX only
    fs::create_directory_symlink(path("r/real"), path("r/link-dir"));
    fs::create_symlink(path("r/real/file.txt"), path("r/link-file"));
    fs::create_directory_symlink(path("r"), path("r/real/loop"));
  }
  auto walk = walk_repository(path("r"), kWalkItemLimit);
  std::vector<std::string> want{"real/file.txt", "sub/lib.c"};
  if (!case_blind_files) want.insert(want.begin(), "Node_Modules/kept.js");
  EXPECT_EQ(walk.files, want);
  EXPECT_FALSE(walk.capped);

  // A root that is itself a linked worktree is walked.
  auto inner = walk_repository(path("r/wt"), kWalkItemLimit);
  EXPECT_EQ(inner.files, (std::vector<std::string>{"inside.txt"}));
}

TEST_F(RepoTest, IgnoreFilesApplyToWalkAndListingAlike) {
  mkdir("r/.git/info");
  write("r/.git/info/exclude", "*.secret\n");
  write("r/.gitignore", "*.log\nbuild/\n");
  write("r/.ignore", "*.bak\n");
  write("r/home.glob");
  write("r/a.log");
  write("r/a.bak");
  write("r/k.secret");
  write("r/build/x.o");
  write("r/src/.gitignore", "gen/\n");
  write("r/src/gen/g.c");
  write("r/src/main.c");
  write("r/src/old.log");
  write("home/xdg/git/ignore", "*.glob\n");
  auto walk = walk_repository(path("r"), kWalkItemLimit);
  EXPECT_EQ(walk.files, (std::vector<std::string>{".gitignore", ".ignore", "src/.gitignore", "src/main.c"}));
  // The listing of a subfolder obeys the ignore files above it.
  EXPECT_EQ(labels(list_directory(path("r"), path("r/src"))),
            (std::vector<std::string>{"..", ".gitignore", "main.c"}));

  // Outside a repository .gitignore is not git's business; .ignore still is.
  write("p/.gitignore", "*.log\n");
  write("p/.ignore", "*.bak\n");
  write("p/a.log");
  write("p/a.bak");
  EXPECT_EQ(walk_repository(path("p"), kWalkItemLimit).files, (std::vector<std::string>{"a.log"}));

  // A repository below a root that is in none: git's rules hold inside it.
  write("p/proj/.git/HEAD");
  write("p/proj/.gitignore", "*.log\n");
  write("p/proj/b.log");
  write("p/proj/keep.log");
  write("p/proj/.ignore", "!keep.log\n");  // .ignore files outrank .gitignore
  EXPECT_EQ(walk_repository(path("p"), kWalkItemLimit).files,
            (std::vector<std::string>{"a.log", "proj/keep.log"}));
}

// A listing for the screen loop never parses a large ignore file that
// applies to the folder, wherever it lies (above the folder, in it, git's
// exclude file, the global one): it answers none, and a worker lists the
// folder instead. Once the rules are parsed it lists at once, alike.
TEST_F(RepoTest, AListingThatMustNotWaitLeavesLargeIgnoreFilesToAWorker) {
  const std::string padding(kQuickIgnoreFile, '#');
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const char* const places[] = {"r/.gitignore", "r/src/.gitignore", "r/.git/info/exclude", "home/xdg/git/ignore"};
  for (const char* place : places) {
    SCOPED_TRACE(place);
    fs::remove_all(path("r"));
    fs::remove_all(path("home/xdg"));
    mkdir("r/.git/info");
    write("r/src/main.c");
    write("r/src/old.log");
    write(place, padding + "\n*.log\n");
    fs::last_write_time(path(place), old);
    EXPECT_FALSE(list_directory_now(path("r"), path("r/src")));
    auto from_worker = spawn_listing_worker(path("r"), path("r/src")).recv();
    ASSERT_TRUE(from_worker);
    std::vector<std::string> want{".."};
    if (std::string_view(place) == "r/src/.gitignore") want.push_back(".gitignore");
    want.push_back("main.c");
    EXPECT_EQ(labels(*from_worker), want);
    auto now = list_directory_now(path("r"), path("r/src"));
    ASSERT_TRUE(now);
    EXPECT_EQ(labels(*now), labels(*from_worker));
  }
}

TEST_F(RepoTest, GlobalExcludesFileFromGitConfig) {
  mkdir("r/.git");
  write("home/.gitconfig", "[core]\n\texcludesFile = ~/my-ignores\n");
  write("home/my-ignores", "*.swp\n");
  write("home/xdg/git/ignore", "*.txt\n");  // not used: the config names another file
  write("r/a.swp");
  write("r/a.txt");
  EXPECT_EQ(walk_repository(path("r"), kWalkItemLimit).files, (std::vector<std::string>{"a.txt"}));
}

TEST_F(RepoTest, FilesAreSortedCaseFolded) {
  for (auto f : {"b.txt", "A.txt", "a-b/x", "a/x", "README.md", "c/D.md"}) write(std::string("r/") + f);
  auto walk = walk_repository(path("r"), kWalkItemLimit);
  EXPECT_EQ(walk.files, (std::vector<std::string>{"a-b/x", "A.txt", "a/x", "b.txt", "c/D.md", "README.md"}));
}

TEST_F(RepoTest, WalkLimits) {
  // More items than the limit, fewer files than the file limit.
  for (int i = 0; i < 5; ++i) write("few/d" + std::to_string(i) + "/f.txt");
  auto cut = walk_repository(path("few"), 4);  // root, d?, f.txt, d?
  EXPECT_TRUE(cut.capped);
  EXPECT_EQ(cut.files.size(), 1u);
  EXPECT_FALSE(walk_repository(path("few"), 11).capped);  // exactly every item
  EXPECT_TRUE(walk_repository(path("few"), 10).capped);

  // Exactly the file limit and nothing else: capped. The files are spread
  // over folders of 100: wine makes a file in time that grows with the
  // folder (it looks for the name under every spelling), and one folder of
  // them all took it more than a minute.
  for (std::size_t i = 0; i < kWalkFileLimit; ++i) {
    const auto folder = path("many") / ("d" + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(folder);
    std::ofstream(folder / ("f" + std::to_string(i)));
  }
  auto full = walk_repository(path("many"), kWalkItemLimit);
  EXPECT_EQ(full.files.size(), kWalkFileLimit);
  EXPECT_TRUE(full.capped);
  // One more file: still the limit, markdown met later still weighed.
  std::ofstream(path("many") / "zz-late.md");
  auto over = walk_repository(path("many"), kWalkItemLimit);
  EXPECT_EQ(over.files.size(), kWalkFileLimit);
  EXPECT_TRUE(over.capped);
  EXPECT_EQ(over.recent_markdown, (std::vector<fs::path>{path("many") / "zz-late.md"}));
}

TEST_F(RepoTest, RecentMarkdownNewestFirstAtMost200) {
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1000);
  for (int i = 0; i < 201; ++i) {
    auto p = write("r/n" + std::to_string(i) + ".md");
    fs::last_write_time(p, base + std::chrono::hours(i));
  }
  auto walk = walk_repository(path("r"), kWalkItemLimit);
  ASSERT_EQ(walk.recent_markdown.size(), kRecentMarkdownLimit);
  EXPECT_EQ(walk.recent_markdown.front(), path("r/n200.md"));
  EXPECT_EQ(walk.recent_markdown.back(), path("r/n1.md"));  // n0, the oldest, fell off
}

TEST_F(RepoTest, Listing) {
  // Links and names of raw bytes: made by the tests on POSIX only.
  const bool posix = !platform::host_is_windows();
  mkdir("r/.git");
  write("r/b.txt");
  write("r/A.txt");
  write("r/zdir/x");
  write("r/Adir/x");
  mkdir("r/node_modules");
  if (posix) {
    fs::create_symlink(path("r/b.txt"), path("r/link"));
    write("r/bad\xFFname");
  }
  auto root = list_directory(path("r"), path("r"));
  EXPECT_EQ(labels(root), (std::vector<std::string>{"Adir/", "zdir/", "A.txt", "b.txt"}));
  EXPECT_EQ(root.entries[0].kind, ListingKind::DirectoryEntry);
  EXPECT_EQ(root.entries[0].full_path, path("r/Adir"));
  EXPECT_EQ(root.entries[2].kind, ListingKind::FileEntry);

  auto sub = list_directory(path("r"), path("r/zdir"));
  ASSERT_EQ(labels(sub), (std::vector<std::string>{"..", "x"}));
  EXPECT_EQ(sub.entries[0].kind, ListingKind::ParentEntry);
  EXPECT_EQ(sub.entries[0].full_path, path("r"));

  // The walk keeps the name that is not UTF-8 in its own bytes, so that it
  // names the file that is there; what draws it puts U+FFFD in.
  if (posix) {
    auto walk = walk_repository(path("r"), kWalkItemLimit);
    EXPECT_NE(std::find(walk.files.begin(), walk.files.end(), "bad\xFFname"), walk.files.end());
  }

  auto missing = list_directory(path("r"), path("r/nope"));
  EXPECT_EQ(labels(missing), (std::vector<std::string>{".."}));
  EXPECT_FALSE(missing.capped);
}

// Names beyond ASCII are UTF-8 in the program and wide on Windows: the walk,
// the listing and the paths they hand on name the files that are there.
TEST_F(RepoTest, NamesBeyondAsciiWalkAndListAsTheyAre) {
  mkdir("r/.git");
  write("r/\xC3\xA9.md", "accent");
  write("r/\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\xA1\xE3\x83\xA2.md", "memo");
  write("r/na\xC3\xAFve file.txt", "plain");
  const fs::path root = path("r");

  auto walk = walk_repository(root, kWalkItemLimit);
  auto files = walk.files;
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"na\xC3\xAFve file.txt", "\xC3\xA9.md",
                                             "\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\xA1\xE3\x83\xA2.md"}));
  ASSERT_EQ(walk.recent_markdown.size(), 2u);
  for (const auto& p : walk.recent_markdown) {
    EXPECT_EQ(platform::target_kind(p), platform::EntryKind::File) << platform::path_to_utf8(p);
  }
  std::vector<std::string> relative;
  for (const auto& p : walk.recent_markdown) relative.push_back(relative_path(root, p));
  std::sort(relative.begin(), relative.end());
  EXPECT_EQ(relative, (std::vector<std::string>{"\xC3\xA9.md", "\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\xA1\xE3\x83\xA2.md"}));

  auto top = list_directory(root, root);
  EXPECT_EQ(labels(top), (std::vector<std::string>{"\xE6\x97\xA5\xE6\x9C\xAC/", "na\xC3\xAFve file.txt", "\xC3\xA9.md"}));
  auto sub = list_directory(root, top.entries[0].full_path);
  ASSERT_EQ(labels(sub), (std::vector<std::string>{"..", "\xE3\x83\xA1\xE3\x83\xA2.md"}));
  EXPECT_EQ(sub.entries[1].full_path, root / platform::path_from_utf8("\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\xA1\xE3\x83\xA2.md"));
  EXPECT_EQ(platform::read_file_start(sub.entries[1].full_path, 16), "memo");
}

TEST_F(RepoTest, ListingCapsAt2000Rows) {
  mkdir("r");
  for (std::size_t i = 0; i <= kListingLimit; ++i) std::ofstream(path("r") / ("f" + std::to_string(i)));
  auto l = list_directory(path("r"), path("r"));
  EXPECT_EQ(l.entries.size(), kListingLimit);
  EXPECT_TRUE(l.capped);
  fs::remove(path("r/f0"));
  EXPECT_FALSE(list_directory(path("r"), path("r")).capped);
}

TEST_F(RepoTest, MissingRootGivesAnEmptyWalk) {
  auto walk = walk_repository(path("nope"), kWalkItemLimit);
  EXPECT_TRUE(walk.files.empty());
  EXPECT_TRUE(walk.recent_markdown.empty());
  EXPECT_FALSE(walk.capped);
}

TEST_F(RepoTest, WorkerSendsOneWalkThenDisconnects) {
  write("r/a.md");
  auto rx = spawn_walk_worker(path("r"));
  auto walk = rx.recv_timeout(std::chrono::seconds(20));
  ASSERT_TRUE(walk);
  EXPECT_EQ(walk->files, (std::vector<std::string>{"a.md"}));
  EXPECT_EQ(walk->recent_markdown, (std::vector<fs::path>{path("r/a.md")}));
  sync::RecvError why{};
  EXPECT_FALSE(rx.recv_timeout(std::chrono::seconds(20), &why));
  EXPECT_EQ(why, sync::RecvError::Disconnected);
}

}  // namespace
}  // namespace nolva::disk
