#include "platform/process.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../skip.hpp"
#include "../test_files.hpp"
#include "nolva_pty/descendants.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"

namespace nolva::platform {
namespace {

ProcessSpec sh(std::string script) { return ProcessSpec{"sh", {"-c", std::move(script)}, {}, {}, StdinMode::Null}; }

TEST(RunProcess, CapturesBothStreamsAndTheExitCode) {
  NOLVA_SKIP_ON_WINDOWS("a /bin/sh script is the child; windows/process_test.cpp runs the Windows form");
  auto r = run_process(sh("printf 'out\\0put'; printf err >&2; exit 3"));
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_EQ(r->out, std::string("out\0put", 7));
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->exit, (ProcessExit{3, std::nullopt}));
  EXPECT_FALSE(r->exit.success());
}

TEST(RunProcess, ArgumentsAreNeverReadByAShell) {
  NOLVA_SKIP_ON_WINDOWS("printf is the child; windows/process_test.cpp runs the Windows form");
  // Each argument arrives as one word, whatever it holds.
  auto r = run_process(ProcessSpec{"printf", {"[%s]", "a b", "$(echo no)", "'; rm x", ""}, {}, {}, {}});
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_EQ(r->out, "[a b][$(echo no)]['; rm x][]");
  EXPECT_TRUE(r->exit.success());
}

TEST(RunProcess, StandardInputIsTheNullDevice) {
  NOLVA_SKIP_ON_WINDOWS("a /bin/sh script is the child; windows/process_test.cpp runs the Windows form");
  auto r = run_process(sh("wc -c"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.find_first_not_of(' '), r->out.find('0'));
}

TEST(RunProcess, EnvironmentPairsAreAddedAndReplace) {
  NOLVA_SKIP_ON_WINDOWS("a /bin/sh script is the child; windows/process_test.cpp runs the Windows form");
  ProcessSpec spec = sh("printf '%s|%s' \"$GIT_OPTIONAL_LOCKS\" \"$HOME\"");
  spec.env = {{"GIT_OPTIONAL_LOCKS", "0"}, {"HOME", "/elsewhere"}};
  auto r = run_process(spec);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "0|/elsewhere");
}

TEST(RunProcess, RunsInTheGivenDirectory) {
  NOLVA_SKIP_ON_WINDOWS("a /bin/sh script is the child; windows/process_test.cpp runs the Windows form");
  scratch::ScratchDir dir;
  ProcessSpec spec = sh("pwd -P");
  spec.cwd = dir.path();
  auto r = run_process(spec);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(RunProcess, LargeOutputOnBothStreamsDoesNotStall) {
  NOLVA_SKIP_ON_WINDOWS("a /bin/sh script is the child; windows/process_test.cpp runs the Windows form");
  // More than a pipe holds on each stream, written alternately.
  auto r = run_process(sh("i=0; while [ $i -lt 2000 ]; do printf '%0100d\\n' 0; printf '%0100d\\n' 1 >&2; "
                          "i=$((i+1)); done"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.size(), 2000u * 101);
  EXPECT_EQ(r->err.size(), 2000u * 101);
}

// A child that prints without end is ended once a stream passes the limit,
// however it is run; what it printed up to the limit is kept whole.
TEST(RunProcess, OutputPastTheLimitEndsTheChild) {
  NOLVA_SKIP_ON_WINDOWS("a /bin/sh script is the child; windows/process_test.cpp runs the Windows form");
  constexpr std::size_t kLimit = 64 * 1024;
  struct Case {
    const char* name;
    const char* script;
    bool ended;
  };
  const Case cases[] = {
      {"standard output forever", "yes", true},
      {"standard error forever", "yes >&2", true},
      {"the limit exactly", "head -c 65536 /dev/zero", false},
      {"one byte past it", "head -c 65537 /dev/zero", true},
      {"both streams within it", "head -c 65536 /dev/zero; head -c 65536 /dev/zero >&2", false},
  };
  std::stop_source never;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessSpec spec = sh(c.script);
    spec.output_limit = kLimit;
    const std::expected<ProcessOutput, SpawnError> runs[] = {
        run_process(spec), run_process(spec, std::chrono::milliseconds(60'000)), run_process(spec, never.get_token())};
    for (const auto& r : runs) {
      if (c.ended) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, SpawnError::Kind::TooMuchOutput);
        EXPECT_EQ(r.error().describe(), "it printed more than 64 KiB");
      } else {
        ASSERT_TRUE(r) << r.error().describe();
        EXPECT_EQ(r->out.size(), kLimit);
        EXPECT_LE(r->out.capacity(), kLimit);
      }
    }
  }
}

TEST(RunProcess, StartFailures) {
  auto missing = run_process(ProcessSpec{"nolva-no-such-program-here", {}, {}, {}, {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, SpawnError::Kind::NotFound);
  EXPECT_NE(missing.error().describe().find("(os error 2)"), std::string::npos);

  // A missing directory must not pass for a missing program.
  ProcessSpec spec = host_is_windows() ? ProcessSpec{"cmd", {"/d", "/c", "exit 0"}, {}, {}, StdinMode::Null} : sh("true");
  const std::filesystem::path missing_dir =
      host_is_windows() ? std::filesystem::temp_directory_path() / "nolva-no-such-dir" / "dir" : "/nonexistent/nolva/dir";
  spec.cwd = missing_dir;
  auto no_dir = run_process(spec);
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().kind, SpawnError::Kind::Other);
  EXPECT_NE(no_dir.error().describe().find(missing_dir.string()), std::string::npos) << no_dir.error().describe();
}

TEST(RunProcess, PartsTheSystemWouldCutShortAreRefused) {
  // A NUL would silently end an argument, a folder or a value early, and a
  // name holding "=" would set another variable than the one asked for.
  struct Case {
    const char* name;
    ProcessSpec spec;
    const char* message;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"argument", {"true", {"--a\0--b"s}}, "cannot start `true`: an argument holds a NUL character"},
      {"folder", {"true", {}, std::filesystem::path("/tmp\0/x"s)}, "cannot start `true`: the folder's name holds a NUL character"},
      {"name with =", {"true", {}, {}, {{"A=B", "c"}}}, "cannot start `true`: `A=B` is not a name an environment variable can have"},
      {"empty name", {"true", {}, {}, {{"", "c"}}}, "cannot start `true`: `` is not a name an environment variable can have"},
      {"value", {"true", {}, {}, {{"A", "b\0c"s}}}, "cannot start `true`: the value of `A` holds a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_process(c.spec);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SpawnError::Kind::Other);
    EXPECT_EQ(r.error().describe(), c.message);
  }
}

TEST(RunProcess, ABareNameIsNeverTakenFromTheWorkingDirectory) {
  // The child runs in a folder that holds a program of the name it asks for,
  // as a repository may hold an executable named git. Windows itself would
  // look in the working folder first; there the program is a .cmd found
  // through PATHEXT, and PATH is split at ';'.
  const bool windows = host_is_windows();
  const std::string file = windows ? "nolva-probe-tool.cmd" : "nolva-probe-tool";
  const std::string script = windows ? "@echo planted\r\n" : "#!/bin/sh\necho planted\n";
  const std::string planted = windows ? "planted\r\n" : "planted\n";
  const std::string sep = windows ? ";" : ":";
  const std::string usr_bin = windows ? "C:\\Windows\\System32" : "/usr/bin";
  const std::string bin = windows ? "C:\\Windows" : "/bin";
  scratch::ScratchDir dir;
  dir.write(file, script, true);
  dir.write("bin/" + file, script, true);
  std::optional<std::string> saved = env_var("PATH");
  struct Case {
    std::string path;
    bool found;
  };
  std::vector<Case> cases{
      {sep + usr_bin, false},  // an empty entry
      {usr_bin + sep + sep + bin, false},
      {".", false},
      {"bin", false},  // relative
      {dir.path().string(), true},
      {usr_bin + sep + (dir.path() / "bin").string() + "/", true},
  };
  if (windows) cases.push_back({"\"" + dir.path().string() + "\"", true});  // a quoted entry
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    set_env_var("PATH", c.path);
    auto r = run_process(ProcessSpec{"nolva-probe-tool", {}, dir.path(), {}, StdinMode::Null});
    if (c.found) {
      ASSERT_TRUE(r) << r.error().describe();
      EXPECT_EQ(r->out, planted);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, SpawnError::Kind::NotFound);
    }
  }
  if (saved)
    set_env_var("PATH", *saved);
  else
    unset_env_var("PATH");
  // A name with a directory part is started as given.
  auto direct = run_process(ProcessSpec{(dir.path() / file).string(), {}, {}, {}, StdinMode::Null});
  ASSERT_TRUE(direct) << direct.error().describe();
  EXPECT_EQ(direct->out, planted);
}

TEST(RunProcess, SignalEndsAreReportedByName) {
  NOLVA_SKIP_ON_WINDOWS("signals");
  auto r = run_process(sh("kill -TERM $$"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit.code, 128u + 15);
  EXPECT_EQ(r->exit.signal, "SIGTERM");
}

TEST(ChildProcess, PipedInputReachesTheChildAndAClosedReaderIsAnError) {
  NOLVA_SKIP_ON_WINDOWS("a /bin/sh script is the child; windows/process_test.cpp runs the Windows form");
  ProcessSpec spec = sh("read line; printf 'got %s' \"$line\"");
  spec.stdin_mode = StdinMode::Pipe;
  auto child = spawn_process(spec);
  ASSERT_TRUE(child);
  PipeWriter in = child->take_stdin();
  PipeReader out = child->take_stdout();
  ASSERT_TRUE(in.write_all("hello\n"));
  auto text = out.read_all();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "got hello");
  ASSERT_TRUE(child->wait());
  // The child is gone: writing is an error value, not a signal.
  std::string big(1 << 17, 'x');
  EXPECT_FALSE(in.write_all(big));
}

// A child that has ended but was not yet waited for (a zombie on POSIX, a
// process whose handle is still held on Windows) no longer exists: a run
// killed a moment ago is gone, though its id still answers.
TEST(ChildProcess, AnEndedChildNotYetWaitedForNoLongerExists) {
  ProcessSpec spec = host_is_windows() ? ProcessSpec{"cmd", {"/d", "/c", "exit 0"}, {}, {}, StdinMode::Null} : sh("true");
  auto child = spawn_process(spec);
  ASSERT_TRUE(child) << child.error().describe();
  for (int i = 0; i < 500 && !child->has_exited().value_or(true); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(child->has_exited().value_or(false));
  EXPECT_FALSE(process_exists(child->id()));
  EXPECT_TRUE(child->wait());
}

TEST(ChildProcess, DroppingARunningChildEndsIt) {
  NOLVA_SKIP_ON_WINDOWS("a /bin/sh script is the child; windows/process_test.cpp runs the Windows form");
  auto child = spawn_process(sh("exec sleep 30"));
  ASSERT_TRUE(child);
  PipeReader out = child->take_stdout();
  auto polled = child->try_wait();
  ASSERT_TRUE(polled);
  EXPECT_FALSE(*polled);
  { auto gone = std::move(*child); }
  // The child held the only writing end; its end closes the pipe.
  auto rest = out.read_all();
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, "");
}

TEST(RunProcess, AFileTheSystemRefusesRunsInTheShellOnlyWhenItReadsAsAScript) {
  NOLVA_SKIP_ON_WINDOWS("the POSIX rule for files exec refuses (Windows starts by extension: launch_test)");
  scratch::ScratchDir dir;
  const auto script = dir.write("plain-script", "echo \"from $0:$1\"\n", true);
  const auto binary = dir.write("not-a-program", std::string("\x7f" "ELF\0\0\0garbage", 13), true);
  auto ran = run_process(ProcessSpec{script.string(), {"arg"}, {}, {}, {}});
  ASSERT_TRUE(ran) << ran.error().describe();
  EXPECT_EQ(ran->out, "from " + script.string() + ":arg\n");
  EXPECT_TRUE(ran->exit.success());
  auto refused = run_process(ProcessSpec{binary.string(), {}, {}, {}, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().describe(), "Exec format error (os error 8)");
}

// Whether a process runs (a zombie has ended).
bool running(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Whether the process is still listed at all (a zombie is).
bool process_table_has(const std::string& pid) { return std::filesystem::exists("/proc/" + pid); }

TEST(ChildProcess, DroppingARunningChildEndsWhatItStarted) {
  NOLVA_SKIP_ON_WINDOWS("setsid and /proc; windows/process_test.cpp runs the Windows form");
  // A grandchild in a session of its own.
  auto child = spawn_process(sh("setsid sleep 6098 & echo $!; exec sleep 30"));
  ASSERT_TRUE(child);
  PipeReader out = child->take_stdout();
  std::string pid;
  char c;
  while (out.read(std::span(&c, 1)).value_or(0) == 1 && c != '\n') pid += c;
  ASSERT_FALSE(pid.empty());
  ASSERT_TRUE(running(pid));
  { auto gone = std::move(*child); }
  for (int i = 0; i < 200 && running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(running(pid)) << "process " << pid << " outlived the dropped child";
}

TEST(ChildProcess, AnExitedChildWhoseJobHoldsItsOutputIsEndedWithTheJob) {
  NOLVA_SKIP_ON_WINDOWS("a shell job and /proc; windows/process_test.cpp runs the Windows form");
  // The child exits at once; the job it left behind keeps the output open.
  ProcessSpec spec = sh("sleep 6099 & echo $!; exit 3");
  spec.own_session = true;
  auto child = spawn_process(spec);
  ASSERT_TRUE(child);
  PipeReader out = child->take_stdout();
  std::string pid;
  char c;
  while (out.read(std::span(&c, 1)).value_or(0) == 1 && c != '\n') pid += c;
  ASSERT_FALSE(pid.empty());
  bool exited = false;
  for (int i = 0; i < 2000 && !exited; ++i) {
    auto peek = child->has_exited();
    ASSERT_TRUE(peek) << peek.error();
    exited = *peek;
    if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(exited);
  // Looking did not reap it, so its session cannot be taken for another's.
  ASSERT_TRUE(running(pid));
  auto ended = child->end_with_descendants();
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_EQ(*ended, (ProcessExit{3, std::nullopt}));
  EXPECT_FALSE(running(pid)) << "process " << pid << " outlived the child that started it";
  auto rest = out.read_all();
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, "");
  auto again = child->has_exited();
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);
}

TEST(PipeWriter, ANonBlockingWriteTakesWhatThePipeHoldsAndNeverWaits) {
  NOLVA_SKIP_ON_WINDOWS("a /bin/sh script is the child; windows/process_test.cpp runs the Windows form");
  // A child that never reads its input.
  ProcessSpec spec = sh("exec sleep 30");
  spec.stdin_mode = StdinMode::Pipe;
  auto child = spawn_process(spec);
  ASSERT_TRUE(child);
  PipeWriter in = child->take_stdin();
  ASSERT_TRUE(in.set_nonblocking());
  std::string big(4 << 20, 'x');
  auto first = in.write_some(big);
  ASSERT_TRUE(first) << first.error();
  EXPECT_GT(*first, 0u);
  EXPECT_LT(*first, big.size());
  auto full = in.write_some(big);
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, 0u);
  { auto gone = std::move(*child); }
  // The reader is gone: an error value, not a signal.
  auto closed = in.write_some("more");
  ASSERT_FALSE(closed);
  EXPECT_NE(closed.error().find("os error 32"), std::string::npos) << closed.error();
}

TEST(StopSignal, RaisingItWakesAReaderWaitingOnAQuietPipe) {
  NOLVA_SKIP_ON_WINDOWS("a /bin/sh script is the child; windows/process_test.cpp runs the Windows form");
  auto child = spawn_process(sh("echo one; exec sleep 30"));
  ASSERT_TRUE(child);
  PipeReader out = child->take_stdout();
  auto stop = StopSignal::make();
  ASSERT_TRUE(stop);
  char buf[64];
  auto got = out.read(buf, *stop);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(std::string(buf, **got), "one\n");

  std::optional<std::expected<std::optional<std::size_t>, std::string>> second;
  std::thread reader([&] { second = out.read(buf, *stop); });
  StopSignal copy = *stop;
  copy.raise();
  reader.join();  // hangs here if raising did not wake it
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(**second, std::nullopt);
  EXPECT_TRUE(stop->raised());
}

TEST(ChildProcess, AReleasedChildGoesOnAndIsReapedWithTheOrphans) {
  NOLVA_SKIP_ON_WINDOWS("zombies and /proc; windows/process_test.cpp runs the Windows form");
  auto child = spawn_process(sh("exec sleep 1"));
  ASSERT_TRUE(child);
  const std::string pid = std::to_string(child->id());
  child->release();
  { auto gone = std::move(*child); }
  EXPECT_TRUE(running(pid)) << "releasing ended the child";
  for (int i = 0; i < 1000 && process_table_has(pid); ++i) {
    pty::reap_adopted();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(process_table_has(pid)) << "the released child stayed a zombie";
}

TEST(RunProcess, AChildPastItsTimeLimitIsEndedWithWhatItStarted) {
  NOLVA_SKIP_ON_WINDOWS("setsid and /proc; windows/process_test.cpp runs the Windows form");
  // The grandchild holds the pipes open after its parent is gone, as a hung
  // helper of a listing program would.
  scratch::ScratchDir dir;
  const auto pid_file = dir.path() / "pid";
  auto start = std::chrono::steady_clock::now();
  auto r = run_process(sh("setsid sleep 6099 & echo $! > '" + pid_file.string() + "'; printf partial; exec sleep 30"),
                       std::chrono::milliseconds(300));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, SpawnError::Kind::TimedOut);
  EXPECT_LT(took, std::chrono::seconds(10));
  std::string pid;
  std::ifstream(pid_file) >> pid;
  ASSERT_FALSE(pid.empty());
  for (int i = 0; i < 200 && running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(running(pid)) << "process " << pid << " outlived the time limit";
}

// A run's child adds its processor time, not its wall time, to the total
// of the thread that waited for it; another thread's runs add nothing here.
TEST(RunProcess, AChildsProcessorTimeCountsForTheThreadThatWaitedForIt) {
  NOLVA_SKIP_ON_WINDOWS("a /bin/sh script is the child; windows/process_test.cpp runs the Windows form");
  using namespace std::chrono_literals;
  auto before = children_cpu_time();
  ASSERT_TRUE(run_process(sh("sleep 0.4")));
  EXPECT_LT(children_cpu_time() - before, 200ms) << "a sleeping child counted its wall time";

  before = children_cpu_time();
  std::thread([] { (void)run_process(ProcessSpec{"sh", {"-c", "i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done"}}); })
      .join();
  EXPECT_EQ(children_cpu_time(), before);

  // The busy part runs in a grandchild the child waits for.
  ASSERT_TRUE(run_process(sh("sh -c 'i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done'")));
  EXPECT_GT(children_cpu_time() - before, 50ms);
}

TEST(RunProcess, OutputLimitsAreNamedInWholeUnits) {
  EXPECT_EQ(output_limit_text(std::size_t(16) << 20), "16 MiB");
  EXPECT_EQ(output_limit_text(512 * 1024), "512 KiB");
  EXPECT_EQ(output_limit_text(1000), "1000 bytes");
  EXPECT_EQ(output_limit_text((std::size_t(1) << 20) + 1024), "1025 KiB");
}

TEST(RunProcess, AChildWithinItsTimeLimitIsReadWhole) {
  NOLVA_SKIP_ON_WINDOWS("a /bin/sh script is the child; windows/process_test.cpp runs the Windows form");
  auto r = run_process(sh("printf done; exit 4"), std::chrono::milliseconds(20'000));
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_EQ(r->out, "done");
  EXPECT_EQ(r->exit.code, 4u);
}

}  // namespace
}  // namespace nolva::platform
