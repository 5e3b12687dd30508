#include "platform/dir.hpp"

#include <algorithm>
#include <cerrno>
#include <map>

#include <gtest/gtest.h>

#include "../test_files.hpp"

namespace nolva::platform {
namespace {

namespace fs = std::filesystem;

TEST(ReadDirectory, NamesAndKindsWithoutFollowingLinks) {
  scratch::ScratchDir dir;
  dir.write("file", "x");
  dir.write("sub/inner", "x");
  fs::create_directory_symlink(dir.path() / "sub", dir.path() / "dir-link");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "broken");
  auto entries = read_directory(dir.path());
  ASSERT_TRUE(entries);
  std::map<std::string, EntryKind> got;
  for (const auto& e : *entries) got[e.name] = e.kind;
  EXPECT_EQ(got, (std::map<std::string, EntryKind>{{"file", EntryKind::File},
                                                   {"sub", EntryKind::Directory},
                                                   {"dir-link", EntryKind::Link},
                                                   {"broken", EntryKind::Link}}));
  EXPECT_EQ(entry_kind(dir.path() / "dir-link"), EntryKind::Link);
  EXPECT_EQ(target_kind(dir.path() / "dir-link"), EntryKind::Directory);
  EXPECT_FALSE(target_kind(dir.path() / "broken"));
  EXPECT_EQ(read_directory(dir.path() / "missing").error(), ENOENT);
  EXPECT_EQ(read_directory(dir.path() / "file").error(), ENOTDIR);
}

TEST(ReadFileStart, StopsAtTheCap) {
  scratch::ScratchDir dir;
  auto p = dir.write("f", std::string(100000, 'a') + "tail");
  EXPECT_EQ(read_file_start(p, 10)->size(), 10u);
  EXPECT_EQ(read_file_start(p, 1 << 20)->size(), 100004u);
  EXPECT_EQ(read_file_start(dir.path() / "missing", 10).error(), ENOENT);
}

}  // namespace
}  // namespace nolva::platform
