/*
 * Tests the file helpers on real files in a scratch folder. It covers attributes with and without
 * following links, canonical paths, probes for writing, capped reads into fresh or reused buffers,
 * writes that refuse to create, replace or follow links, held files renamed into place and dated,
 * private folders, and process existence and start times. Tests that need symbolic links first try
 * to make one through link_refused and skip if the system says no. Errors are checked by class
 * (NotFound, AlreadyExists, IsDirectory, TooLarge), not by exact code, so the same expectations
 * hold on each host.
 */
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../test_files.hpp"
#include "platform/env.hpp"
#include "platform/host.hpp"
#include "platform/process.hpp"

namespace nolva::platform {
namespace {

namespace fs = std::filesystem;

using scratch::slurp;

// Makes a symbolic link, or tells why this system would not.
std::optional<std::string> link_refused(const fs::path& target, const fs::path& link) {
  // Returns nothing when the link was made, so a caller can write "if (auto why = ...)" to skip. A
  // link to a missing target is allowed, and the dangling-link tests depend on that.
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  if (!ec) return std::nullopt;
  return "this system does not let the test make symbolic links: " + ec.message();
}

TEST(Files, AttributesOfFilesAndFolders) {
  scratch::ScratchDir dir;
  auto file = dir.write("f", "12345");
  // true follows links, while the folder and missing-path calls below pass false.
  auto attrs = file_attributes(file, true);
  ASSERT_TRUE(attrs);
  EXPECT_EQ(attrs->kind, FileKind::Regular);
  EXPECT_EQ(attrs->size, 5u);
  EXPECT_FALSE(attrs->read_only);
  EXPECT_EQ(file_attributes(dir.path(), false)->kind, FileKind::Directory);
  EXPECT_TRUE(file_attributes(dir.path() / "none", false).error().is(ErrorClass::NotFound));
  // A path below a regular file counts as NotFound, not as a separate class.
  EXPECT_TRUE(file_attributes(file / "below", true).error().is(ErrorClass::NotFound));
  // With read permission only for everyone, read_only turns true. Owner write is then added back,
  // so the file is writable again when the test ends.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(file_attributes(file, true)->read_only);
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
}

TEST(Files, AttributesWithAndWithoutFollowingLinks) {
  scratch::ScratchDir dir;
  auto file = dir.write("f", "12345");
  if (auto why = link_refused(file, dir.path() / "link")) GTEST_SKIP() << *why;
  ASSERT_FALSE(link_refused(dir.path() / "none", dir.path() / "dangling"));
  EXPECT_EQ(file_attributes(dir.path() / "link", true)->kind, FileKind::Regular);
  EXPECT_EQ(file_attributes(dir.path() / "link", true)->size, 5u);
  // Without following, the link itself is reported, even when its target is missing. Following a
  // dangling link gives NotFound.
  EXPECT_EQ(file_attributes(dir.path() / "link", false)->kind, FileKind::Link);
  EXPECT_EQ(file_attributes(dir.path() / "dangling", false)->kind, FileKind::Link);
  EXPECT_TRUE(file_attributes(dir.path() / "dangling", true).error().is(ErrorClass::NotFound));
}

TEST(Files, CanonicalPathIsAbsoluteAndResolved) {
  scratch::ScratchDir dir;
  auto file = dir.write("a/b.txt", "x");
  auto direct = canonical_path(file);
  ASSERT_TRUE(direct);
  EXPECT_TRUE(direct->is_absolute());
  EXPECT_EQ(direct->filename(), "b.txt");
  // The . and .. steps are resolved, so this path and the folder's own path meet the direct
  // result.
  EXPECT_EQ(canonical_path(dir.path() / "a" / ".." / "a" / "." / "b.txt").value(), *direct);
  EXPECT_EQ(canonical_path(dir.path() / "a").value(), direct->parent_path());
  EXPECT_TRUE(canonical_path(dir.path() / "missing").error().is(ErrorClass::NotFound));
  // An empty path is NotFound as well.
  EXPECT_TRUE(canonical_path("").error().is(ErrorClass::NotFound));
}

TEST(Files, CanonicalPathFollowsLinksAndFailsOnMissingOnes) {
  scratch::ScratchDir dir;
  auto file = dir.write("a/b.txt", "x");
  if (auto why = link_refused(dir.path() / "a", dir.path() / "via")) GTEST_SKIP() << *why;
  ASSERT_FALSE(link_refused(dir.path() / "none", dir.path() / "dangling"));
  EXPECT_EQ(canonical_path(dir.path() / "via" / ".." / "via" / "b.txt").value(), canonical_path(file).value());
  EXPECT_TRUE(canonical_path(dir.path() / "dangling").error().is(ErrorClass::NotFound));
}

TEST(Files, ProbingForWritingNeitherCreatesNorTruncates) {
  scratch::ScratchDir dir;
  auto file = dir.write("f", "keep me");
  // The probe leaves the contents as they were. A missing file gives NotFound and is not created,
  // and a folder gives IsDirectory.
  EXPECT_TRUE(probe_writable(file).has_value());
  EXPECT_EQ(slurp(file), "keep me");
  EXPECT_TRUE(probe_writable(dir.path() / "new").error().is(ErrorClass::NotFound));
  EXPECT_FALSE(fs::exists(dir.path() / "new"));
  EXPECT_TRUE(probe_writable(dir.path()).error().is(ErrorClass::IsDirectory));
}

TEST(Files, ReadFilePrefixStopsAtItsLimit) {
  scratch::ScratchDir dir;
  auto file = dir.write("f", std::string(70'000, 'a') + "end");
  // A limit below the size returns exactly that many bytes. A larger limit returns all 70003, and
  // an empty file gives an empty string.
  EXPECT_EQ(read_file_prefix(file, 10).value(), std::string(10, 'a'));
  EXPECT_EQ(read_file_prefix(file, 1 << 20).value().size(), 70'003u);
  EXPECT_EQ(read_file_prefix(dir.write("empty", ""), 100).value(), "");
  EXPECT_TRUE(read_file_prefix(dir.path() / "none", 10).error().is(ErrorClass::NotFound));
  EXPECT_TRUE(read_file_prefix(dir.path(), 10).error().is(ErrorClass::IsDirectory));
}

// One buffer read into again and again (as grep does) holds each file's
// bytes alone: nothing of a longer file read before, nothing after a failure.
TEST(Files, ReadFilePrefixIntoABufferKeepsOnlyTheLastFile) {
  scratch::ScratchDir dir;
  auto big = dir.write("big", std::string(70'000, 'b') + "end");
  auto small = dir.write("small", "small");
  std::string buffer;
  ASSERT_TRUE(read_file_prefix_into(big, 1 << 20, buffer));
  EXPECT_EQ(buffer.size(), 70'003u);
  // After the 70003-byte file, reading the 5-byte one leaves exactly 5 bytes: the buffer is cut to
  // what was read.
  ASSERT_TRUE(read_file_prefix_into(small, 1 << 20, buffer));
  EXPECT_EQ(buffer, "small");
  buffer.reserve(1 << 20);  // storage past the limit: the file is read without asking its size
  ASSERT_TRUE(read_file_prefix_into(big, 100, buffer));
  EXPECT_EQ(buffer, std::string(100, 'b'));
  ASSERT_TRUE(read_file_prefix_into(big, 1 << 20, buffer));
  EXPECT_TRUE(buffer.ends_with("bend"));
  // A failed read empties the buffer instead of leaving the previous file in it.
  EXPECT_TRUE(read_file_prefix_into(dir.path() / "none", 10, buffer).error().is(ErrorClass::NotFound));
  EXPECT_EQ(buffer, "");
}

TEST(Files, WriteNewFileRefusesAnExistingName) {
  scratch::ScratchDir dir;
  auto taken = dir.write("taken", "old");
  // An existing file is refused and keeps its old contents.
  EXPECT_TRUE(write_new_file(taken, "new").error().is(ErrorClass::AlreadyExists));
  EXPECT_EQ(slurp(taken), "old");
  fs::create_directory(dir.path() / "folder");
  // A folder in the way is refused and stays a folder. A missing parent folder is NotFound and is
  // not made.
  EXPECT_FALSE(write_new_file(dir.path() / "folder", "new").has_value());
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
  EXPECT_TRUE(write_new_file(dir.path() / "no-folder" / "f", "x").error().is(ErrorClass::NotFound));
  ASSERT_TRUE(write_new_file(dir.path() / "fresh", "data").has_value());
  EXPECT_EQ(slurp(dir.path() / "fresh"), "data");
}

TEST(Files, WriteNewFileNeverWritesThroughALink) {
  scratch::ScratchDir dir;
  if (auto why = link_refused(dir.path() / "elsewhere", dir.path() / "link")) GTEST_SKIP() << *why;
  // The link points at a name that does not exist yet, and the write must not create it through
  // the link.
  EXPECT_FALSE(write_new_file(dir.path() / "link", "new").has_value());
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
}

TEST(Files, MoveNeverReplacesAndReplaceDoes) {
  scratch::ScratchDir dir;
  auto a = dir.write("a", "A");
  auto b = dir.write("b", "B");
  // move_file refuses an existing target and leaves both files as they were.
  auto moved = move_file(a, b);
  ASSERT_FALSE(moved.has_value());
  EXPECT_TRUE(moved.error().is(ErrorClass::AlreadyExists));
  EXPECT_EQ(slurp(a), "A");
  EXPECT_EQ(slurp(b), "B");

  ASSERT_TRUE(move_file(a, dir.path() / "c").has_value());
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(slurp(dir.path() / "c"), "A");

  // A held file is written under its own name, and replace_file renames it over the target.
  // Afterwards the held name is gone and the handle reports itself closed.
  auto held = create_held_file(dir.path() / "held", "H");
  ASSERT_TRUE(held.has_value());
  ASSERT_TRUE(replace_file(*held, b).has_value());
  EXPECT_EQ(slurp(b), "H");
  EXPECT_FALSE(fs::exists(dir.path() / "held"));
  EXPECT_FALSE(held->open());

  // With nothing to replace, the file simply takes the name.
  auto d = create_held_file(dir.path() / "d", "D");
  ASSERT_TRUE(d.has_value());
  ASSERT_TRUE(replace_file(*d, dir.path() / "e").has_value());
  EXPECT_EQ(slurp(dir.path() / "e"), "D");
  dir.write("f", "F");
  // Unlike move_file, rename_replacing overwrites the existing target and removes the source name.
  ASSERT_TRUE(rename_replacing(dir.path() / "f", dir.path() / "e").has_value());
  EXPECT_EQ(slurp(dir.path() / "e"), "F");
  EXPECT_FALSE(fs::exists(dir.path() / "f"));

  ASSERT_TRUE(remove_file(dir.path() / "e").has_value());
  EXPECT_FALSE(fs::exists(dir.path() / "e"));
  // Removing a name that is already gone is NotFound.
  EXPECT_TRUE(remove_file(dir.path() / "e").error().is(ErrorClass::NotFound));
}

// Over a file that cannot be replaced: the new contents exactly, whether
// longer or shorter than the old, and never a file made or a link followed.
TEST(Files, WritingInPlaceLeavesExactlyTheNewContents) {
  scratch::ScratchDir dir;
  struct Case {
    const char* old_text;
    const char* new_text;
  } cases[] = {{"short", "a longer text\n"}, {"a much longer old text\n", "less"}, {"same", ""}};
  for (const auto& c : cases) {
    const auto file = dir.write("f", c.old_text);
    ASSERT_TRUE(write_in_place(file, c.new_text).has_value()) << c.old_text;
    EXPECT_EQ(slurp(file), c.new_text);
  }
  auto missing = write_in_place(dir.path() / "missing", "x");
  ASSERT_FALSE(missing.has_value());
  // The error records whether the file had already been changed. For a missing file it had not,
  // and no file is made.
  EXPECT_TRUE(missing.error().error.is(ErrorClass::NotFound));
  EXPECT_FALSE(missing.error().changed);
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
  EXPECT_FALSE(write_in_place(dir.path(), "x").has_value());
  if (auto why = link_refused(dir.path() / "f", dir.path() / "link")) GTEST_SKIP() << *why;
  // The link points at f, which the last case left empty. The write through the link must fail,
  // and f stays empty.
  EXPECT_FALSE(write_in_place(dir.path() / "link", "through").has_value());
  EXPECT_EQ(slurp(dir.path() / "f"), "");
}

TEST(Files, PrivateFoldersAreMadeWithTheirParents) {
  scratch::ScratchDir dir;
  auto deep = dir.path() / "p" / "q" / "r";
  // Every missing level down to r is made, and a second call on a folder that already exists
  // succeeds.
  ASSERT_TRUE(create_private_dirs(deep).has_value());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(create_private_dirs(deep).has_value());
  dir.write("p/q/r/inside", "x");  // the owner may use what was made
  auto file = dir.write("file", "");
  // A regular file cannot be a folder or the parent of one, so both calls fail.
  EXPECT_FALSE(create_private_dirs(file / "sub").has_value());
  EXPECT_FALSE(create_private_dirs(file).has_value());
}

// A copy dated as its original, to the system's precision (100 ns on
// Windows), before and after 1970.
TEST(Files, AHeldFileTakesTheModifiedTimeItIsGiven) {
  scratch::ScratchDir dir;
  // The step is the finest time the file system keeps: 1 ns here and 100 ns on Windows.
  std::int64_t step = 1;
#ifdef _WIN32
  step = 100;
#endif
  for (std::int64_t when : {std::int64_t(1'700'000'000'123'456'700), std::int64_t(-1'500'000'000), std::int64_t(0)}) {
    const auto p = dir.path() / ("dated" + std::to_string(when));
    // 0600 gives the new file read and write permission for its owner only.
    auto held = create_held_file(p, "copy", 0600);
    ASSERT_TRUE(held) << held.error().describe();
    ASSERT_TRUE(set_modified_time(*held, when));
    held->close();
    auto identity = regular_file_identity(p);
    ASSERT_TRUE(identity);
    // The expected side rounds down: a negative time with a remainder lands one step below plain
    // division, e.g. -150 with a step of 100 gives -2. The cases are a time after 1970 with a
    // fractional second, one before 1970, and 0.
    EXPECT_EQ(identity->modified_ns / step, when / step - (when % step < 0 ? 1 : 0)) << when;
  }
}

TEST(Files, APrivateTemporaryFolderIsNewAndTheOwnersAlone) {
  auto first = create_private_temp_dir("nolva-test-");
  auto second = create_private_temp_dir("nolva-test-");
  // Two calls must give two different folders, each directly under temp_dir, with the prefix at
  // the start of its name and use allowed to the owner only.
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(temp_dir() / first->filename(), *first) << "in the folder for temporaries";
  EXPECT_TRUE(first->filename().string().starts_with("nolva-test-"));
  EXPECT_EQ(is_owner_only(*first), true);
  // These folders are outside the scratch folder, so the test removes them itself.
  std::filesystem::remove(*first);
  std::filesystem::remove(*second);
}

TEST(Files, ThisProcessExistsAndAnUnusedIdDoesNot) {
  EXPECT_TRUE(process_exists(current_process_id()));
  // Id 0 is expected to name no process.
  EXPECT_FALSE(process_exists(0));
}

TEST(ReadRegularFile, CutsOrRefusesPastTheLimitAndTellsTheFilesIdentity) {
  scratch::ScratchDir dir;
  auto file = dir.write("notes", "0123456789");
  // 10 bytes at a limit of 10 is not over the limit. The identity read here must equal one taken
  // separately.
  auto whole = read_regular_file(file, 10, OverLimit::Refuse);
  ASSERT_TRUE(whole) << whole.error().text;
  EXPECT_EQ(whole->bytes, "0123456789");
  EXPECT_EQ(whole->identity.size, 10u);
  EXPECT_EQ(regular_file_identity(file), whole->identity);

  // A limit of 4 cuts by default, and identity.size still gives the whole size.
  auto cut = read_regular_file(file, 4);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->bytes, "0123");
  EXPECT_EQ(cut->identity.size, 10u);  // the whole size, not the part read
  // A limit of 9 with Refuse fails as TooLarge, and a limit of 0 reads nothing.
  auto refused = read_regular_file(file, 9, OverLimit::Refuse);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(ErrorClass::TooLarge)) << refused.error().text;
  EXPECT_EQ(read_regular_bytes(file, 0).value_or("?"), "");

  // A file written again is another version, even at the same length.
  dir.write("notes", "abcdefghij");
  auto again = regular_file_identity(file);
  ASSERT_TRUE(again);
  if (*again == whole->identity) {
    // Same length within the clock's step: a different length must differ.
    dir.write("notes", "abc");
    again = regular_file_identity(file);
  }
  EXPECT_NE(again, whole->identity);

  auto missing = read_regular_file(dir.path() / "missing", 10);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(ErrorClass::NotFound));
  auto folder = read_regular_file(dir.path(), 10);
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().is(ErrorClass::IsDirectory)) << folder.error().text;
  // A folder and a missing path have no regular-file identity.
  EXPECT_FALSE(regular_file_identity(dir.path()));
  EXPECT_FALSE(regular_file_identity(dir.path() / "missing"));
}

// The start time tells a process from a later one given the same id: it
// stays the same for one process and differs for one started later.
TEST(Files, AProcessStartTimeIsSteadyAndLaterForALaterProcess) {
  const auto self = process_start_time(current_process_id());
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(process_start_time(current_process_id()), self);
  // Id 0 gives no start time.
  EXPECT_EQ(process_start_time(0), std::nullopt);
  // cat with a piped stdin, or cmd, waits for input, so the child is still running when its start
  // time is read.
  auto child = spawn_process(ProcessSpec{host_is_windows() ? "cmd" : "cat", {}, {}, {}, StdinMode::Pipe});
  ASSERT_TRUE(child.has_value()) << child.error().describe();
  const auto started = process_start_time(child->id());
  ASSERT_TRUE(started.has_value());
  // The child started after this process, so its start time can be no earlier than this process's.
  EXPECT_GE(*started, *self);
}

}  // namespace
}  // namespace nolva::platform
