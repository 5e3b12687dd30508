// What only POSIX has: errno numbers, permission bits, fork.
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "../../file_calls.hpp"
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

// The PID namespace is the one every process of this namespace is told by
// the system (a forked child, `stat` of the same link), and another one in a
// namespace of its own.
TEST(Files, ThePidNamespaceIsTheSameForThisNamespacesProcessesAndAnotherInANewOne) {
  const auto ours = pid_namespace();
  ASSERT_TRUE(ours.has_value()) << "this system has no /proc/self/ns/pid";
  auto child = run_in_forked_child([&] {
    if (pid_namespace() != ours) std::_Exit(1);
  });
  ASSERT_TRUE(child.has_value());
  EXPECT_TRUE(child->success());
  const auto told = [](std::vector<std::string> command) {
    const std::string program = command.front();
    command.erase(command.begin());
    command.insert(command.end(), {"stat", "-L", "-c", "%d %i", "/proc/self/ns/pid"});
    return run_process(ProcessSpec{.program = program, .args = command});
  };
  const std::string want = std::to_string(ours->device) + " " + std::to_string(ours->inode) + "\n";
  auto same = told({"env"});
  ASSERT_TRUE(same && same->exit.success()) << (same ? same->err : same.error().describe());
  EXPECT_EQ(same->out, want);
  auto apart = told({"unshare", "--pid", "--fork", "--mount-proc"});
  if (!apart || !apart->exit.success())
    GTEST_SKIP() << "no PID namespace of its own may be made here: " << (apart ? apart->err : apart.error().describe());
  EXPECT_NE(apart->out, want);
  EXPECT_FALSE(apart->out.empty());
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

// An access list in the system's own form (version 2, then tag, permission
// and id per entry, little-endian): the owner may read and write, user
// 12345 may read, the group and the mask read, others nothing.
std::string access_list() {
  std::string out;
  const auto u16 = [&](unsigned v) { out += char(v & 0xFF), out += char(v >> 8); };
  const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  u32(2);
  const struct {
    unsigned tag, perm;
    std::uint32_t id;
  } entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 4, 12345}, {0x04, 4, 0xFFFFFFFF}, {0x10, 4, 0xFFFFFFFF},
                 {0x20, 0, 0xFFFFFFFF}};
  for (const auto& e : entries) u16(e.tag), u16(e.perm), u32(e.id);
  return out;
}

// A save keeps what an edit in place keeps: user attributes and the access
// list go with the new contents; capabilities do not, as a write drops them.
TEST(ReplaceFile, CarriesTheOldFilesExtendedAttributes) {
  scratch::ScratchDir dir;
  const auto old_file = dir.write("old", "old");
  if (auto set = set_extended_attribute(old_file, "user.tag", "kept"); !set)
    GTEST_SKIP() << "the scratch folder's file system takes no user attributes: " << set.error().text;
  ASSERT_TRUE(set_extended_attribute(old_file, "user.empty", "").has_value());
  const bool lists = set_extended_attribute(old_file, "system.posix_acl_access", access_list()).has_value();
  const bool capabilities = set_extended_attribute(old_file, "security.capability", std::string("\x01\x00\x00\x02\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20)).has_value();
  auto before = extended_attributes(old_file);
  ASSERT_TRUE(before.has_value()) << before.error().text;

  auto temp = create_held_file(dir.path() / "temp", "new", 0600);
  ASSERT_TRUE(temp.has_value());
  auto replaced = replace_file(*temp, old_file);
  ASSERT_TRUE(replaced.has_value()) << replaced.error().text;
  EXPECT_FALSE(replaced->attributes_not_carried) << replaced->attributes_not_carried->error.text;
  EXPECT_EQ(replaced->capabilities_dropped, capabilities);
  EXPECT_EQ(scratch::slurp(old_file), "new");
  auto after = extended_attributes(old_file);
  ASSERT_TRUE(after.has_value()) << after.error().text;
  std::vector<ExtendedAttribute> want;
  for (const auto& a : *before)
    if (a.name != "security.capability") want.push_back(a);
  std::sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.name < b.name; });
  std::sort(after->begin(), after->end(), [](auto& a, auto& b) { return a.name < b.name; });
  EXPECT_EQ(*after, want);
  if (!lists) std::cout << "note: no access lists on this file system; user attributes alone were checked\n";
  if (!capabilities) std::cout << "note: no capabilities could be set here\n";
}

