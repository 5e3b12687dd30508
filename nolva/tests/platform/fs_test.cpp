#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../test_files.hpp"

namespace nolva::platform {
namespace {

// Moves the process into a folder for one test and back out again.
struct InDir {
  std::filesystem::path old = current_dir().value();
  ~InDir() { (void)set_current_dir(old); }
};

TEST(CurrentDir, FollowsChdirAndReachesBelowPathMax) {
  scratch::ScratchDir dir;
  InDir back;
  ASSERT_TRUE(set_current_dir(dir.path()).has_value());
  EXPECT_EQ(current_dir().value(), real_path(dir.path()).value());

  // Forty-five folders of a hundred characters: deeper than PATH_MAX, so
  // made and left one step at a time.
  const std::string name(100, 'd');
  std::string want = current_dir().value().string();
  for (int i = 0; i < 45; ++i) {
    std::filesystem::create_directory(name);
    ASSERT_TRUE(set_current_dir(name).has_value()) << i;
    want += "/" + name;
  }
  auto deep = current_dir();
  ASSERT_TRUE(deep.has_value()) << deep.error();
  EXPECT_EQ(deep->string(), want);
  EXPECT_GT(want.size(), 4096u);
  for (int i = 0; i < 45; ++i) {
    ASSERT_TRUE(set_current_dir("..").has_value());
    std::filesystem::remove(name);
  }

  EXPECT_EQ(set_current_dir(dir.path() / "missing").error(), os_error_text(ENOENT));
}

TEST(ReadFile, ContentOrWhetherItIsMissing) {
  scratch::ScratchDir dir;
  EXPECT_EQ(read_file(dir.write("a.toml", std::string("x\0y", 3))).value(), std::string("x\0y", 3));
  for (const auto& missing : {dir.path() / "none", dir.path() / "no-folder" / "none",
                              dir.write("file", "") / "below-a-file"}) {
    auto got = read_file(missing);
    ASSERT_FALSE(got.has_value()) << missing;
    EXPECT_TRUE(got.error().not_found) << missing;
  }
  auto folder = read_file(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_FALSE(folder.error().not_found);
  EXPECT_EQ(folder.error().text, os_error_text(EISDIR));
}

TEST(ReadFile, StopsAtItsLimitEvenOnAFileThatNeverEnds) {
  scratch::ScratchDir dir;
  auto file = dir.write("a", std::string(70'000, 'a'));
  EXPECT_EQ(read_file(file, 65'537).value().size(), 65'537u);
  EXPECT_EQ(read_file(file, 70'001).value().size(), 70'000u);
  EXPECT_EQ(read_file(file, 0).value(), "");
  auto zeros = read_file("/dev/zero", 100'001);
  ASSERT_TRUE(zeros.has_value());
  EXPECT_EQ(zeros.value(), std::string(100'001, '\0'));
}

TEST(FileKinds, RegularExecutableAndFolder) {
  scratch::ScratchDir dir;
  auto plain = dir.write("plain", "");
  auto runnable = dir.write("run", "#!/bin/sh\n", true);
  std::filesystem::create_symlink(runnable, dir.path() / "link");
  EXPECT_TRUE(platform::is_regular_file(plain));
  EXPECT_FALSE(is_executable_file(plain));
  EXPECT_TRUE(is_executable_file(runnable));
  EXPECT_TRUE(is_executable_file(dir.path() / "link"));  // links are followed
  EXPECT_FALSE(platform::is_regular_file(dir.path()));
  EXPECT_TRUE(platform::is_directory(dir.path()));
  EXPECT_FALSE(is_executable_file(dir.path()));
  EXPECT_EQ(real_path(dir.path() / "link"), real_path(runnable));
  EXPECT_FALSE(real_path(dir.path() / "none").has_value());
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace nolva::platform
