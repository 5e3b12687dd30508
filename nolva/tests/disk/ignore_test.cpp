#include "disk/ignore.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "disk/repo.hpp"
#include "disk/walker.hpp"
#include "platform/process.hpp"
#include "../pty_pair.hpp"
#include "../test_files.hpp"

namespace nolva::disk {
namespace {

TEST(Wildmatch, FollowsGitsRules) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"foo", "foo", true},
      {"foo", "bar", false},
      {"*", "foo", true},
      {"*", "a/b", false},            // "*" stops at a slash
      {"f*", "foo", true},
      {"*.c", "a.c", true},
      {"*.c", "dir/a.c", false},
      {"?", "a", true},
      {"?", "/", false},
      {"??", "a", false},
      {"a/*", "a/b", true},
      {"a/*", "a/b/c", false},
      {"a/*/c", "a/b/c", true},
      {"**/foo", "foo", true},        // leading **/: any depth, none included
      {"**/foo", "a/b/foo", true},
      {"**/foo/bar", "x/foo/bar", true},
      {"abc/**", "abc/x/y", true},    // trailing /**: everything inside
      {"abc/**", "abc", false},
      {"a/**/b", "a/b", true},        // /**/: zero or more folders
      {"a/**/b", "a/x/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "a/xb", false},
      {"a**b", "a/b", false},         // ** not between slashes is one *
      {"a**b", "axxb", true},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[!abc]", "d", true},
      {"[^abc]", "a", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[]]", "]", true},             // "]" first is a member
      {"[]-]", "-", true},
      {"[a-]", "-", true},
      {"[/]", "/", false},            // a class never matches a slash
      {"[[:digit:]]*", "7up", true},
      {"[[:digit:]]*", "up", false},
      {"[[:alpha:][:digit:]]", "z", true},
      {"[[:upper:]]", "a", false},
      {"[[:nope:]]", "n", false},     // an unknown class matches nothing
      {"[[]", "[", true},
      {"\\*", "*", true},              // escapes
      {"\\*", "x", false},
      {"\\[ab]", "[ab]", true},
      {"a\\", "a", false},
      {"Foo", "foo", false},          // letter case counts
      {"", "", true},
      {"*", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(wildmatch(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(IgnoreFile, ParsesLinesAsGitDoes) {
  auto file = IgnoreFile::parse(
      "\xEF\xBB\xBF# comment\n"
      "\n"
      "*.log\r\n"
      "!keep.log\n"
      "\\#hash\n"
      "\\!bang\n"
      "trail   \n"
      "space\\ \n"
      "build/\n"
      "/anchored\n"
      "doc/*.txt\n"
      "/\n"
      "!\n");
  const auto& p = file.patterns();
  ASSERT_EQ(p.size(), 9u);
  EXPECT_EQ(p[0].glob, "*.log");
  EXPECT_TRUE(p[0].basename);
  EXPECT_TRUE(p[1].negated);
  EXPECT_EQ(p[1].glob, "keep.log");
  EXPECT_EQ(p[2].glob, "\\#hash");
  EXPECT_EQ(p[4].glob, "trail");
  EXPECT_EQ(p[5].glob, "space\\ ");
  EXPECT_TRUE(p[6].dir_only);
  EXPECT_EQ(p[6].glob, "build");
  EXPECT_TRUE(p[6].basename);
  EXPECT_FALSE(p[7].basename);
  EXPECT_EQ(p[7].glob, "anchored");
  EXPECT_FALSE(p[8].basename);

  EXPECT_EQ(file.match("a/x.log", "x.log", false), IgnoreVerdict::Ignore);
  EXPECT_EQ(file.match("a/keep.log", "keep.log", false), IgnoreVerdict::Keep);
  EXPECT_EQ(file.match("#hash", "#hash", false), IgnoreVerdict::Ignore);
  EXPECT_EQ(file.match("!bang", "!bang", false), IgnoreVerdict::Ignore);
  EXPECT_EQ(file.match("space ", "space ", false), IgnoreVerdict::Ignore);
  EXPECT_EQ(file.match("build", "build", false), IgnoreVerdict::None);  // a file, not a folder
  EXPECT_EQ(file.match("x/build", "build", true), IgnoreVerdict::Ignore);
  EXPECT_EQ(file.match("x/anchored", "anchored", false), IgnoreVerdict::None);
  EXPECT_EQ(file.match("doc/a.txt", "a.txt", false), IgnoreVerdict::Ignore);
  EXPECT_EQ(file.match("x/doc/a.txt", "a.txt", false), IgnoreVerdict::None);
}

TEST(IgnoreFile, OverlongPatternsAreDroppedNotMatched) {
  std::string stars;
  while (stars.size() < 9000) stars += "*a";
  auto file = IgnoreFile::parse(stars + "\n*.log\n");
  ASSERT_EQ(file.patterns().size(), 1u);
  EXPECT_EQ(file.patterns()[0].glob, "*.log");
  // Just under the cap: matched, not a stack overflow.
  std::string under;
  while (under.size() < 8000) under += "*a";
  EXPECT_FALSE(wildmatch(under, std::string(3000, 'a') + "b"));
  EXPECT_TRUE(wildmatch(under, std::string(4000, 'a')));

  // Many "**" do not make matching take exponential time.
  std::string deep;
  for (int i = 0; i < 60; ++i) deep += "**/";
  deep += "x";
  std::string path;
  for (int i = 0; i < 100; ++i) path += "d/";
  EXPECT_FALSE(wildmatch(deep, path + "y"));
  EXPECT_TRUE(wildmatch(deep, path + "x"));
  EXPECT_FALSE(wildmatch("**/a/**/a/**/a/**/a/**/a/**/b", path + "a/a/a/a/a/a/c"));
}

// The patterns are filed by literal pieces so that a path meets only the
// few that could match it; the verdict must be the one a plain scan from the
// last pattern gives. Patterns and paths are drawn from a small alphabet, so
// that they meet often, with every kind of piece: whole names, components,
// starts and ends of names, and patterns filed nowhere.
TEST(IgnoreFile, FiledPatternsGiveTheVerdictOfAPlainScan) {
  const char* const pieces[] = {"a", "b", "ab", "a*", "*b", "*", "?", "[ab]", "a?b", "**", "x]y", "\\a", "b**"};
  const char* const names[] = {"a", "b", "ab", "aab", "ba", "x]y", "c", "cd", "e"};
  std::mt19937 rng(7);
  auto pick = [&](auto& list) { return std::string(list[rng() % std::size(list)]); };
  std::string text;
  for (int i = 0; i < 60; ++i) {
    if (rng() % 4 == 0) text += "!";
    if (rng() % 3 == 0) text += "/";
    const int parts = 1 + int(rng() % 4);
    // A lone "*" or "**" would decide every path.
    std::string line = pick(pieces);
    while (line == "*" || line == "**") line = pick(pieces);
    for (int k = 1; k < parts; ++k) line += "/" + pick(pieces);
    text += line;
    if (rng() % 4 == 0) text += "/";
    text += "\n";
  }
  const auto file = IgnoreFile::parse(text);
  const auto& patterns = file.patterns();
  auto plain = [&](const std::string& relative, const std::string& name, bool is_dir) {
    for (auto it = patterns.rbegin(); it != patterns.rend(); ++it) {
      if (it->dir_only && !is_dir) continue;
      if (wildmatch(it->glob, it->basename ? name : relative))
        return it->negated ? IgnoreVerdict::Keep : IgnoreVerdict::Ignore;
    }
    return IgnoreVerdict::None;
  };
  int decided = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string relative;
    const int depth = 1 + int(rng() % 4);
    std::string name;
    for (int k = 0; k < depth; ++k) {
      name = pick(names);
      relative += (k ? "/" : "") + name;
    }
    const bool is_dir = rng() % 2;
    const auto want = plain(relative, name, is_dir);
    decided += want != IgnoreVerdict::None;
    ASSERT_EQ(file.match(relative, name, is_dir), want) << relative << (is_dir ? "/" : "");
  }
  // Both outcomes are common, so the comparison means something.
  EXPECT_GT(decided, 300);
  EXPECT_LT(decided, 2700);
}

TEST(ExcludesFileSetting, ReadsCoreExcludesFile) {
  std::filesystem::path home = "/home/u";
  struct Case {
    const char* text;
    const char* want;  // nullptr: no setting
  } cases[] = {
      {"[core]\n\texcludesFile = /etc/ign\n", "/etc/ign"},
      {"[CORE]\nEXCLUDESFILE=~/.gitignore_global\n", "/home/u/.gitignore_global"},
      {"[core]\n excludesfile = \"/a b/ign\" # note\n", "/a b/ign"},
      {"[user]\nexcludesfile = /no\n", nullptr},
      {"[core] excludesfile = /same-line\n", "/same-line"},
      {"[core]\nexcludesfile = /first\n[alias]\n[core]\nexcludesfile = /second\n", "/second"},
      {"; [core]\n# excludesfile = /commented\n", nullptr},
  };
  for (const auto& c : cases) {
    auto got = excludes_file_setting(c.text, home);
    if (c.want) EXPECT_EQ(got, std::filesystem::path(c.want)) << c.text;
    else EXPECT_FALSE(got) << c.text;
  }
}

using scratch::EnvOverride;

// Builds a repository whose ignore files use git's documented rules, then
// compares the files the walker reports with what `git check-ignore` leaves.
TEST(IgnoreRules, AgreeWithGitCheckIgnore) {
  const auto git = [](std::vector<std::string> args, std::optional<std::filesystem::path> cwd = std::nullopt) {
    return platform::run_process(platform::ProcessSpec{"git", std::move(args), std::move(cwd), {}, platform::StdinMode::Null});
  };
  if (!git({"--version"})) GTEST_SKIP() << "git is not installed";
  scratch::ScratchDir dir;
  const auto home = dir.path() / "home";
  const auto repo = dir.path() / "home" / "work" / "repo";
  EnvOverride env_home("HOME", home.string());
  EnvOverride env_xdg("XDG_CONFIG_HOME", (home / "xdg").string());
  EnvOverride env_sys("GIT_CONFIG_NOSYSTEM", "1");
  dir.write("home/xdg/git/ignore", "*.glob\n!keep.glob\n");
  auto init = git({"init", "-q", repo.string()});
  ASSERT_TRUE(init && init->exit.success());

  const auto w = [&](const std::string& rel, const std::string& text = "x") { dir.write("home/work/repo/" + rel, text); };
  w(".git/info/exclude", "secret.txt\n");
  w(".gitignore",
    "# build output\n"
    "*.log\n"
    "!important.log\n"
    "/build\n"
    "doc/frotz/\n"
    "cache/\n"
    "foo/*\n"
    "**/deep\n"
    "abc/**\n"
    "a/**/b\n"
    "\\#hash\n"
    "\\!bang\n"
    "trail   \n"
    "space\\ \n"
    "[a-c].txt\n"
    "[!a-c]x.dat\n"
    "[[:digit:]]*.num\n"
    "?.q\n"
    "excl/\n"
    "!excl/keep.txt\n"
    "*.gen\n"
    "onlydir/\n"
    "mid/*/leaf\n"
    // Many "**" in one rule are matched as git does (git's own matcher
    // takes exponential time past a few of them, so this stays at six).
    "**/**/**/**/**/**/zz\n"
    "**/p/**/q/**/r/**/s/**/t\n"
    "**/n**o/**/*.pq\n");
  for (const char* f : {"a.log", "important.log", "sub/b.log", "sub/important.log", "build/out.o", "sub/build/out.o",
                        "doc/frotz/f", "x/doc/frotz/f", "cache/c", "sub/cache/c", "foo/test.json", "foo/bar/hello.c",
                        "deep/d", "s/t/deep/d", "s/deep", "abc/x/y", "abcd", "a/b", "a/x/b", "a/x/y/b", "a/xb",
                        "#hash", "!bang", "trail", "trail   ", "space ", "space", "a.txt", "c.txt", "d.txt", "ax.dat",
                        "dx.dat", "7.num", "x7.num", "z.q", "zz.q", "excl/keep.txt", "excl/other", "x.gen",
                        "sub/keep.gen", "sub/other.gen", "sub/onlydir", "dd/onlydir/file", "secret.txt",
                        "sub/secret.txt", "g.glob", "keep.glob", "sub/t.tmp", "t.tmp", "mid/x/leaf", "mid/x/y/leaf",
                        "plain.txt", ".hidden", "zz", "z1/b/c/d/e/f/g/h/i/j/k/l/zz",
                        "z1/b/c/d/e/f/g/h/i/j/k/l/zy", "p/q/r/s/t", "p/x/q/y/r/z/s/w/t",
                        "p/q/r/s/u", "q/p/r/s/t", "nxo/a.pq", "nxo/b/c.pq", "nx/o/a.pq", "no.pq"})
    w(f);
  w("sub/.gitignore", "*.tmp\n!keep.gen\n");

  // Every file of the tree outside .git.
  std::vector<std::string> all;
  for (auto it = std::filesystem::recursive_directory_iterator(repo); it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) all.push_back(it->path().lexically_relative(repo).generic_string());
  }
  // check-ignore exits with 1 when it ignores none of the paths.
  std::vector<std::string> args{"check-ignore", "--"};
  args.insert(args.end(), all.begin(), all.end());
  auto checked = git(args, repo);
  ASSERT_TRUE(checked) << checked.error().describe();
  ASSERT_TRUE(checked->exit.code == 0 || checked->exit.code == 1) << checked->err;
  std::set<std::string> git_ignored;
  std::istringstream lines(checked->out);
  for (std::string line; std::getline(lines, line);) git_ignored.insert(line);

  std::set<std::string> want;
  for (const auto& p : all)
    if (!git_ignored.contains(p)) want.insert(p);
  std::set<std::string> got;
  DirWalker walker(repo, WalkerOptions{.skip_hidden = false, .max_depth = {}, .keep = [](const WalkEntry& e) {
                                         return e.relative != ".git";
                                       }});
  while (auto e = walker.next())
    if (e->kind == platform::EntryKind::File) got.insert(e->relative);
  EXPECT_EQ(got, want);
  // Asked path by path without listing, as the watcher asks, the rules give
  // git's verdict too, whatever order the paths come in, and for paths that
  // are gone as for those that are there.
  const std::vector<std::string> gone{"build/gone.o", "sub/gone.tmp", "excl/gone", "new/dir/gone.txt"};
  all.insert(all.end(), gone.begin(), gone.end());
  args = {"check-ignore", "--"};
  args.insert(args.end(), gone.begin(), gone.end());
  auto gone_checked = git(args, repo);
  ASSERT_TRUE(gone_checked);
  std::istringstream gone_lines(gone_checked->out);
  for (std::string line; std::getline(gone_lines, line);) git_ignored.insert(line);
  EXPECT_TRUE(git_ignored.contains("build/gone.o"));
  DirWalker probe(repo, {});
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& p : all) EXPECT_EQ(probe.leaves_out(repo / p, false), git_ignored.contains(p)) << p;
    std::reverse(all.begin(), all.end());
  }
  // The tree exercises each rule: a good share of it is ignored, not all.
  EXPECT_GT(git_ignored.size(), 25u);
  EXPECT_TRUE(want.contains("important.log"));
  EXPECT_TRUE(want.contains("sub/keep.gen"));
}

