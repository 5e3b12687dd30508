// What only POSIX has: errno numbers, permission bits, fork.
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "../../test_files.hpp"

namespace nolva::platform {
namespace {

namespace fs = std::filesystem;

TEST(SysError, SortsErrorNumbersIntoTheClassesTheProgramReactsTo) {
  struct Case {
    int number;
    ErrorClass want;
  } cases[] = {
      {ENOENT, ErrorClass::NotFound},         {ENOTDIR, ErrorClass::NotFound},
      {ELOOP, ErrorClass::NotFound},          {EACCES, ErrorClass::PermissionDenied},
      {EPERM, ErrorClass::PermissionDenied},  {EISDIR, ErrorClass::IsDirectory},
      {EEXIST, ErrorClass::AlreadyExists},    {EBUSY, ErrorClass::SharingViolation},
      {ETXTBSY, ErrorClass::SharingViolation}, {ENOSPC, ErrorClass::Other},
      {EIO, ErrorClass::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_error_number(c.number), c.want) << c.number;
  EXPECT_EQ(sys_error(ENOENT).text, "No such file or directory (os error 2)");
  EXPECT_EQ(sys_error(ENOSPC).code, ENOSPC);
  EXPECT_EQ(sys_error(std::make_error_code(std::errc::file_exists)).kind, ErrorClass::AlreadyExists);
  EXPECT_EQ(not_a_directory_error().code, ENOTDIR);
  EXPECT_FALSE(replacement_moved_aside(sys_error(EACCES)));
}

TEST(Files, NewFilesAndPrivateFoldersKeepTheirPermissions) {
  scratch::ScratchDir dir;
  ASSERT_TRUE(write_new_file(dir.path() / "fresh", "data", 0600).has_value());
  EXPECT_EQ(fs::status(dir.path() / "fresh").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto deep = dir.path() / "p" / "q" / "r";
  ASSERT_TRUE(create_private_dirs(deep).has_value());
  for (auto p : {dir.path() / "p", dir.path() / "p" / "q", deep})
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
}

TEST(Files, ProcessesAreToldAliveFromGone) {
  auto child = run_in_forked_child([] {});
  ASSERT_TRUE(child.has_value());
  EXPECT_TRUE(child->success());
  auto killed = run_in_forked_child([] { kill_self(); });
  ASSERT_TRUE(killed.has_value());
  EXPECT_EQ(killed->code, 128u + 9u);
  EXPECT_EQ(killed->signal, "SIGKILL");
}

}  // namespace
}  // namespace nolva::platform
