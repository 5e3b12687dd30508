/*
 * Tests the platform file helpers inside a scratch folder: changing and reading the current
 * directory, reading files up to a byte limit, telling a missing path from other read failures,
 * and telling file kinds apart and resolving paths through real_path.
 */
#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../test_files.hpp"

namespace nolva::platform {
namespace {

using scratch::InDir;

TEST(CurrentDir, FollowsSetCurrentDir) {
  scratch::ScratchDir dir;
  InDir back;
  ASSERT_TRUE(set_current_dir(dir.path()).has_value());
  EXPECT_EQ(current_dir().value(), real_path(dir.path()).value());
  // The relative name lands in the scratch folder, since that is now the current directory.
  std::filesystem::create_directory("inner");
  ASSERT_TRUE(set_current_dir("inner").has_value());
  EXPECT_EQ(current_dir().value(), real_path(dir.path() / "inner").value());
  // A failed change must leave the current directory where it was, and its message must end with
  // the system's error number in parentheses.
  auto missing = set_current_dir(dir.path() / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().ends_with(")")) << missing.error();
  EXPECT_NE(missing.error().find(" (os error "), std::string::npos) << missing.error();
  EXPECT_EQ(current_dir().value(), real_path(dir.path() / "inner").value());
}

TEST(ReadFile, ContentOrWhetherItIsMissing) {
  scratch::ScratchDir dir;
  // The embedded zero byte must survive: contents are bytes, not a C string.
  EXPECT_EQ(read_file(dir.write("a.toml", std::string("x\0y", 3))).value(), std::string("x\0y", 3));
  for (const auto& missing : {dir.path() / "none", dir.path() / "no-folder" / "none",
                              dir.write("file", "") / "below-a-file"}) {
    auto got = read_file(missing);
    ASSERT_FALSE(got.has_value()) << missing;
    EXPECT_TRUE(got.error().not_found) << missing;
  }
  // A folder cannot be read as a file, yet it exists, so not_found stays false.
  auto folder = read_file(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_FALSE(folder.error().not_found);
}

TEST(ReadFile, StopsAtItsLimit) {
  scratch::ScratchDir dir;
  auto file = dir.write("a", std::string(70'000, 'a'));
  // The limit cuts a 70,000-byte file at 65,537 bytes; a limit past the end gives the whole file,
  // and a limit of 0 gives nothing.
  EXPECT_EQ(read_file(file, 65'537).value().size(), 65'537u);
  EXPECT_EQ(read_file(file, 70'001).value().size(), 70'000u);
  EXPECT_EQ(read_file(file, 0).value(), "");
}

TEST(FileKinds, RegularAndFolder) {
  scratch::ScratchDir dir;
  auto plain = dir.write("plain", "");
  EXPECT_TRUE(platform::is_regular_file(plain));
  EXPECT_FALSE(platform::is_regular_file(dir.path()));
  EXPECT_FALSE(platform::is_regular_file(dir.path() / "none"));
  EXPECT_TRUE(platform::is_directory(dir.path()));
  EXPECT_FALSE(platform::is_directory(plain));
  EXPECT_FALSE(is_executable_file(dir.path()));
  EXPECT_FALSE(real_path(dir.path() / "none").has_value());
  // The "." step is resolved away, so both paths name the same file.
  EXPECT_EQ(real_path(dir.path() / "." / "plain"), real_path(plain));
}

}  // namespace
}  // namespace nolva::platform
