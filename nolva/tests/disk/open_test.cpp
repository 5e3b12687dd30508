/*
 * Tests the layer that reads files from disk, either for editing or only for display. The pieces
 * covered are size_text and the error sentences, how system error classes map to open and display
 * errors, what open_for_edit accepts in content and within the workspace, the retry loop in
 * read_capped, how read_for_display reads leniently, and the round-trip helpers. Most tests write
 * real files into a ScratchDir and check either the value returned or the kind of error. The edit
 * cases also check that text_to_bytes, given what was opened, gives back exactly the bytes that
 * were read.
 */
#include "disk/open.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../skip.hpp"
#include "../test_files.hpp"
#include "platform/host.hpp"
#include "platform/path_text.hpp"

namespace nolva::disk {
namespace {

namespace fs = std::filesystem;
using Kind = OpenError::Kind;

// Prepends the three-byte UTF-8 byte order mark, so that cases can state the mark separately from
// the text.
std::string bom(std::string s) { return "\xEF\xBB\xBF" + s; }

// 1023 is the last size shown in bytes and 1024 the first shown in KB. 614,707 / 1024 = 600.299,
// which rounds to 600.3 KB. 5 << 40 shows as 5120.0 GB because no unit goes past GB.
TEST(SizeText, CountsBytesThenKilobytesUpToGigabytes) {
  struct Case {
    std::uint64_t bytes;
    const char* want;
  } cases[] = {
      {0, "0 B"},
      {1000, "1000 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {614'707, "600.3 KB"},
      {524'288, "512.0 KB"},
      {2 * 1024 * 1024, "2.0 MB"},
      {5ULL << 40, "5120.0 GB"},
  };
  // The byte count is streamed so that a failure names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(size_text(c.bytes), c.want) << c.bytes;
}

TEST(OpenError, SentencesCarryTheirValues) {
  // Sizes that round to the limit's figure are said in bytes, so they differ.
  EXPECT_EQ((OpenError{Kind::TooLarge, 524'290, {}}).describe(),
            "Larger than the 524,288 bytes nolva will edit (524,290 bytes).");
  // 1,100,000 bytes is 1074.2 KB, which passes 1024 KB and so shows as 1.0 MB. That figure differs
  // from the limit's 512.0 KB, so both sizes stay in units.
  EXPECT_EQ((OpenError{Kind::TooLarge, 1'100'000, {}}).describe(), "Larger than the 512.0 KB nolva will edit (1.0 MB).");
  // For InvalidUtf8 and MixedLineEndings the number is a line counted from 1. The string field
  // stays empty for them.
  EXPECT_EQ((OpenError{Kind::InvalidUtf8, 3, {}}).describe(),
            "Not valid UTF-8 (line 3), so a save could not give back the bytes it read.");
  EXPECT_EQ((OpenError{Kind::MixedLineEndings, 2, {}}).describe(),
            "Mixed line endings (line 2), which a save would make all one kind.");
  // Unreadable ignores the number and appends the system's text after the colon.
  EXPECT_EQ((OpenError{Kind::Unreadable, 0, "Input/output error (os error 5)"}).describe(),
            "Could not be read: Input/output error (os error 5).");
  // A DisplayError's number is the file size: 2048 / 1024 gives 2.0 KB.
  EXPECT_EQ((DisplayError{DisplayError::Kind::Binary, 2048, {}}).describe(), "binary file, 2.0 KB — nothing to read here");
}

// IsDirectory becomes NotRegularFile on both sides. SharingViolation is HeldOpen only when opening
// for edit. AlreadyExists falls into the catch-all kinds along with Other.
TEST(ErrorsFromIo, SortTheSystemClasses) {
  using platform::ErrorClass;
  struct Case {
    ErrorClass cls;
    Kind open;
    DisplayError::Kind display;
  } cases[] = {
      {ErrorClass::NotFound, Kind::NotFound, DisplayError::Kind::NotFound},
      {ErrorClass::PermissionDenied, Kind::PermissionDenied, DisplayError::Kind::PermissionDenied},
      {ErrorClass::IsDirectory, Kind::NotRegularFile, DisplayError::Kind::NotRegularFile},
      {ErrorClass::SharingViolation, Kind::HeldOpen, DisplayError::Kind::Other},
      {ErrorClass::AlreadyExists, Kind::Unreadable, DisplayError::Kind::Other},
      {ErrorClass::Other, Kind::Unreadable, DisplayError::Kind::Other},
  };
  for (const auto& c : cases) {
    platform::SysError e{c.cls, 99, "the system's text (os error 99)"};
    EXPECT_EQ(open_error_from_io(e).kind, c.open);
    auto d = display_error_from_io(e);
    EXPECT_EQ(d.kind, c.display);
    // A display error of kind Other describes itself with the system's text exactly as given.
    if (d.kind == DisplayError::Kind::Other) {
      EXPECT_EQ(d.describe(), e.text);
    }
  }
}

// The content rules of opening for editing, one file each.
TEST(OpenForEdit, KeepsOnlyTextThatASaveCanGiveBack) {
  // Error cases name only the name, the bytes and the error. The defaults of empty text, Lf and no
  // mark fill in the rest.
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<OpenError> error;
    std::string text = {};
    LineEnding ending = LineEnding::Lf;
    bool has_bom = false;
  };
  // The zero at index 8191 lies inside the first 8192 bytes, so the file is Binary, with number 0.
  // The zero at index 8192 is just past that window, so that file opens with the zero kept in its
  // text.
  std::string zero_at_8191(8192, 'a');
  zero_at_8191[8191] = '\0';
  std::string zero_at_8192(8193, 'a');
  zero_at_8192[8192] = '\0';
  // The BOM does not shift line numbers. Any lone CR counts as a mixed ending. Surrogates and
  // overlong forms are invalid UTF-8. The limit itself is accepted, and one byte more reports the
  // full size.
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt, "", LineEnding::Lf, false},
      {"bom only", bom(""), std::nullopt, "", LineEnding::Lf, true},
      {"half a bom", "\xEF\xBB", OpenError{Kind::InvalidUtf8, 1, {}}},
      {"lf", "a\nb\n", std::nullopt, "a\nb\n", LineEnding::Lf},
      {"crlf", "a\r\nb\r\n", std::nullopt, "a\nb\n", LineEnding::Crlf},
      {"crlf with bom", bom("a\r\nb"), std::nullopt, "a\nb", LineEnding::Crlf, true},
      {"crlf then lf", "a\r\nb\nc", OpenError{Kind::MixedLineEndings, 2, {}}},
      {"lf then crlf", "a\nb\nc\r\n", OpenError{Kind::MixedLineEndings, 3, {}}},
      {"lone cr in a line", "a\rb\n", OpenError{Kind::MixedLineEndings, 1, {}}},
      {"lone cr at the end", "one line\r", OpenError{Kind::MixedLineEndings, 1, {}}},
      {"invalid on line 3", bom("a\nb\nc\xFF\n"), OpenError{Kind::InvalidUtf8, 3, {}}},
      {"surrogate", "\xED\xA0\x80", OpenError{Kind::InvalidUtf8, 1, {}}},
      {"overlong", "x\n\xC0\xAF", OpenError{Kind::InvalidUtf8, 2, {}}},
      {"zero at 8191", zero_at_8191, OpenError{Kind::Binary, 0, {}}},
      {"zero at 8192", zero_at_8192, std::nullopt, zero_at_8192},
      {"exactly the limit", std::string(kEditLimit, 'x'), std::nullopt, std::string(kEditLimit, 'x')},
      {"one past the limit", std::string(kEditLimit + 1, 'x'), OpenError{Kind::TooLarge, kEditLimit + 1, {}}},
  };
  // A single file "f" is rewritten for each case, inside a root that always holds it.
  scratch::ScratchDir dir;
  for (const auto& c : cases) {
    auto file = dir.write("f", c.bytes);
    auto got = open_for_edit(file, dir.path());
    if (c.error) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error(), *c.error) << c.name << ": " << got.error().describe();
      continue;
    }
    // If a success case fails, the message carries the error's own sentence.
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().describe();
    EXPECT_EQ(got->text, c.text) << c.name;
    EXPECT_EQ(got->line_ending, c.ending) << c.name;
    EXPECT_EQ(got->bom, c.has_bom) << c.name;
    // The bytes field keeps the raw input, including the mark and the CRs that were taken out of
    // the text.
    EXPECT_EQ(got->bytes, c.bytes) << c.name;
    // What a save writes for the unchanged text is what was read.
    EXPECT_EQ(text_to_bytes(got->line_ending, got->bom, got->text), c.bytes) << c.name;
  }
}

// Only kEditLimit + 1 bytes are read (see the reader in the read_capped test), yet the error names
// the 600,000-byte file size. 600,000 / 1024 = 585.94, which prints as 585.9 KB.
TEST(OpenForEdit, TooLargeNamesTheLargerOfTheSizeAndTheBytesRead) {
  scratch::ScratchDir dir;
  auto file = dir.write("big", std::string(600'000, 'x'));
  auto got = open_for_edit(file, dir.path());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), (OpenError{Kind::TooLarge, 600'000, {}}));
  EXPECT_EQ(got.error().describe(), "Larger than the 512.0 KB nolva will edit (585.9 KB).");
}

TEST(OpenForEdit, FollowsLinksAndKeepsToTheWorkspace) {
  // Skipped where symbolic links cannot be made this way.
  NOLVA_SKIP_ON_WINDOWS("symbolic links made with symlink()");
  scratch::ScratchDir dir;
  auto root = dir.path() / "repo";
  dir.write("repo/src/a.txt", "inside\n");
  auto outside = dir.write("secret.txt", "outside\n");
  // leak.txt sits inside the root but points outside it. alias.txt points inside. dangling.txt
  // points at nothing. folder is a directory.
  fs::create_symlink(outside, root / "src" / "leak.txt");
  fs::create_symlink(root / "src" / "a.txt", root / "alias.txt");
  fs::create_symlink(root / "gone.txt", root / "dangling.txt");
  fs::create_directories(root / "folder");

  auto via_link = open_for_edit(root / "alias.txt", root);
  ASSERT_TRUE(via_link.has_value()) << via_link.error().describe();
  // path holds the resolved target, while given_path keeps the name the caller passed.
  EXPECT_EQ(via_link->path, fs::canonical(root / "src" / "a.txt"));
  EXPECT_EQ(via_link->given_path, root / "alias.txt");
  EXPECT_EQ(via_link->text, "inside\n");

  struct Case {
    fs::path path;
    fs::path root;
    Kind want;
  } cases[] = {
      {root / "src" / "leak.txt", root, Kind::OutsideWorkspace},
      {root / "src" / ".." / ".." / "secret.txt", root, Kind::OutsideWorkspace},
      {root / "dangling.txt", root, Kind::NotFound},
      {root / "missing.txt", root, Kind::NotFound},
      {root / "src" / "a.txt" / "x", root, Kind::NotFound},
      {root / "folder", root, Kind::NotRegularFile},
  };
  for (const auto& c : cases) {
    auto got = open_for_edit(c.path, c.root);
    ASSERT_FALSE(got.has_value()) << c.path;
    EXPECT_EQ(got.error().kind, c.want) << c.path << ": " << got.error().describe();
  }
  // Links that loop lead to no file, but none was renamed or deleted.
  fs::create_symlink(root / "loop-b", root / "loop-a");
  fs::create_symlink(root / "loop-a", root / "loop-b");
  auto loop = open_for_edit(root / "loop-a", root);
  ASSERT_FALSE(loop.has_value());
  // rfind with position 0 is a prefix test. What follows the parenthesis is system text and
  // varies.
  EXPECT_EQ(loop.error().describe().rfind("Could not be read: its links lead round in a loop (", 0), 0u)
      << loop.error().describe();
  // The display sentence says the same thing without the "Could not be read:" lead.
  EXPECT_EQ(read_for_display(root / "loop-a").error().describe().rfind("its links lead round in a loop (", 0), 0u);

  // A name that is not UTF-8 is still a name.
  auto latin1 = open_for_edit(dir.write("repo/caf\xE9.txt", "latin\n"), root);
  ASSERT_TRUE(latin1.has_value()) << latin1.error().describe();
  EXPECT_EQ(latin1->text, "latin\n");
  // The same file opens for display when reached through the root by the same raw name.
  EXPECT_EQ(read_for_display(root / "caf\xE9.txt")->text, "latin\n");

  // A root that cannot be canonicalized is compared as given.
  auto missing_root = open_for_edit(root / "src" / "a.txt", dir.path() / "no-such-root");
  ASSERT_FALSE(missing_root.has_value());
  EXPECT_EQ(missing_root.error().kind, Kind::OutsideWorkspace);
}

// A workspace and a file named beyond ASCII open for display and for edit,
// and the opened file keeps the name it was given.
TEST(OpenForEdit, NamesBeyondAsciiOpenForDisplayAndEdit) {
  // Every name is written as UTF-8 bytes and converted through path_from_utf8, so the paths
  // compare equal on each platform.
  scratch::ScratchDir dir;
  const auto file = dir.write("na\xC3\xAFve ws/\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\xA1\xE3\x83\xA2.md", "# \xE3\x83\xA1\r\n");
  const auto root = dir.path() / platform::path_from_utf8("na\xC3\xAFve ws");
  EXPECT_EQ(platform::path_to_utf8(file.filename()), "\xE3\x83\xA1\xE3\x83\xA2.md");

  auto shown = read_for_display(file);
  ASSERT_TRUE(shown.has_value()) << shown.error().describe();
  // Display turns CRLF into LF, and so does opening for edit. Only the edit result records that
  // the file used Crlf.
  EXPECT_EQ(shown->text, "# \xE3\x83\xA1\n");

  auto opened = open_for_edit(file, root);
  ASSERT_TRUE(opened.has_value()) << opened.error().describe();
  EXPECT_EQ(opened->text, "# \xE3\x83\xA1\n");
  EXPECT_EQ(opened->line_ending, LineEnding::Crlf);
  EXPECT_EQ(opened->path, platform::canonical_path(file).value());
  EXPECT_EQ(platform::path_to_utf8(opened->path.filename()), "\xE3\x83\xA1\xE3\x83\xA2.md");

  // A missing name beyond ASCII reports NotFound like any other missing name.
  auto missing = open_for_edit(root / platform::path_from_utf8("\xC3\xA9.md"), root);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, Kind::NotFound);
}

TEST(OpenForEdit, RefusesPipesAndDevicesWithoutWaitingOnThem) {
  NOLVA_SKIP_ON_WINDOWS("a named pipe made with mkfifo");
  scratch::ScratchDir dir;
  // mkfifo is run through the shell, and system returns 0 when it succeeded.
  ASSERT_EQ(0, std::system(("mkfifo " + (dir.path() / "pipe").string()).c_str()));
  // Opening a FIFO for reading normally blocks until a writer appears. The test finishing at all
  // therefore shows that none of these calls waited on the pipe.
  auto got = open_for_edit(dir.path() / "pipe", dir.path());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, Kind::NotRegularFile);
  auto shown = read_for_display(dir.path() / "pipe");
  ASSERT_FALSE(shown.has_value());
  EXPECT_EQ(shown.error().kind, DisplayError::Kind::NotRegularFile);
  // Nothing waits on a pipe put where a file was expected.
  EXPECT_EQ(read_disk_bytes(dir.path() / "pipe").state, DiskBytes::State::Present);
}

// read_capped is handed the path, a reader and a sleeper, so tries and waits can be counted
// without a real file or clock.
TEST(ReadCapped, TriesAFileHeldOpenFiveTimesWithGrowingWaits) {
  const platform::SysError held{platform::ErrorClass::SharingViolation, 16, "busy"};
  // With succeed_on 3, the third read succeeds. With 99, every one of the at most five tries
  // fails.
  for (int succeed_on : {3, 99}) {
    int reads = 0;
    std::vector<int> waits;
    auto got = read_capped(
        "x",
        [&](const fs::path&, std::size_t limit) -> std::expected<Bytes, platform::SysError> {
          // The reader is asked for one byte past the limit, which is enough to tell that a file
          // is too large.
          EXPECT_EQ(limit, kEditLimit + 1);
          if (++reads == succeed_on) return Bytes("ok");
          return std::unexpected(held);
        },
        [&](std::chrono::milliseconds ms) { waits.push_back(int(ms.count())); });
    if (succeed_on == 3) {
      EXPECT_EQ(got.value(), "ok");
      // Two failures before the success mean two waits, starting at 15 ms and doubling.
      EXPECT_EQ(waits, (std::vector<int>{15, 30}));
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(reads, 5);
      // Five tries have four waits between them: 15, 30, 60 and 120 ms.
      EXPECT_EQ(waits, (std::vector<int>{15, 30, 60, 120}));
      // The last SharingViolation is returned as it is, and it maps to HeldOpen.
      EXPECT_EQ(open_error_from_io(got.error()).kind, Kind::HeldOpen);
    }
  }
  // Any other failure comes back at once.
  int reads = 0;
  // With a class other than SharingViolation there is one read and no wait. The sleeper fails the
  // test if it is called.
  auto other = read_capped(
      "x",
      [&](const fs::path&, std::size_t) -> std::expected<Bytes, platform::SysError> {
        ++reads;
        return std::unexpected(platform::SysError{platform::ErrorClass::Other, 5, "io"});
      },
      [](std::chrono::milliseconds) { FAIL() << "no wait expected"; });
  EXPECT_EQ(reads, 1);
  EXPECT_FALSE(other.has_value());
}

TEST(ReadForDisplay, ShowsWhatItCanAndSaysWhatItCannot) {
  scratch::ScratchDir dir;
  std::string with_lf(600'000, 'x');
  // The LF at 524,000 falls before the cut at kEditLimit, 524,288, so the kept text ends there.
  with_lf[524'000] = '\n';
  with_lf[590'000] = '\n';  // past the cut: not the one kept
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    bool truncated;
  } cases[] = {
      {"cut at the last line feed", with_lf, std::string(524'000, 'x') + "\n", true},
      {"cut without a line feed", std::string(600'000, 'y'), std::string(kEditLimit, 'y'), true},
      {"all breaks become lf", "a\r\nb\rc\n", "a\nb\nc\n", false},
      {"invalid bytes replaced", "ok \xFF\xC3 end \xE2\x82", "ok \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD", false},
      {"zero after the window", std::string(8192, 'z') + '\0', std::string(8192, 'z') + '\0', false},
      {"exactly the limit", std::string(kEditLimit, 'q'), std::string(kEditLimit, 'q'), false},
  };
  for (const auto& c : cases) {
    auto file = dir.write("f", c.bytes);
    auto got = read_for_display(file);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().describe();
    // Sizes are compared first, and equality is checked through EXPECT_TRUE, so a failure does not
    // print strings of 600 KB.
    EXPECT_EQ(got->text.size(), c.text.size()) << c.name;
    EXPECT_TRUE(got->text == c.text) << c.name;
    EXPECT_EQ(got->size, c.bytes.size()) << c.name;
    EXPECT_EQ(got->truncated, c.truncated) << c.name;
  }

  // The explicit length keeps the two zero bytes, where a C string would stop. 3006 / 1024 = 2.94,
  // which prints as 2.9 KB.
  auto binary = dir.write("bin", std::string("\x7F" "ELF\0\0", 6) + std::string(3000, 'b'));
  auto b = read_for_display(binary);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error(), (DisplayError{DisplayError::Kind::Binary, 3006, {}}));
  EXPECT_EQ(b.error().describe(), "binary file, 2.9 KB — nothing to read here");

  // Only POSIX hosts make the dangling link. A dangling link then reads as NotFound, not as some
  // other error.
  if (!platform::host_is_windows()) {  // the tests make symbolic links on POSIX only
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    EXPECT_EQ(read_for_display(dir.path() / "dangling").error().kind, DisplayError::Kind::NotFound);
  }
  EXPECT_EQ(read_for_display(dir.path()).error().kind, DisplayError::Kind::NotRegularFile);
  EXPECT_EQ(read_for_display(dir.path() / "none").error().describe(), "no such file — it may have been renamed or deleted");
}

TEST(TextToBytes, WritesTheRememberedEndingAndMark) {
  // Crlf writes each LF as CRLF, and the mark comes first when it is asked for.
  EXPECT_EQ(text_to_bytes(LineEnding::Crlf, true, "a\nb"), "\xEF\xBB\xBF" "a\r\nb");
  EXPECT_EQ(text_to_bytes(LineEnding::Crlf, false, "a\n\n"), "a\r\n\r\n");
  // Lf writes the text unchanged, even a CRLF already in it. The mark is still written for empty
  // text.
  EXPECT_EQ(text_to_bytes(LineEnding::Lf, false, "a\r\n"), "a\r\n");
  EXPECT_EQ(text_to_bytes(LineEnding::Lf, true, ""), "\xEF\xBB\xBF");
}

TEST(CrlfToLf, ReplacesPairsOnlyWithoutOverlap) {
  // In "\r\r\n" only the second CR pairs with the LF. Lone CRs, including the final one, stay as
  // they are.
  EXPECT_EQ(crlf_to_lf("a\r\nb\rc\r\r\n\n\r"), "a\nb\rc\r\n\n\r");
  EXPECT_EQ(crlf_to_lf(""), "");
}

// An expected value of nullopt stands for "the file should be absent". So an empty file does not
// match nullopt, and a missing file does not match empty bytes.
TEST(FileHoldsBytes, ComparesExactlyAndTellsAbsence) {
  scratch::ScratchDir dir;
  auto file = dir.write("f", "hello");
  auto empty = dir.write("e", "");
  struct Case {
    fs::path path;
    std::optional<Bytes> expected;
    bool want;
  } cases[] = {
      {file, Bytes("hello"), true},
      {file, Bytes("hell"), false},
      {file, Bytes("hello!"), false},
      {file, Bytes("jello"), false},
      {file, std::nullopt, false},
      {empty, std::nullopt, false},
      {empty, Bytes(""), true},
      {dir.path() / "missing", std::nullopt, true},
      {dir.path() / "missing", Bytes(""), false},
  };
  for (const auto& c : cases) {
    auto got = file_holds_bytes(c.expected, c.path);
    // The result is an expected, and none of these cases should produce a system error.
    ASSERT_TRUE(got.has_value()) << c.path << " " << got.error().text;
    EXPECT_EQ(*got, c.want) << c.path << " " << c.expected.value_or("<none>");
  }
}

// Unknown covers both a file past the edit limit and a path that names a directory.
TEST(ReadDiskBytes, SortsWhatItFinds) {
  scratch::ScratchDir dir;
  EXPECT_EQ(read_disk_bytes(dir.write("f", "abc")), (DiskBytes{DiskBytes::State::Present, "abc"}));
  EXPECT_EQ(read_disk_bytes(dir.path() / "missing").state, DiskBytes::State::Absent);
  EXPECT_EQ(read_disk_bytes(dir.write("big", std::string(kEditLimit + 1, 'x'))).state, DiskBytes::State::Unknown);
  EXPECT_EQ(read_disk_bytes(dir.path()).state, DiskBytes::State::Unknown);
}

}  // namespace
}  // namespace nolva::disk
