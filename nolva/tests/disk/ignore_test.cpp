#include "disk/ignore.hpp"

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk/walker.hpp"
#include "platform/process.hpp"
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
    "mid/*/leaf\n");
  for (const char* f : {"a.log", "important.log", "sub/b.log", "sub/important.log", "build/out.o", "sub/build/out.o",
                        "doc/frotz/f", "x/doc/frotz/f", "cache/c", "sub/cache/c", "foo/test.json", "foo/bar/hello.c",
                        "deep/d", "s/t/deep/d", "s/deep", "abc/x/y", "abcd", "a/b", "a/x/b", "a/x/y/b", "a/xb",
                        "#hash", "!bang", "trail", "trail   ", "space ", "space", "a.txt", "c.txt", "d.txt", "ax.dat",
                        "dx.dat", "7.num", "x7.num", "z.q", "zz.q", "excl/keep.txt", "excl/other", "x.gen",
                        "sub/keep.gen", "sub/other.gen", "sub/onlydir", "dd/onlydir/file", "secret.txt",
                        "sub/secret.txt", "g.glob", "keep.glob", "sub/t.tmp", "t.tmp", "mid/x/leaf", "mid/x/y/leaf",
                        "plain.txt", ".hidden"})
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
  // The tree exercises each rule: a good share of it is ignored, not all.
  EXPECT_GT(git_ignored.size(), 25u);
  EXPECT_TRUE(want.contains("important.log"));
  EXPECT_TRUE(want.contains("sub/keep.gen"));
}

}  // namespace
}  // namespace nolva::disk
