/*
 * Tests program lookup: splitting PATHEXT and PATH text, deciding which extensions can be started,
 * and resolving a name to one file or to a refusal text. The Windows rules run against a fake
 * LookupSystem whose file check consults an in-memory set, so those cases run on any host. The
 * POSIX and folder cases use real scratch files and a PATH replaced through PathGuard. Refusals
 * are compared as whole texts, since the exact wording is what the user reads.
 */
#include "program_lookup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "path_guard.hpp"
#include "platform/env.hpp"
#include "test_files.hpp"
#include "skip.hpp"

namespace nolva {
namespace {

// Windows rules over a made-up set of files.
LookupSystem windows_system(std::set<std::string> files, std::vector<std::string> dirs,
                            std::optional<std::string> pathext = std::nullopt) {
  // Builds the fake system: is_file answers true only for exact strings in the set, so case and
  // separators must match the paths the lookup composes, while is_startable uses the real
  // extension test.
  LookupSystem sys;
  sys.style = PathStyle::Windows;
  sys.extensions = pathext_list(pathext);
  sys.search_dirs = std::move(dirs);
  sys.is_file = [files = std::move(files)](const std::string& p) { return files.contains(p); };
  sys.is_startable = [](const std::string& p) { return is_startable_extension(p); };
  return sys;
}

TEST(PathextList, DropsPiecesWithoutADotAndLowerCases) {
  // Per these expectations, empty pieces and pieces without a leading dot, such as COM, are
  // dropped and the rest are lower-cased; with no PATHEXT value at all, a default list of four is
  // used.
  EXPECT_EQ(pathext_list(std::string(".EXE;;COM;.Ps1")), (std::vector<std::string>{".exe", ".ps1"}));
  EXPECT_EQ(pathext_list(std::nullopt), (std::vector<std::string>{".com", ".exe", ".bat", ".cmd"}));
}

TEST(SearchDirs, KeepOnlyAbsoluteEntries) {
  // Relative and empty entries such as `.` and `rel\d` are dropped, a quoted entry keeps its
  // semicolon as part of the folder name, and the POSIX split keeps a trailing slash as given.
  EXPECT_EQ(windows_search_dirs("C:\\a;.;;\"C:\\b;c\";rel\\d;D:\\e"),
            (std::vector<std::string>{"C:\\a", "C:\\b;c", "D:\\e"}));
  EXPECT_EQ(posix_search_dirs("/usr/bin::.:bin:/opt/x/"), (std::vector<std::string>{"/usr/bin", "/opt/x/"}));
}

TEST(StartableExtension, ExactlyTheFourKindsInAnyCase) {
  struct Case { const char* path; bool want; };
  // Only the final component's extension counts, and a trailing separator is ignored: `a.cmd\` is
  // startable, while `..` after `t.exe`, a bare `.exe` and `.exex` are not.
  const Case cases[] = {{"a.EXE", true}, {"a.cmd", true}, {"a.Bat", true}, {"a.com", true}, {"a.ps1", false},
                        {"a.exex", false}, {"a", false}, {".exe", false}, {"dir.exe\\tool", false},
                        {"C:\\t\\a.cmd\\", true}, {"C:\\t.exe\\..", false}};
  for (const auto& c : cases) EXPECT_EQ(is_startable_extension(c.path), c.want) << c.path;
}

TEST(FindOnPathWindows, PrefersStartableFilesAcrossPath) {
  struct Case {
    const char* what;
    std::set<std::string> files;
    std::string name;
    std::optional<std::string> preferred;
    std::string want;  // starts with "!" for a refusal text
  };
  const std::vector<std::string> dirs{"C:\\one", "C:\\two", "C:\\three"};
  // Every case searches the same three folders in order. The cases show that a startable extension
  // anywhere on PATH beats a non-startable file found earlier, that a preferred path is used only
  // when it exists, and that a relative name with a folder part is refused rather than searched.
  const Case cases[] = {
      {"tool and tool.cmd: the script wins, lower-cased", {"C:\\one\\tool", "C:\\one\\tool.cmd"}, "tool", {},
       "C:\\one\\tool.cmd"},
      {"ps1 early, exe later", {"C:\\one\\tool.ps1", "C:\\three\\tool.exe"}, "tool", {}, "C:\\three\\tool.exe"},
      {"only a file without extension", {"C:\\two\\tool"}, "tool", {}, "C:\\two\\tool"},
      {"a name with its extension", {"C:\\two\\tool.cmd"}, "tool.cmd", {}, "C:\\two\\tool.cmd"},
      {"nothing", {}, "tool", {}, "!`tool` was not found on PATH."},
      {"relative with a directory part", {"C:\\one\\bin\\tool.exe"}, "bin\\tool", {},
       "!`bin\\tool` is a relative path, and nolva will not resolve one here: it would be resolved against the "
       "repository on screen. Give an absolute path, or a bare name to look up on PATH."},
      {"absolute and missing: no word of PATH", {}, "C:\\bin\\tool.exe", {},
       "!nolva found no file to start at `C:\\bin\\tool.exe`. Check the path, or give a bare name to look up on "
       "PATH."},
      {"absolute without extension", {"C:\\bin\\tool.cmd"}, "C:\\bin\\tool", {}, "C:\\bin\\tool.cmd"},
      {"preferred path that exists", {"C:\\Program Files\\x\\tool.exe"}, "tool",
       "C:\\Program Files\\x\\tool.exe", "C:\\Program Files\\x\\tool.exe"},
      {"preferred path that is missing", {"C:\\two\\tool.exe"}, "tool", "C:\\gone\\tool.exe", "C:\\two\\tool.exe"},
  };
  for (const auto& c : cases) {
    auto got = find_on_path(windows_system(c.files, dirs), c.name, c.preferred);
    if (c.want.starts_with('!')) {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error(), c.want.substr(1)) << c.what;
    } else {
      // The streamed got.error() is evaluated only when the assertion fails, that is, only when
      // got holds an error.
      ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error();
      EXPECT_EQ(*got, c.want) << c.what;
    }
  }
}

TEST(FindOnPathWindows, OnlyPathextEntriesAndTheNameAreCandidates) {
  // Although C:\one\tool.cmd exists, pathext_candidates lists only names made by appending a
  // PATHEXT entry that name an existing file.
  auto sys = windows_system({"C:\\one\\tool.cmd.com", "C:\\one\\tool.cmd"}, {"C:\\one"});
  EXPECT_EQ(pathext_candidates(sys, "C:\\one", "tool.cmd"), (std::vector<std::string>{"C:\\one\\tool.cmd.com"}));
  // With PATHEXT limited to .EXE;.PS1, .ps1 becomes a candidate and wins over the extensionless
  // file, even though it is not a startable kind.
  auto ps = windows_system({"C:\\one\\tool.ps1", "C:\\one\\tool"}, {"C:\\one"}, std::string(".EXE;.PS1"));
  EXPECT_EQ(resolve_in_dir(ps, "C:\\one", "tool"), "C:\\one\\tool.ps1");
  auto unset = windows_system({"C:\\one\\tool.exe"}, {});
  // With no search folders at all, even an existing file is not found.
  unset.search_dirs.reset();
  EXPECT_FALSE(find_on_path(unset, "tool", std::nullopt).has_value());
}

using testing::PathGuard;

TEST(FindOnPathPosix, ExecutableFilesWinOverEarlierPlainOnes) {
  NOLVA_SKIP_ON_WINDOWS("the POSIX lookup: executable files on a colon-separated PATH");
  scratch::ScratchDir dir;
  dir.write("one/tool", "plain");
  auto runnable = dir.write("two/tool", "#!/bin/sh\n", true);
  std::filesystem::create_directories(dir.path() / "one/dironly");
  // PATH mixes a relative entry and an empty one with the two real folders. Both are skipped, and
  // the executable file in two beats the plain file earlier in one.
  PathGuard path("rel:" + (dir.path() / "one").string() + "::" + (dir.path() / "two").string());
  auto got = find_on_path("tool");
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, runnable);
  EXPECT_FALSE(find_on_path("dironly").has_value());  // a directory is never a candidate

