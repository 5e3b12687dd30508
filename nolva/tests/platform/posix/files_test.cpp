// What only POSIX has: errno numbers, permission bits, fork.
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../../pty_pair.hpp"
#include "../../test_files.hpp"
#include "platform/process.hpp"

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

// A child started while a program is being written holds a copy of the
// writing descriptor until it execs or ends; the program cannot run until
// then ("text file busy"). Here the other thread's children never exec and
// live a while, so any copy would be seen; the tests' writer lets no child
// start while its descriptor is open.
TEST(Files, AProgramWrittenWhileAnotherThreadStartsChildrenRunsAtOnce) {
  scratch::ScratchDir dir;
  std::atomic<bool> done{false};
  std::thread starter([&] {
    while (!done) (void)run_in_forked_child([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
  });
  std::string failure;
  for (int i = 0; i < 20 && failure.empty(); ++i) {
    const auto program = dir.write("bin/p" + std::to_string(i), "#!/bin/sh\nexit 7\n", true);
    auto ran = run_process(ProcessSpec{.program = program.string()});
    if (!ran) failure = "run " + std::to_string(i) + ": " + ran.error().describe();
    else if (ran->exit.code != 7) failure = "run " + std::to_string(i) + " exited with " + std::to_string(ran->exit.code);
  }
  done = true;
  starter.join();
  EXPECT_EQ(failure, "");
}

// A pipe, or a link to a terminal, where a file is expected: refused at once,
// never waited on and never read from, so keys typed at the terminal stay
// with it.
TEST(ReadRegularFile, PassesOverPipesAndTerminalsUnread) {
  scratch::ScratchDir dir;
  const auto pipe = dir.path() / "pipe";
  ASSERT_EQ(std::system(("mkfifo '" + pipe.string() + "'").c_str()), 0);
  scratch::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(pty.type("typed\n"));
  const auto tty = dir.path() / "tty";
  fs::create_symlink(pty.slave, tty);

  for (const auto& p : {pipe, tty, fs::path("/dev/null")}) {
    auto got = read_regular_file(p, 1 << 20);
    ASSERT_FALSE(got) << p;
    EXPECT_TRUE(got.error().is(ErrorClass::NotRegularFile)) << p << ": " << got.error().text;
    EXPECT_FALSE(regular_file_identity(p)) << p;
    EXPECT_FALSE(read_regular_bytes(p, 16)) << p;
  }
  // The typed line is still there for its terminal.
  EXPECT_EQ(pty.waiting(), "typed\n");
}

TEST(Files, ALinkThatLoopsIsToldFromOneToNothing) {
  scratch::ScratchDir dir;
  fs::create_symlink(dir.path() / "b", dir.path() / "a");
  fs::create_symlink(dir.path() / "a", dir.path() / "b");
  fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  auto loop = file_attributes(dir.path() / "a", true);
  ASSERT_FALSE(loop.has_value());
  EXPECT_TRUE(is_link_loop(loop.error()));
  EXPECT_TRUE(loop.error().is(ErrorClass::NotFound));
  auto dangling = file_attributes(dir.path() / "dangling", true);
  ASSERT_FALSE(dangling.has_value());
  EXPECT_FALSE(is_link_loop(dangling.error()));
}

}  // namespace
}  // namespace nolva::platform