TEST(LoadIgnoreFile, KeepsTheRulesUntilTheFileChanges) {
  scratch::ScratchDir dir;
  const auto file = dir.write(".gitignore", "*.a\n");
  // A file written just now may change again within the clock's step without
  // a new identity: its rules are read again each time until it has aged.
  auto fresh = load_ignore_file(file);
  ASSERT_TRUE(fresh);
  dir.write(".gitignore", "*.b\n");
  auto rewritten = load_ignore_file(file);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(rewritten->match("x.b", "x.b", false), IgnoreVerdict::Ignore);

  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(file, old);
  auto kept = load_ignore_file(file);
  ASSERT_TRUE(kept);
  EXPECT_EQ(load_ignore_file(file).get(), kept.get());  // not read again

  dir.write(".gitignore", "*.c\n# longer\n");
  std::filesystem::last_write_time(file, old);
  auto changed = load_ignore_file(file);
  ASSERT_TRUE(changed);
  EXPECT_NE(changed.get(), kept.get());
  EXPECT_EQ(changed->match("x.c", "x.c", false), IgnoreVerdict::Ignore);

  dir.write(".gitignore", "# nothing but a comment\n");
  EXPECT_FALSE(load_ignore_file(file));
  std::filesystem::remove(file);
  EXPECT_FALSE(load_ignore_file(file));
}

