/*
 * Tests the directory helpers on real files in a scratch folder. read_directory lists names with
 * their kinds, reports links as links, and gives a missing folder and a file in a folder's place
 * as distinct NotFound errors. entry_kind and target_kind differ only in whether they follow a
 * link. read_file_start stops at its cap, and modified_time_nanos counts from the Unix epoch.
 */
#include "platform/dir.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "../test_files.hpp"
#include "platform/files.hpp"
#include "platform/path_text.hpp"

namespace nolva::platform {
namespace {

namespace fs = std::filesystem;

// Maps each entry name to its kind. A failed read gives an empty map, so the test sees a mismatch
// instead of dereferencing an error.
std::map<std::string, EntryKind> kinds(const fs::path& dir) {
  std::map<std::string, EntryKind> got;
  auto entries = read_directory(dir);
  if (entries)
    for (const auto& e : *entries) got[e.name] = e.kind;
  return got;
}

TEST(ReadDirectory, NamesAndKinds) {
  scratch::ScratchDir dir;
  dir.write("file", "x");
  dir.write("sub/inner", "x");
  // A name beyond ASCII comes back as the UTF-8 it was made from.
  std::ofstream(dir.path() / path_from_utf8("\xC3\xA9t\xC3\xA9.md")) << "x";
  EXPECT_EQ(kinds(dir.path()), (std::map<std::string, EntryKind>{{"file", EntryKind::File},
                                                                 {"sub", EntryKind::Directory},
                                                                 {"\xC3\xA9t\xC3\xA9.md", EntryKind::File}}));
  // A path that goes into sub and back up lists the scratch folder itself, so the .. is resolved
  // and not refused.
  EXPECT_TRUE(kinds(dir.path() / "sub" / "..").contains("sub"));
  EXPECT_TRUE(read_directory(dir.path() / "sub")->size() == 1);
  fs::create_directory(dir.path() / "empty");
  EXPECT_TRUE(read_directory(dir.path() / "empty")->empty());
  EXPECT_EQ(entry_kind(dir.path() / "sub"), EntryKind::Directory);
  // Called on a regular file, target_kind gives the same kind entry_kind would.
  EXPECT_EQ(target_kind(dir.path() / "file"), EntryKind::File);
  // A missing path gives an empty result, not a kind.
  EXPECT_FALSE(entry_kind(dir.path() / "missing"));

  // A missing folder and a file in a folder's place are both "not found",
  // but not the same error.
  auto missing = read_directory(dir.path() / "missing");
  auto file = read_directory(dir.path() / "file");
  ASSERT_FALSE(missing);
  ASSERT_FALSE(file);
  EXPECT_EQ(classify_error_number(missing.error()), ErrorClass::NotFound);
  EXPECT_EQ(classify_error_number(file.error()), ErrorClass::NotFound);
  EXPECT_NE(missing.error(), file.error());
}

TEST(ReadDirectory, LinksAreListedAsLinksAndNeverFollowed) {
  scratch::ScratchDir dir;
  dir.write("sub/inner", "x");
  std::error_code ec;
  // The second link is made only if the first succeeded. If either is refused, the test is
  // skipped, not failed.
  fs::create_directory_symlink(dir.path() / "sub", dir.path() / "dir-link", ec);
  if (!ec) fs::create_symlink(dir.path() / "nowhere", dir.path() / "broken", ec);
  if (ec) GTEST_SKIP() << "this system does not let the test make symbolic links: " << ec.message();
  EXPECT_EQ(kinds(dir.path()), (std::map<std::string, EntryKind>{{"sub", EntryKind::Directory},
                                                                 {"dir-link", EntryKind::Link},
                                                                 {"broken", EntryKind::Link}}));
  EXPECT_EQ(entry_kind(dir.path() / "dir-link"), EntryKind::Link);
  EXPECT_EQ(target_kind(dir.path() / "dir-link"), EntryKind::Directory);
  // The link points at nothing, so target_kind has no kind to give, while entry_kind would still
  // say Link.
  EXPECT_FALSE(target_kind(dir.path() / "broken"));
}

TEST(ReadFileStart, StopsAtTheCap) {
  scratch::ScratchDir dir;
  auto p = dir.write("f", std::string(100000, 'a') + "tail");
  // The file holds 100004 bytes. A cap of 10 returns 10 bytes, and a cap of 1 MiB, above the size,
  // returns the whole file.
  EXPECT_EQ(read_file_start(p, 10)->size(), 10u);
  EXPECT_EQ(read_file_start(p, 1 << 20)->size(), 100004u);
  EXPECT_EQ(classify_error_number(read_file_start(dir.path() / "missing", 10).error()), ErrorClass::NotFound);
}

TEST(ModifiedTime, CountsFrom1970) {
  scratch::ScratchDir dir;
  auto p = dir.write("f", "x");
  auto got = modified_time_nanos(p);
  ASSERT_TRUE(got);
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  // The result must be within 600 seconds of the system clock's count of nanoseconds since 1970.
  EXPECT_LT(std::abs(now - *got), std::int64_t(600) * 1'000'000'000);
  EXPECT_FALSE(modified_time_nanos(dir.path() / "missing"));
}

}  // namespace
}  // namespace nolva::platform
