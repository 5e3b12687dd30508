/*
 * Tests for choosing a new file's name, in two stages. name_refusal judges the typed text alone
 * under Windows or POSIX rules and returns the first refusal message, or none. check_new_file_name
 * then resolves the name inside a real scratch workspace and yields one of three results: Create
 * with the path and the folders still to make, Exists with the canonical path of a file to open
 * instead, or Refused with a message. The Workspace fixture builds that tree, and adds symbolic
 * links only off Windows. The last three suites cover the helpers for case-blind comparison, .git
 * detection and borrowing a neighbour's line ending.
 */
#include "disk/new_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "../skip.hpp"
#include "../test_files.hpp"
#include "platform/host.hpp"

namespace nolva::disk {
namespace {

namespace fs = std::filesystem;
using Refused = NewFileCheck::Refused;
using Exists = NewFileCheck::Exists;
using Create = NewFileCheck::Create;

// The refused part of the name is put before this text, so for "docs/aux" the message starts with
// "aux", not with the whole path.
constexpr const char* kDevice = " is a device on Windows, with any extension, and cannot be a file.";
constexpr const char* kTrailing =
    "A name cannot end in a dot or a space: Windows drops them, and the file would be somebody else's.";
constexpr const char* kDirectory = "That names a directory: put the file's name after the slash.";
constexpr const char* kEmptyPart = "Two slashes in a row leave a part of the name empty.";
constexpr const char* kDots = "`.` and `..` are not allowed: name the file from the directory shown, downwards.";
constexpr const char* kControl = "A name cannot hold a control character.";
constexpr const char* kGit = "Nothing goes inside .git: that is git's own directory.";

// Joins n copies of s; any n of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A name that breaks several rules shows which rule wins. For "a:b\tc", Windows rules report the
// colon, while POSIX rules allow the colon and report the tab.
TEST(NameRefusal, RefusesByTheTextAloneInRuleOrder) {
  // Each euro sign is 3 bytes, so 200 of them are 200 UTF-16 units, within Windows' 255. Windows
  // rules still refuse the name on its 600 bytes, so they apply the byte limit too.
  const std::string euro200 = repeat("\xE2\x82\xAC", 200);  // 200 characters, 600 bytes
  // Each emoji is two UTF-16 units, so 128 give 256 units, one over Windows' limit. POSIX rules
  // instead count 4 × 128 = 512 bytes.
  const std::string emoji128 = repeat("\xF0\x9F\x98\x80", 128);  // 256 UTF-16 units, 512 bytes
  struct Case {
    std::string name;
    std::optional<std::string> windows;  // none: accepted
    std::optional<std::string> posix;
  } cases[] = {
      {"", "A new file needs a name.", "A new file needs a name."},
      {"/etc/passwd", "A name from the directory shown, not from the top of a disk: no leading slash.",
       "A name from the directory shown, not from the top of a disk: no leading slash."},
      {"\\x", "A name from the directory shown, not from the top of a disk: no leading slash.",
       "A name from the directory shown, not from the top of a disk: no leading slash."},
      {"a/", kDirectory, kDirectory},
      {"a//", kDirectory, kDirectory},
      {"a\\", kDirectory, std::nullopt},
      {"a//b.md", kEmptyPart, kEmptyPart},
      {"../x", kDots, kDots},
      {"a/./b", kDots, kDots},
      {"..\\x", kDots, std::nullopt},
      {"a:b\tc", "`:` cannot be in a file name on Windows.", kControl},
      {"what?.md", "`?` cannot be in a file name on Windows.", std::nullopt},
      {"q\"uote", "`\"` cannot be in a file name on Windows.", std::nullopt},
      {"bell\a", kControl, kControl},
      {"c1\xC2\x85", kControl, kControl},
      {std::string("nul\0byte", 8), kControl, kControl},
      {euro200, "A part of a name can be at most 255 bytes long on Linux and macOS, and this one is 600 in UTF-8.",
       "A part of a name can be at most 255 bytes long on Linux and macOS, and this one is 600 in UTF-8."},
      {emoji128, "A part of a name can be at most 255 characters long on Windows, and this one is 256.",
       "A part of a name can be at most 255 bytes long on Linux and macOS, and this one is 512 in UTF-8."},
      {std::string(255, 'a'), std::nullopt, std::nullopt},
      {"notes.", kTrailing, std::nullopt},
      {"notes ", kTrailing, std::nullopt},
      {".gitignore", std::nullopt, std::nullopt},
      {".GIT/config", kGit, kGit},
      {"sub/.git", kGit, kGit},
      {"con.txt", std::string("con.txt") + kDevice, std::nullopt},
      {"Con.md", std::string("Con.md") + kDevice, std::nullopt},
      {"LPT3.log", std::string("LPT3.log") + kDevice, std::nullopt},
      {"NUL .txt", std::string("NUL .txt") + kDevice, std::nullopt},
      {"docs/aux", std::string("aux") + kDevice, std::nullopt},
      {"COM0.txt", std::nullopt, std::nullopt},
      {"console.txt", std::nullopt, std::nullopt},
      {"CON1.txt", std::nullopt, std::nullopt},
      {" CON.txt", std::nullopt, std::nullopt},
      {"docs/api/notes.md", std::nullopt, std::nullopt},
      {"back\\slash", std::nullopt, std::nullopt},
  };
  // Every name is judged under both rule sets, since most cases differ only in which set refuses
  // them.
  for (const auto& c : cases) {
    EXPECT_EQ(name_refusal(c.name, NameRules::Windows), c.windows) << "windows: " << c.name;
    EXPECT_EQ(name_refusal(c.name, NameRules::Posix), c.posix) << "posix: " << c.name;
  }
}

// A workspace with a docs folder, a README and, where the tests can make
// symbolic links (not in the Windows build), links in and out.
struct Workspace : ::testing::Test {
  // dir must be declared before root: members are initialised in declaration order, and root reads
  // dir.path().
  scratch::ScratchDir dir;
  fs::path root = dir.path() / "repo";
  // Without links, SetUp stops before making any symlinks, and the link cases are skipped or
  // guarded.
  const bool links = !platform::host_is_windows();
  void SetUp() override {
    dir.write("repo/docs/guide.md", "g\n");
    dir.write("repo/README.md", "r\n");
    dir.write("outside/x.md", "x\n");
    fs::create_directories(root / ".git");
    if (!links) return;
    // The links cover a folder outside the workspace, an inside folder, .git under another name, a
    // missing target, a two-link loop and a file outside.
    fs::create_symlink(dir.path() / "outside", root / "out");
    fs::create_symlink(root / "docs", root / "docs-link");
    fs::create_symlink(root / ".git", root / "hidden");
    fs::create_symlink(root / "gone.md", root / "dangling.md");
    fs::create_symlink(root / "loop-b.md", root / "loop-a.md");
    fs::create_symlink(root / "loop-a.md", root / "loop-b.md");
    fs::create_symlink(dir.path() / "outside" / "x.md", root / "x-link.md");
  }
  // An empty in means the folder shown is the workspace root itself.
  NewFileCheck check(std::string_view name, NameRules rules = NameRules::Posix, fs::path in = {}) {
    return check_new_file_name(root, in.empty() ? root : in, name, rules);
  }
};

TEST_F(Workspace, NewNamesAreMadeWithTheFoldersOnTheWay) {
  // Create's second member lists only the folders still to make. It is none when the parent
  // exists, "api/" when docs exists but api does not, and "a/b/" when both are new.
  EXPECT_EQ(check("notes.md").result, (NewFileCheck::Result{Create{root / "notes.md", std::nullopt}}));
  EXPECT_EQ(check("docs/api/notes.md").result, (NewFileCheck::Result{Create{root / "docs" / "api" / "notes.md", "api/"}}));
  EXPECT_EQ(check("a/b/c.md").result, (NewFileCheck::Result{Create{root / "a" / "b" / "c.md", "a/b/"}}));
  // Through a link that stays inside, the path keeps the link's name.
  if (links) {
    // The created path keeps the link's name rather than the resolved docs path.
    EXPECT_EQ(check("docs-link/new.md").result,
              (NewFileCheck::Result{Create{root / "docs-link" / "new.md", std::nullopt}}));
  }
  EXPECT_EQ(check("new.md", NameRules::Posix, root / "docs").result,
            (NewFileCheck::Result{Create{root / "docs" / "new.md", std::nullopt}}));
}

TEST_F(Workspace, ExistingFilesOpenInsteadAndDirectoriesAreRefused) {
  // Exists holds the canonical path, so an existing file reached through docs-link resolves to
  // docs/guide.md.
  EXPECT_EQ(check("README.md").result, (NewFileCheck::Result{Exists{fs::canonical(root / "README.md")}}));
  if (links) {
    EXPECT_EQ(check("docs-link/guide.md").result,
              (NewFileCheck::Result{Exists{fs::canonical(root / "docs" / "guide.md")}}));
  }
  EXPECT_EQ(check("docs").result, (NewFileCheck::Result{Refused{"docs is a directory, not a file."}}));
  EXPECT_EQ(check("README.md/x.md").result,
            (NewFileCheck::Result{Refused{"README.md is a file, so nothing can go inside it."}}));
}

TEST_F(Workspace, LinksOutOfTheWorkspaceOrIntoGitAreRefused) {
  // This test needs the links that SetUp makes only off Windows.
  NOLVA_SKIP_ON_WINDOWS("symbolic links made with symlink()");
  // For a new file, the refusal names the link's full path. For an existing file, it names the
  // path as typed.
  const auto out = (root / "out").string();
  struct Case {
    std::string name;
    std::string want;
  } cases[] = {
      {"out/new.md", out + " leads outside this workspace through a link, and nothing is made there."},
      {"out/x.md", "out/x.md leads outside this workspace through a link, and nothing there is opened to edit."},
      {"x-link.md", "x-link.md leads outside this workspace through a link, and nothing there is opened to edit."},
      {"dangling.md", "dangling.md is a link to something that is not there, and nothing is made through one."},
      {"loop-a.md", "loop-a.md is a link that loops back on itself, and nothing is made through one."},
      {"hidden/config",
       "hidden/config leads into .git once its links and short names are followed, and nothing goes inside .git: "
       "that is git's own directory."},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.name).result, (NewFileCheck::Result{Refused{c.want}})) << c.name;
  // The folder shown is itself a link out: anything made in it is refused.
  EXPECT_EQ(check("fresh.md", NameRules::Posix, root / "out").result,
            (NewFileCheck::Result{Refused{out + " leads outside this workspace through a link, and nothing is made there."}}));
}

// The probe shows whether this file system itself finds README.md under another spelling.
TEST_F(Workspace, CaseBlindLookupsTakeTheSpellingOnDiskOnlyUnderWindowsRules) {
  // A file system that finds a name under any spelling (Windows') keeps the
  // spelling typed; where only a case-blind listing finds it, the one on disk.
  const bool case_blind_files = fs::exists(root / "README.MD");
  // POSIX names differ by case: README.MD is a new file beside README.md.
  if (!case_blind_files) {
    EXPECT_EQ(check("README.MD").result, (NewFileCheck::Result{Create{root / "README.MD", std::nullopt}}));
  }
  // Under Windows rules, even a case-sensitive file system finds README.md through a case-blind
  // listing.
  EXPECT_EQ(check("README.MD", NameRules::Windows).result, (NewFileCheck::Result{Exists{fs::canonical(root / "README.md")}}));
  // The new folder API keeps its typed spelling. The existing docs folder takes the spelling on
  // disk only when the file system needed a listing to find it.
  EXPECT_EQ(check("DOCS/API/n.md", NameRules::Windows).result,
            (NewFileCheck::Result{Create{root / (case_blind_files ? "DOCS" : "docs") / "API" / "n.md", "API/"}}));
  // A case-blind file system cannot hold Docs beside docs, so the tie-break below cannot be set up
  // there.
  if (case_blind_files) return;
  // Of several spellings, the smallest in byte order.
  dir.write("repo/Docs/other.md", "");
  // Both Docs and docs match dOCS, and 'D' (0x44) is smaller than 'd' (0x64), so Docs is chosen.
  EXPECT_EQ(check("dOCS/new.md", NameRules::Windows).result,
            (NewFileCheck::Result{Create{root / "Docs" / "new.md", std::nullopt}}));
}

TEST(EqIgnoreCase, FoldsUnicodeSimpleMappings) {
  EXPECT_TRUE(eq_ignore_case("README.md", "readme.MD"));
  EXPECT_TRUE(eq_ignore_case("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"));  // Été / éTÉ
  EXPECT_FALSE(eq_ignore_case("a", "ab"));
  // Only simple one-to-one mappings are used, so ß never becomes "ss" and the two names differ.
  EXPECT_FALSE(eq_ignore_case("stra\xC3\x9F" "e", "strasse"));
}

// Only the part directly below the root is checked. A .git in the root's own path does not count,
// and a trailing slash on the root changes nothing.
TEST(InsideGit, LooksOnlyBelowTheRoot) {
  EXPECT_TRUE(inside_git("/w", "/w/.GIT/x"));
  EXPECT_FALSE(inside_git("/srv/.git/worktree", "/srv/.git/worktree/src/a"));
  EXPECT_FALSE(inside_git("/w", "/w/.gitignore"));
  EXPECT_TRUE(inside_git("/w/", "/w/.git"));
  EXPECT_FALSE(inside_git("/w/.git/", "/w/.git/wt/x"));
}

// Files are taken in byte order of name. Files holding a NUL byte, empty files and files with no
// line break give nothing, and the next file is tried. "\nfirst" gives Lf from its first break.
TEST(NeighbourLineEnding, TakesTheFirstTextFileInPathOrder) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<LineEnding> want;
  } cases[] = {
      {{{"a.txt", "x\r\ny\n"}, {"b.txt", "x\n"}}, LineEnding::Crlf},
      {{{"B.txt", "x\n"}, {"a.txt", "x\r\n"}}, LineEnding::Lf},  // "B" sorts before "a"
      {{{"0.bin", std::string("a\0\r\n", 4)}, {"1.txt", ""}, {"2.txt", "no break"}, {"3.txt", "\nfirst"}},
       LineEnding::Lf},
      {{{"a.bin", std::string("\0\n", 2)}, {"b.txt", ""}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    scratch::ScratchDir dir;
    for (const auto& [name, content] : c.files) dir.write(name, content);
    // "0-folder" sorts before "0.bin" because '-' is 0x2D and '.' is 0x2E. The folder is never
    // read as a file.
    fs::create_directories(dir.path() / "0-folder");
    EXPECT_EQ(neighbour_line_ending(dir.path()), c.want);
  }
  // A folder that does not exist gives no line ending.
  EXPECT_EQ(neighbour_line_ending("/no/such/folder"), std::nullopt);

  // Only the first 32 files are read.
  scratch::ScratchDir many;
  // Files 00 to 31 fill the 32-file limit with empty files, so 99.txt and its CRLF are never
  // reached.
  for (int i = 0; i < 32; ++i) many.write(fmt::format("{:02}.txt", i), "");
  many.write("99.txt", "x\r\n");
  EXPECT_EQ(neighbour_line_ending(many.path()), std::nullopt);
}

}  // namespace
}  // namespace nolva::disk