// Waits for `done`, failing the test (not hanging it) when that never comes.
template <typename Done>
bool eventually(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// A file of many rules takes a while to parse: whoever asks for it while a
// parse of it is under way waits for that parse instead of starting its own,
// and a caller that must not wait is told the rules are not ready and parses
// nothing.
TEST(IgnoreCache, AParseUnderWayIsSharedNotRepeated) {
  scratch::ScratchDir dir;
  const auto file = dir.write(".gitignore", "*.a\n");
  std::atomic<int> parses{0};
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  IgnoreCache cache([&](std::string_view text) {
    ++parses;
    open.wait();
    return IgnoreFile::parse(text);
  });
  std::shared_ptr<const IgnoreFile> first, second;
  std::thread a([&] { first = cache.load(file); });
  EXPECT_TRUE(eventually([&] { return parses.load() == 1; }));
  // Small enough to parse in place, but under way elsewhere: not parsed here.
  EXPECT_FALSE(cache.load_ready(file, SIZE_MAX));
  std::thread b([&] { second = cache.load(file); });
  EXPECT_TRUE(eventually([&] { return cache.waiting() == 1 || parses.load() > 1; }));
  gate.set_value();
  a.join();
  b.join();
  EXPECT_EQ(parses.load(), 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first->match("x.a", "x.a", false), IgnoreVerdict::Ignore);
}

TEST(IgnoreCache, ACallerThatMustNotWaitParsesOnlySmallFiles) {
  scratch::ScratchDir dir;
  const auto small = dir.write("small/.gitignore", "*.a\n");
  const auto large = dir.write("large/.gitignore", std::string(4096, '#') + "\n*.b\n");
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& f : {small, large}) std::filesystem::last_write_time(f, old);
  int parses = 0;
  IgnoreCache cache([&](std::string_view text) {
    ++parses;
    return IgnoreFile::parse(text);
  });
  auto got = cache.load_ready(small, 1024);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(parses, 1);
  EXPECT_FALSE(cache.load_ready(large, 1024));
  EXPECT_EQ(parses, 1);
  // Once parsed by a caller that may wait, it is ready to any.
  auto rules = cache.load(large);
  ASSERT_TRUE(rules);
  got = cache.load_ready(large, 1024);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->get(), rules.get());
  EXPECT_EQ(parses, 2);
  // A file that is not there is answered at once: no rules.
  got = cache.load_ready(dir.path() / "none" / ".gitignore", 0);
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
}

