#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../test_files.hpp"

namespace nolva::platform {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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
}

TEST(Files, AttributesWithAndWithoutFollowingLinks) {
  scratch::ScratchDir dir;
  auto file = dir.write("f", "12345");
  fs::create_symlink(file, dir.path() / "link");
  fs::create_symlink(dir.path() / "none", dir.path() / "dangling");
  EXPECT_EQ(file_attributes(dir.path() / "link", true)->kind, FileKind::Regular);
  EXPECT_EQ(file_attributes(dir.path() / "link", true)->size, 5u);
  EXPECT_EQ(file_attributes(dir.path() / "link", false)->kind, FileKind::Link);
  EXPECT_EQ(file_attributes(dir.path(), false)->kind, FileKind::Directory);
  EXPECT_EQ(file_attributes(dir.path() / "dangling", false)->kind, FileKind::Link);
  EXPECT_TRUE(file_attributes(dir.path() / "dangling", true).error().is(ErrorClass::NotFound));
}

TEST(Files, CanonicalPathFollowsLinksAndFailsOnMissingOnes) {
  scratch::ScratchDir dir;
  auto file = dir.write("a/b.txt", "x");
  fs::create_symlink(dir.path() / "a", dir.path() / "via");
  fs::create_symlink(dir.path() / "none", dir.path() / "dangling");
  EXPECT_EQ(canonical_path(dir.path() / "via" / ".." / "via" / "b.txt").value(), fs::canonical(file));
  EXPECT_TRUE(canonical_path(dir.path() / "dangling").error().is(ErrorClass::NotFound));
  EXPECT_TRUE(canonical_path(dir.path() / "missing").error().is(ErrorClass::NotFound));
  EXPECT_TRUE(canonical_path("").error().is(ErrorClass::NotFound));
}

TEST(Files, ProbingForWritingNeitherCreatesNorTruncates) {
  scratch::ScratchDir dir;
  auto file = dir.write("f", "keep me");
  EXPECT_TRUE(probe_writable(file).has_value());
  EXPECT_EQ(slurp(file), "keep me");
  EXPECT_TRUE(probe_writable(dir.path() / "new").error().is(ErrorClass::NotFound));
  EXPECT_FALSE(fs::exists(dir.path() / "new"));
  EXPECT_TRUE(probe_writable(dir.path()).error().is(ErrorClass::IsDirectory));
}

TEST(Files, WriteNewFileRefusesAnExistingNameOrLink) {
  scratch::ScratchDir dir;
  auto taken = dir.write("taken", "old");
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / "link");
  EXPECT_TRUE(write_new_file(taken, "new").error().is(ErrorClass::AlreadyExists));
  EXPECT_EQ(slurp(taken), "old");
  EXPECT_FALSE(write_new_file(dir.path() / "link", "new").has_value());
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
  ASSERT_TRUE(write_new_file(dir.path() / "fresh", "data", 0600).has_value());
  EXPECT_EQ(slurp(dir.path() / "fresh"), "data");
  EXPECT_EQ(fs::status(dir.path() / "fresh").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Files, MoveNeverReplacesAndReplaceDoes) {
  scratch::ScratchDir dir;
  auto a = dir.write("a", "A");
  auto b = dir.write("b", "B");
  auto moved = move_file(a, b);
  ASSERT_FALSE(moved.has_value());
  EXPECT_TRUE(moved.error().is(ErrorClass::AlreadyExists));
  EXPECT_EQ(slurp(a), "A");
  EXPECT_EQ(slurp(b), "B");

  ASSERT_TRUE(move_file(a, dir.path() / "c").has_value());
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(slurp(dir.path() / "c"), "A");

  ASSERT_TRUE(replace_file(dir.path() / "c", b).has_value());
  EXPECT_EQ(slurp(b), "A");
  EXPECT_FALSE(fs::exists(dir.path() / "c"));
  EXPECT_TRUE(replace_file(dir.path() / "c", b).error().is(ErrorClass::NotFound));
}

TEST(Files, PrivateFoldersAreTheOwnersAlone) {
  scratch::ScratchDir dir;
  auto deep = dir.path() / "p" / "q" / "r";
  ASSERT_TRUE(create_private_dirs(deep).has_value());
  for (auto p : {dir.path() / "p", dir.path() / "p" / "q", deep})
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
  EXPECT_TRUE(create_private_dirs(deep).has_value());
  auto file = dir.write("file", "");
  EXPECT_FALSE(create_private_dirs(file / "sub").has_value());
}

TEST(Files, ProcessesAreToldAliveFromGone) {
  EXPECT_TRUE(process_exists(current_process_id()));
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