  // Only the plain file: found, and left to the plan to refuse.
  PathGuard only_plain((dir.path() / "one").string());
  EXPECT_EQ(find_on_path("tool").value(), dir.path() / "one/tool");
  // An absolute path to an existing file is returned as given, without a PATH search.
  EXPECT_EQ(find_on_path((dir.path() / "two/tool").string()).value(), runnable);
  EXPECT_EQ(find_on_path("sub/tool").error(),
            "`sub/tool` is a relative path, and nolva will not resolve one here: it would be resolved against the "
            "repository on screen. Give an absolute path, or a bare name to look up on PATH.");
}

// A path to a folder names no program: the refusal says what it is rather
// than that nothing is there.
TEST(FindOnPath, AFolderIsToldApartFromNothing) {
  scratch::ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "sub");
  const std::string sub = (dir.path() / "sub").string(), gone = (dir.path() / "gone").string();
  EXPECT_EQ(find_on_path(sub).error(), "`" + sub +
                                           "` is a folder, and nolva starts a file. Name the program inside it, or "
                                           "give a bare name to look up on PATH.");
  EXPECT_EQ(find_on_path(gone).error(),
            "nolva found no file to start at `" + gone + "`. Check the path, or give a bare name to look up on PATH.");
}

}  // namespace
}  // namespace nolva