// A checkout in a folder the rules leave out (a worktree) is judged by its
// own rules and those its walk takes from above; a path outside the start is
// never left out, nor one whose rules are too long to parse in place until
// a walk has parsed them.
TEST(DirWalker, LeavesOutPathsWithoutListingThem) {
  scratch::ScratchDir dir;
  EnvOverride env_home("HOME", (dir.path() / "home").string());
  EnvOverride env_xdg("XDG_CONFIG_HOME", (dir.path() / "home" / "xdg").string());
  const auto repo = dir.path() / "repo";
  dir.write("repo/.git/HEAD", "ref: refs/heads/main\n");
  dir.write("repo/.gitignore", "build/\n.worktrees/\n*.log\n");
  dir.write("repo/.worktrees/wt/.git", "gitdir: /nowhere\n");
  dir.write("repo/.worktrees/wt/.gitignore", "out/\n");
  const auto big = dir.write("repo/big/.gitignore", std::string(kQuickIgnoreFile, '#') + "\n*.o\n");
  // Aged, so that its rules once parsed are kept.
  std::filesystem::last_write_time(big, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  dir.write("repo/src/a.c", "x");
  std::filesystem::create_directories(repo / "build");
  struct Case {
    std::string path;
    bool is_dir;
    bool left_out;
  };
  const std::vector<Case> cases{
      {"build", true, true},
      {"build/x.o", false, true},
      {"build/deep/new/y.c", false, true},
      {"src/a.c", false, false},
      {"src/a.log", false, true},
      {".worktrees/other.txt", false, true},
      {".worktrees/wt/src/a.c", false, false},
      {".worktrees/wt/out/b.o", false, true},
      {".worktrees/wt/a.log", false, true},
      {"big/x.o", false, false},  // rules not parsed yet
      {"big/x.c", false, false},
      {"../elsewhere/build/x.o", false, false},
  };
  DirWalker probe(repo, WalkerOptions{.parse_at_most = kQuickIgnoreFile});
  for (const auto& c : cases) EXPECT_EQ(probe.leaves_out(repo / c.path, c.is_dir), c.left_out) << c.path;
  // A walk, which may wait for a parse, has parsed them.
  DirWalker walk(repo, {});
  while (walk.next()) {
  }
  DirWalker parsed(repo, WalkerOptions{.parse_at_most = kQuickIgnoreFile});
  EXPECT_TRUE(parsed.leaves_out(repo / "big/x.o", false));
  EXPECT_FALSE(parsed.leaves_out(repo / "big/x.c", false));
}

#ifndef _WIN32
// Ignore files that are a pipe or a link to a terminal (at the root, in a
// folder, git's exclude file) are passed over: the walk and a listing end,
// the rules of the real files still apply, and keys waiting at the terminal
// are not taken.
TEST(DirWalker, PassesOverIgnoreFilesThatAreNotFiles) {
  scratch::ScratchDir dir;
  const auto repo = dir.path() / "repo";
  EnvOverride env_home("HOME", (dir.path() / "home").string());
  EnvOverride env_xdg("XDG_CONFIG_HOME", (dir.path() / "home" / "xdg").string());
  dir.write("repo/.git/HEAD", "ref: refs/heads/main\n");
  dir.write("repo/.ignore", "*.skip\n");
  dir.write("repo/keep.txt", "x");
  dir.write("repo/drop.skip", "x");
  dir.write("repo/sub/inner.txt", "x");
  dir.write("repo/sub/deeper/.gitignore", "*.tmp\n");
  dir.write("repo/sub/deeper/a.tmp", "x");
  dir.write("repo/sub/deeper/b.txt", "x");
  scratch::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(pty.type("keys\n"));
  std::filesystem::create_symlink(pty.slave, repo / ".gitignore");
  for (const auto& fifo : {repo / "sub" / ".gitignore", repo / ".git" / "info" / "exclude"}) {
    std::filesystem::create_directories(fifo.parent_path());
    ASSERT_EQ(std::system(("mkfifo '" + fifo.string() + "'").c_str()), 0);
  }

  std::set<std::string> files;
  DirWalker walker(repo, WalkerOptions{.skip_hidden = false, .max_depth = {}, .keep = [](const WalkEntry& e) {
                                         return e.relative != ".git";
                                       }});
  while (auto e = walker.next())
    if (e->kind == platform::EntryKind::File) files.insert(e->relative);
  EXPECT_EQ(files, (std::set<std::string>{".ignore", "keep.txt", "sub/inner.txt", "sub/deeper/.gitignore",
                                          "sub/deeper/b.txt"}));
  DirWalker listing(repo / "sub", WalkerOptions{.skip_hidden = false, .max_depth = 1, .keep = {}});
  std::set<std::string> listed;
  while (auto e = listing.next()) listed.insert(e->relative);
  EXPECT_EQ(listed, (std::set<std::string>{"", ".gitignore", "inner.txt", "deeper"}));
  EXPECT_EQ(pty.waiting(), "keys\n");
}
#endif

}  // namespace
}  // namespace nolva::disk