TEST(ReplaceFile, AttributesThatCannotBeCarriedAreToldAndTheFileIsReplacedAnyway) {
  scratch::ScratchDir dir;
  const auto old_file = dir.write("old", "old");
  if (auto set = set_extended_attribute(old_file, "user.first", "1"); !set)
    GTEST_SKIP() << "the scratch folder's file system takes no user attributes: " << set.error().text;
  ASSERT_TRUE(set_extended_attribute(old_file, "user.second", "2").has_value());
  auto temp = create_held_file(dir.path() / "temp", "new", 0600);
  ASSERT_TRUE(temp.has_value());
  scratch::FileCallRecorder refusing(dir.path());
  refusing.refuse_attribute("user.first");
  auto replaced = replace_file(*temp, old_file);
  ASSERT_TRUE(replaced.has_value()) << replaced.error().text;
  ASSERT_TRUE(replaced->attributes_not_carried);
  EXPECT_EQ(replaced->attributes_not_carried->error.code, EOPNOTSUPP);
  EXPECT_EQ(replaced->attributes_not_carried->names, std::vector<std::string>{"user.first"});
  EXPECT_EQ(scratch::slurp(old_file), "new");
  EXPECT_FALSE(fs::exists(dir.path() / "temp"));
  // The others still came along.
  EXPECT_EQ(extended_attributes(old_file), (std::vector<ExtendedAttribute>{{"user.second", "2"}}));
}

// Another user who may write daemon's file and its folder saves it: the
// file cannot stay daemon's, and the replacement says so, with what it kept.
TEST(ReplaceFile, AnOwnerThatCannotBeKeptIsTold) {
  const auto daemon = account_of("daemon");
  const auto nobody = account_of("nobody");
  if (!daemon || !nobody) GTEST_SKIP() << "no daemon and nobody accounts here";
  scratch::ScratchDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  const auto file = dir.write("daemon.txt", "old");
  if (!set_file_owner(file, *daemon)) GTEST_SKIP() << "only root can give a file to daemon";
  fs::permissions(file, fs::perms(0666));
  const fs::path temp = dir.path() / "temp";
  auto child = run_in_forked_child([&] {
    if (!act_as(*nobody)) std::_Exit(2);
    auto held = create_held_file(temp, "new", 0600);
    if (!held) std::_Exit(2);
    auto replaced = replace_file(*held, file);
    if (!replaced) std::_Exit(3);
    const auto& lost = replaced->owner_not_kept;
    std::_Exit(lost && lost->user && lost->group && lost->error.code == EPERM ? 0 : 4);
  });
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_EQ(child->code, 0u) << "2: not run as nobody, 3: not replaced, 4: the owner's loss not told";
  EXPECT_EQ(scratch::slurp(file), "new");
  EXPECT_EQ(file_owner(file), *nobody);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0666));
}

// What the system takes from a file written in place: its capabilities
// always, its set-user-id bit when the writer may not keep it.
TEST(WriteInPlace, SaysWhatTheSystemTookFromTheFile) {
  scratch::ScratchDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  const auto program = dir.write("program", "old");
  const std::string capability("\x01\x00\x00\x02\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
  if (!set_extended_attribute(program, "security.capability", capability)) GTEST_SKIP() << "no capabilities here";
  auto written = write_in_place(program, "new");
  ASSERT_TRUE(written.has_value()) << written.error().error.text;
  EXPECT_TRUE(written->capabilities_dropped);
  EXPECT_EQ(scratch::slurp(program), "new");

  const auto nobody = account_of("nobody");
  if (!nobody || !set_file_owner(program, *nobody)) GTEST_SKIP() << "only root can give a file to nobody";
  fs::permissions(program, fs::perms(04777));
  auto child = run_in_forked_child([&] {
    if (!act_as(*nobody)) std::_Exit(2);
    auto done = write_in_place(program, "newer");
    if (!done) std::_Exit(3);
    std::_Exit(done->set_id_bits_dropped == 04000 && !done->capabilities_dropped ? 0 : 4);
  });
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_EQ(child->code, 0u) << "2: not run as nobody, 3: not written, 4: the bit's loss not told";
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::mask, fs::perms(0777));
}

// The bytes the file system gave a file, as stat(1) tells them.
std::uint64_t allocated_bytes(const fs::path& p) {
  const std::string command = "stat -c '%b %B' '" + p.string() + "'";
  std::FILE* out = ::popen(command.c_str(), "r");
  if (!out) return 0;
  unsigned long long blocks = 0, size = 0;
  const int read = std::fscanf(out, "%llu %llu", &blocks, &size);
  ::pclose(out);
  return read == 2 ? blocks * size : 0;
}

// The room for the new text is taken first (fallocate); a write that fails
// after it gives the room back, as a full disk's refusal of the room does.
TEST(WriteInPlace, AFailedWriteGivesBackTheRoomTakenPastTheFilesEnd) {
  scratch::ScratchDir dir;
  const auto file = dir.write("app.toml", "a = 1\n");
  {
    scratch::FileCallRecorder calls(dir.path());
    calls.limit_writes(0);
    auto written = write_in_place(file, std::string(std::size_t(1) << 20, 'x'));
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().changed);
  }
  EXPECT_EQ(scratch::slurp(file), "a = 1\n");
  EXPECT_LE(allocated_bytes(file), 64u * 1024) << "the room taken for 1 MiB stayed the file's";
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
