#include "platform/held_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../test_files.hpp"

namespace nolva::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNames[] = {"index", "index.lock"};

// A left folder goes only when all it holds is files of the names given:
// the whole listing is read first, so a folder that merely looks like one
// left behind loses nothing.
TEST(RemoveLeftFolder, TakesAFolderHoldingOnlyTheNamesAndLeavesAnyOtherWhole) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    bool removed;
  } cases[] = {
      {"the copy and the lock", {"index", "index.lock"}, {}, true},
      {"the copy alone", {"index"}, {}, true},
      {"nothing", {}, {}, true},
      {"the copy beside a note", {"index", "notes.txt"}, {}, false},
      {"a note alone", {"notes.txt"}, {}, false},
      {"a folder named as the copy", {"index.lock"}, {"index"}, false},
      {"the copy beside a folder", {"index"}, {"kept"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch::ScratchDir dir;
    const fs::path left = dir.path() / "left";
    ASSERT_TRUE(create_private_dirs(left));
    for (const auto& f : c.files) dir.write("left/" + f, f);
    for (const auto& f : c.folders) fs::create_directory(left / f);
    const auto result = remove_left_folder(left, kNames);
    EXPECT_EQ(result.has_value(), c.removed);
    EXPECT_EQ(fs::exists(left), !c.removed);
    if (c.removed) continue;
    for (const auto& f : c.files) EXPECT_TRUE(fs::exists(left / f)) << f;
    for (const auto& f : c.folders) EXPECT_TRUE(fs::is_directory(left / f)) << f;
  }
}

}  // namespace
}  // namespace nolva::platform
