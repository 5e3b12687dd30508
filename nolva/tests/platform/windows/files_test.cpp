// What only Windows has: its error codes, ReplaceFileW's half-done failures,
// the read-only attribute and paths past the old length limit.
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../test_files.hpp"
#include "platform/dir.hpp"
#include "platform/fs.hpp"

namespace nolva::platform {
namespace {

namespace fs = std::filesystem;

using scratch::slurp;

TEST(SysError, SortsWindowsCodesIntoTheClassesTheProgramReactsTo) {
  struct Case {
    int code;
    ErrorClass want;
  } cases[] = {
      {2, ErrorClass::NotFound},           {3, ErrorClass::NotFound},
      {15, ErrorClass::NotFound},          {53, ErrorClass::NotFound},
      {67, ErrorClass::NotFound},          {267, ErrorClass::NotFound},
      {5, ErrorClass::PermissionDenied},   {10013, ErrorClass::PermissionDenied},
      {336, ErrorClass::IsDirectory},      {80, ErrorClass::AlreadyExists},
      {183, ErrorClass::AlreadyExists},    {32, ErrorClass::SharingViolation},
      {1175, ErrorClass::SharingViolation}, {1176, ErrorClass::Other},
      {112, ErrorClass::Other},            {0, ErrorClass::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_error_number(c.code), c.want) << c.code;
  // The system's own words, then the code.
  const auto text = sys_error(2).text;
  EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
  EXPECT_GT(text.size(), std::string(" (os error 2)").size()) << text;
  EXPECT_EQ(os_error_text(5), sys_error(5).text);
  // The standard library's errno values are put in the same numbering.
  EXPECT_EQ(sys_error(std::make_error_code(std::errc::no_such_file_or_directory)).code, 2);
  EXPECT_EQ(not_a_directory_error().code, 267);
}

TEST(Files, ReplaceFileWFailuresThatMovedNothingOrTheTargetAside) {
  EXPECT_EQ(replacement_moved_aside(sys_error(1176)), false);
  EXPECT_EQ(replacement_moved_aside(sys_error(1177)), true);
  EXPECT_EQ(replacement_moved_aside(sys_error(5)), std::nullopt);
}

// The attribute is what a save refuses on (opening for writing is refused
// too on Windows, though not under wine run by root).
TEST(Files, ReadOnlyAttributeIsSeenWithAndWithoutFollowingLinks) {
  scratch::ScratchDir dir;
  auto file = dir.write("ro.txt", "keep");
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_TRUE(file_attributes(file, false)->read_only);
  EXPECT_TRUE(file_attributes(file, true)->read_only);
  (void)probe_writable(file);
  EXPECT_EQ(slurp(file), "keep");
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_FALSE(file_attributes(file, true)->read_only);
  EXPECT_TRUE(probe_writable(file).has_value());
}

// Past 260 characters a path only works behind a verbatim prefix, which the
// calls add themselves; what comes back is in the ordinary form.
TEST(Files, PathsLongerThanTheOldLimit) {
  scratch::ScratchDir dir;
  fs::path deep = dir.path();
  for (int i = 0; i < 4; ++i) deep /= std::string(80, char('a' + i));
  ASSERT_GT(deep.native().size(), 300u);
  ASSERT_TRUE(create_private_dirs(deep).has_value());
  const auto file = deep / "long.txt";
  ASSERT_TRUE(write_new_file(file, "first").has_value());
  EXPECT_EQ(read_file_prefix(file, 100).value(), "first");
  EXPECT_EQ(file_attributes(file, true)->size, 5u);
  auto next = create_held_file(deep / "next.txt", "second");
  ASSERT_TRUE(next.has_value());
  ASSERT_TRUE(replace_file(*next, file).has_value());
  EXPECT_EQ(read_file_prefix(file, 100).value(), "second");
  auto entries = read_directory(deep);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().name, "long.txt");
  auto canonical = canonical_path(file);
  ASSERT_TRUE(canonical) << canonical.error().text;
  EXPECT_FALSE(canonical->native().starts_with(L"\\\\?\\")) << canonical->string();
  EXPECT_EQ(canonical->filename(), "long.txt");
  ASSERT_TRUE(remove_file(file).has_value());
  EXPECT_TRUE(file_attributes(file, true).error().is(ErrorClass::NotFound));
}

}  // namespace
}  // namespace nolva::platform
