/*
 * Tests for the path helpers that compare and clean paths without touching the disk.
 * folded_components splits a path into comparable components under a given style. same_path and
 * path_starts_with compare those component lists, and path_key with key_starts_with must give the
 * same answers. workspace_key turns a folder into a slug plus a 16-character hex suffix.
 * absolute_clean_path and the windows_ helpers resolve and split paths lexically, the Windows ones
 * apart from the host.
 */
#include "paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "windows_paths.hpp"

namespace nolva {
namespace {

using Components = std::vector<std::string>;

// Windows folding lowercases ASCII, keeps the root separator as its own "\\" component, drops
// empty and "." components and keeps "..". A drive root alone folds to just "c:" and a bare "\\"
// to nothing. A UNC server and share fold into one first component, and a verbatim prefix stays
// glued to it. Non-ASCII bytes pass through unchanged.
TEST(FoldedComponents, WindowsSpellingsOfOnePlaceFoldAlike) {
  struct Case { const char* path; Components want; };
  const Case cases[] = {
      {"C:\\Work\\Repo", {"c:", "\\", "work", "repo"}},
      {"c:/work/repo/", {"c:", "\\", "work", "repo"}},
      {"C:\\WORK\\repo\\\\", {"c:", "\\", "work", "repo"}},
      {"C:\\", {"c:"}},
      {"\\", {}},
      {"C:\\a\\..\\b", {"c:", "\\", "a", "..", "b"}},
      {"C:\\a\\.\\b", {"c:", "\\", "a", "b"}},
      {".\\a", {".", "a"}},
      {"\\\\Server\\Share\\x", {"\\\\server\\share", "\\", "x"}},
      {"\\\\?\\C:\\x", {"\\\\?\\c:", "\\", "x"}},
      {"C:\\Users\\Ada\\\xC3\x9c" "berprojekt", {"c:", "\\", "users", "ada", "\xC3\x9c" "berprojekt"}},
  };
  for (const auto& c : cases) EXPECT_EQ(folded_components(c.path, PathStyle::Windows), c.want) << c.path;
}

// Under POSIX the root is the component "/", case is kept, and a leading "." survives while inner
// ones go.
TEST(FoldedComponents, PosixKeepsCaseAndDropsOnlyEmptyAndInnerDots) {
  struct Case { const char* path; Components want; };
  const Case cases[] = {
      {"/Work/Repo/", {"/", "Work", "Repo"}},
      {"/a//b/./c", {"/", "a", "b", "c"}},
      {"./a", {".", "a"}},
      {"/a/../b", {"/", "a", "..", "b"}},
      {"/", {"/"}},
  };
  for (const auto& c : cases) EXPECT_EQ(folded_components(c.path, PathStyle::Posix), c.want) << c.path;
}

// Prefixes are matched whole component by component, so "/work/repo" does not cover
// "/work/repository". "/" is not under "/work", since it has fewer components. An empty prefix has
// no components and so covers anything.
TEST(SamePath, ComparesComponentsNotCharacters) {
  EXPECT_TRUE(same_path("/work/repo", "/work//repo/"));
  // Names differing in case are one on Windows, two on POSIX: the host's rule.
  EXPECT_EQ(same_path("/work/repo", "/work/Repo"), kNativePathStyle == PathStyle::Windows);
  EXPECT_FALSE(same_path("/work/repo", "/work/repo2"));
  EXPECT_TRUE(path_starts_with("/work", "/work/repo/src"));
  EXPECT_TRUE(path_starts_with("/work", "/work"));
  EXPECT_FALSE(path_starts_with("/work/repo", "/work/repository"));
  EXPECT_FALSE(path_starts_with("/work", "/"));
  EXPECT_TRUE(path_starts_with("", "/anything"));
}

// Keys answer exactly as the comparisons they stand in for, pair by pair.
TEST(PathKey, AgreesWithSamePathAndPathStartsWith) {
  // Sixteen spellings that mix equal-by-components forms with near misses such as "/workrepo" and
  // "/work/repo2", so each key rule meets both outcomes.
  const std::filesystem::path paths[] = {
      "/", "/work", "/work/", "/work//repo", "/work/repo", "/work/Repo", "/work/repo2", "/work/repo/src",
      "/work/./repo/src/", "/work/repository", "", "./a", "a", "a/b", "/a/../b", "/workrepo",
  };
  // All 256 ordered pairs are checked, so key_starts_with is tested in both directions for every
  // pair.
  for (const auto& a : paths) {
    for (const auto& b : paths) {
      SCOPED_TRACE(a.string() + " | " + b.string());
      EXPECT_EQ(path_key(a) == path_key(b), same_path(a, b));
      EXPECT_EQ(key_starts_with(path_key(a), path_key(b)), path_starts_with(a, b));
    }
  }
}

// A verbatim prefix makes "\\\\?\\C:\\x" differ from "C:\\x", because the prefix belongs to the
// first component. ".." is compared as text, never resolved. "C:\\" and "c:" are equal because
// both fold to the single component "c:".
TEST(SamePath, WindowsComparesFoldedComponents) {
  struct Case { const char* a; const char* b; bool same; };
  const Case same[] = {
      {"C:\\Work\\Repo", "c:/work/repo/", true},
      {"C:\\Work\\Repo", "C:\\Work\\Repo2", false},
      {"\\\\?\\C:\\x", "C:\\x", false},
      {"C:\\a\\..\\b", "C:\\b", false},  // .. is not resolved
      {"C:\\", "c:", true},
  };
  for (const auto& c : same) EXPECT_EQ(same_path(c.a, c.b, PathStyle::Windows), c.same) << c.a << " | " << c.b;

  // "C:\\" folds to only "c:", shorter than "C:\\Work", so it is not under it.
  const Case under[] = {
      {"C:\\Work", "C:\\work\\repo\\src", true},
      {"C:\\Work", "c:/WORK", true},
      {"C:\\Work\\Repo", "C:\\Work\\Repository", false},
      {"C:\\Work", "C:\\", false},
      {"", "C:\\anything", true},
      {"\\\\srv\\share", "\\\\SRV\\Share\\dir", true},
  };
  for (const auto& c : under)
    EXPECT_EQ(path_starts_with(c.a, c.b, PathStyle::Windows), c.same) << c.a << " | " << c.b;
}

// The slug comes from the last component: a bare drive gives "c", leading and trailing dashes are
// trimmed while inner ones stay, and non-ASCII bytes drop out of it. With no components the slug
// is "workspace".
TEST(WorkspaceKey, WorkedExamplesOverWindowsComponents) {
  struct Case { const char* path; const char* key; };
  const Case cases[] = {
      {"C:\\Work\\My Project", "my-project-64b37e61c9e851b8"},
      {"C:\\", "c-f69731190d7dbf08"},
      {"C:\\Users\\Ada\\\xC3\x9c" "berprojekt", "berprojekt-7514f2848a4458fb"},
      {"C:\\x\\--a--b--", "a--b-485359601f9a5437"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(workspace_key_of(folded_components(c.path, PathStyle::Windows)), c.key) << c.path;
  EXPECT_EQ(workspace_key_of({}), "workspace-cbf29ce484222325");
}

// Case folding and space-to-dash make different folders share a slug; the hex suffix still tells
// them apart. Slugs are cut to 32 characters, and a name with no ASCII letters falls back to
// "workspace".
TEST(WorkspaceKey, SlugIsCutAndNonAsciiBecomesWorkspace) {
  auto a = workspace_key("/one/My Project");
  auto b = workspace_key("/two/my-project");
  EXPECT_EQ(a.substr(0, a.size() - 16), "my-project-");
  EXPECT_EQ(b.substr(0, b.size() - 16), "my-project-");
  EXPECT_NE(a, b);
  auto long_key = workspace_key("/x/" + std::string(40, 'q'));
  EXPECT_EQ(long_key, std::string(32, 'q') + long_key.substr(32));
  auto only_letters = workspace_key("/x/\xC3\x84\xC3\x96");
  EXPECT_EQ(only_letters.substr(0, 10), "workspace-");
}

// Cleaning resolves against cwd. Verbatim UNC becomes plain UNC, and a verbatim drive loses its
// prefix and gets an uppercase letter. A rooted "\\top" takes cwd's drive, and ".." past the root
// stops at the root.
TEST(AbsoluteCleanPath, WindowsRules) {
  struct Case { const char* path; const char* cwd; const char* want; };
  const Case cases[] = {
      {"\\\\?\\UNC\\srv\\share\\dir", "C:\\", "\\\\srv\\share\\dir"},
      {"\\\\?\\c:\\x\\y", "C:\\", "C:\\x\\y"},
      {"..\\x", "C:\\a\\b", "C:\\a\\x"},
      {"C:/a/./b//c", "D:\\", "C:\\a\\b\\c"},
      {"\\top", "D:\\work", "D:\\top"},
      {"..\\..\\..", "C:\\a", "C:\\"},
      {"\\\\srv\\share\\a\\..\\b", "C:\\", "\\\\srv\\share\\b"},
  };
  for (const auto& c : cases) {
    auto got = windows_absolute_clean_path(c.path, c.cwd);
    ASSERT_TRUE(got.has_value()) << c.path;
    EXPECT_EQ(*got, c.want) << c.path;
  }
  // Empty input yields no path rather than cwd.
  EXPECT_FALSE(windows_absolute_clean_path("", "C:\\").has_value());
  // Verbatim and ordinary spellings differ until both are cleaned.
  EXPECT_NE(folded_components("\\\\?\\C:\\x", PathStyle::Windows), folded_components("C:\\x", PathStyle::Windows));
  EXPECT_EQ(folded_components(*windows_absolute_clean_path("\\\\?\\C:\\x", "C:\\"), PathStyle::Windows),
            folded_components("C:\\x", PathStyle::Windows));
}

TEST(AbsoluteCleanPath, NativeFormIsTheHostsOwn) {
  // POSIX cleans lexically and drops a trailing separator; Windows follows
  // the full-path rules, which keep one, on the current folder's drive.
  const bool windows = kNativePathStyle == PathStyle::Windows;
  // On Windows a rooted path lands on the drive of the current folder, so the expected strings are
  // built from it.
  const std::string drive = std::filesystem::current_path().root_name().string();
  auto got = absolute_clean_path("/a/b/../c/./d/");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->string(), windows ? drive + "\\a\\c\\d\\" : "/a/c/d");
  EXPECT_TRUE(same_path(*got, windows ? drive + "\\a\\c\\d" : "/a/c/d"));
  EXPECT_EQ(absolute_clean_path("/")->string(), windows ? drive + "\\" : "/");
  EXPECT_FALSE(absolute_clean_path("").has_value());
  // A relative path is resolved against the current folder, which must then be its prefix.
  auto relative = absolute_clean_path("x/y");
  ASSERT_TRUE(relative.has_value());
  EXPECT_TRUE(relative->is_absolute());
  EXPECT_TRUE(relative->string().ends_with(windows ? "\\x\\y" : "/x/y"));
  EXPECT_TRUE(path_starts_with(std::filesystem::current_path(), *relative));
}

// "C:\\" has neither parent nor name, and "tool" has an empty parent. A UNC parent keeps its
// trailing separator.
TEST(WindowsPaths, AbsolutenessParentAndName) {
  struct Case { const char* path; bool absolute; const char* parent; const char* name; };
  const Case cases[] = {
      {"C:\\bin\\tool.exe", true, "C:\\bin", "tool.exe"},
      {"bin\\tool", false, "bin", "tool"},
      {".\\tool", false, ".", "tool"},
      {"tool", false, "", "tool"},
      {"C:tool", false, "C:", "tool"},  // drive-relative: it has a directory part
      {"C:\\", true, "", ""},
      {"\\\\srv\\share\\x", true, "\\\\srv\\share\\", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_is_absolute(c.path), c.absolute) << c.path;
    EXPECT_EQ(windows_parent(c.path), c.parent) << c.path;
    EXPECT_EQ(windows_file_name(c.path), c.name) << c.path;
  }
}

}  // namespace
}  // namespace nolva
