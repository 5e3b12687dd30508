// What only POSIX has: folders deeper than PATH_MAX, errno texts, endless
// devices and execute bits.
#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "../../test_files.hpp"

namespace nolva::platform {
namespace {

using scratch::InDir;

TEST(CurrentDir, ReachesBelowPathMax) {
  scratch::ScratchDir dir;
  InDir back;
  ASSERT_TRUE(set_current_dir(dir.path()).has_value());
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

TEST(ReadFile, AFolderAndAFileThatNeverEnds) {
  scratch::ScratchDir dir;
  EXPECT_EQ(read_file(dir.path()).error().text, os_error_text(EISDIR));
  auto zeros = read_file("/dev/zero", 100'001);
  ASSERT_TRUE(zeros.has_value());
  EXPECT_EQ(zeros.value(), std::string(100'001, '\0'));
}

TEST(FileKinds, ExecutableBitsAndLinks) {
  scratch::ScratchDir dir;
  auto plain = dir.write("plain", "");
  auto runnable = dir.write("run", "#!/bin/sh\n", true);
  std::filesystem::create_symlink(runnable, dir.path() / "link");
  EXPECT_FALSE(is_executable_file(plain));
  EXPECT_TRUE(is_executable_file(runnable));
  EXPECT_TRUE(is_executable_file(dir.path() / "link"));  // links are followed
  EXPECT_EQ(real_path(dir.path() / "link"), real_path(runnable));
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace nolva::platform
