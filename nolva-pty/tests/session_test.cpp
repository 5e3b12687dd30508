/*
 * Exercises Session end to end by spawning /bin/sh scripts on a pseudo-console and checking what
 * reaches the drawn screen, the exit status, the stats counters, the input encodings, the
 * scrollback and how processes end. The live_session helpers poll the screen until text appears,
 * so tests never depend on exact timing. Wakes counts calls to the wake callback to test how it
 * relates to the flag that take_new_output clears. Tests that fill the console's input pair the
 * child with a Watchdog, and they coordinate with the child through marker files in a ScratchDir.
 * answers_to replays the child's output through a FrameScanner to get the answers the child should
 * read back.
 */
#include "nolva_pty/session.hpp"
#include "nolva_pty/descendants.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers/live_session.hpp"
#include "helpers/scratch_dir.hpp"
#include "skip.hpp"

namespace nolva::pty {
namespace {

using namespace std::chrono_literals;
using scratch::ScratchDir;

using live_session::eventually;
using live_session::screen_text;
using live_session::shows;
using live_session::wait_exit;

// Spawns `/bin/sh -c script` on a console that is 10 rows by 40 columns unless told otherwise. A
// failed spawn is recorded as a non-fatal expectation that carries the error's description.
Session sh(const std::string& script, std::uint16_t rows = 10, std::uint16_t cols = 40) {
  auto s = Session::spawn(SpawnOptions::make("/bin/sh").with_args({"-c", script}).with_size(rows, cols));
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().describe());
  return std::move(*s);
}

// The shell writes "hello\nworld", but the console's output processing turns the newline into
// "\r\n". That is why bytes_read counts 12 bytes and not 11.
TEST(Session, ShowsOutputAndReportsTheExitCode) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  Session s = sh("printf 'hello\\nworld'; exit 3");
  EXPECT_TRUE(eventually([&] { return shows(s, "hello\nworld"); })) << screen_text(s);
  const auto status = wait_exit(s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (ExitStatus{3, std::nullopt}));
  // Once the exit is known, try_wait keeps reporting the same status and does not report it only
  // once.
  EXPECT_EQ(s.try_wait().value(), status);  // again, the same
  EXPECT_TRUE(eventually([&] { return s.stats().reader_finished; }));
  EXPECT_EQ(s.stats().bytes_read, std::string("hello\r\nworld").size());
  // Once everything is published, polling again publishes nothing new.
  const std::uint64_t publications = s.stats().publications;
  // Takes the flag first, so the next try_wait starts from a clean state and may not count as a
  // publication.
  s.take_new_output();
  EXPECT_EQ(s.try_wait().value(), status);
  EXPECT_EQ(s.stats().publications, publications);
  EXPECT_FALSE(s.take_new_output());
}

TEST(Session, ASignalEndingTheChildGivesItsName) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // The shell sends SIGTERM to itself, so it ends by a signal and not by an exit call.
  Session s = sh("kill -TERM $$");
  const auto status = wait_exit(s);
  ASSERT_TRUE(status);
  // A death by a signal is coded in the shell's way, as 128 plus the signal number: 128 + 15 = 143
  // for SIGTERM.
  EXPECT_EQ(status->code, 128u + 15u);
  EXPECT_EQ(status->signal, "SIGTERM");
  EXPECT_EQ(status->debug(), "ExitStatus { code: 143, signal: Some(\"SIGTERM\") }");
}

TEST(Session, SpawnFailureNamesTheProgram) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // with_name replaces the program's path in the message. The second case shows that without a
  // name, the program string itself is quoted.
  auto named = Session::spawn(SpawnOptions::make("/nonexistent/agent").with_name("Agent X"));
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().kind, PtyError::Kind::Spawn);
  EXPECT_EQ(named.error().describe(), "failed to spawn `Agent X`: No such file or directory (os error 2)");
  EXPECT_EQ(named.error().source().code, ENOENT);
  auto bare = Session::spawn(SpawnOptions::make("no-such-program-nolva"));
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().describe(), "failed to spawn `no-such-program-nolva`: No such file or directory (os error 2)");
}

TEST(Session, ACommandTheSystemWouldCutShortIsRefused) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  using namespace std::string_literals;
  // Each option holds a NUL inside a std::string made with the `s` suffix. A plain literal would
  // end at the NUL, and the bad byte would never reach spawn.
  const struct {
    SpawnOptions options;
    std::string why;
  } cases[] = {
      {SpawnOptions::make("/bin/sh").with_args({"-c", "exit 0\0; rm x"s}), "an argument holds a NUL character"},
      {SpawnOptions::make("/bin/sh\0x"s), "the program's name holds a NUL character"},
      {SpawnOptions::make("/bin/sh").with_cwd(std::filesystem::path("/tmp\0/x"s)),
       "the folder's name holds a NUL character"},
      {SpawnOptions::make("/bin/sh").with_env("A=B", "c"), "`A=B` is not a name an environment variable can have"},
      {SpawnOptions::make("/bin/sh").with_env("", "c"), "`` is not a name an environment variable can have"},
      {SpawnOptions::make("/bin/sh").with_env("A", "b\0c"s), "the value of `A` holds a NUL character"},
  };
  // Every case must fail before anything runs, with EINVAL, and the reason must appear both alone
  // and after the "failed to spawn" prefix.
  for (const auto& c : cases) {
    // The case array is const, so the name is added to a copy of its options.
    auto s = Session::spawn(SpawnOptions(c.options).with_name("agent"));
    ASSERT_FALSE(s) << c.why;
    EXPECT_EQ(s.error().kind, PtyError::Kind::Spawn);
    EXPECT_EQ(s.error().describe(), "failed to spawn `agent`: " + c.why);
    EXPECT_EQ(s.error().source().describe(), c.why);
    EXPECT_EQ(s.error().source().code, EINVAL);
  }
}

TEST(Session, ChildGetsEnvironmentDirectoryAndSize) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  const ScratchDir scratch;
  const auto& dir = scratch.path;
  // The script prints the terminal type, the colour variable, a custom variable and the physical
  // working folder, then the console size and the iutf8 flag. The final read keeps the child alive
  // while the screen is checked.
  auto s = Session::spawn(SpawnOptions::make("/bin/sh")
                              .with_args({"-c", "printf '%s|%s|%s|%s|' \"$TERM\" \"$COLORTERM\" \"$NOLVA_T\" \"$(pwd -P)\"; "
                                                "stty size; stty -a | grep -o -- '-*iutf8'; read x"})
                              .with_env("TERM", "dumb")
                              .with_env("NOLVA_T", "v")
                              .with_cwd(dir)
                              .with_size(12, 70));
  ASSERT_TRUE(s);
  // COLORTERM is never set in the options, so the session must supply "truecolor" itself. `pwd -P`
  // resolves symlinks, which is why the scratch path is made canonical before comparing. The grep
  // can match "-iutf8" or "iutf8", so expecting the bare "iutf8" shows the flag is on.
  const std::string want = "dumb|truecolor|v|" + std::filesystem::canonical(dir).string() + "|12 70\niutf8";
  EXPECT_TRUE(eventually([&] { return screen_text(*s, true).find(want) != std::string::npos; }))
      << screen_text(*s, true);
}

// This test is not skipped on Windows. A requested size of 0 by 0 is clamped to 1 by 1, both on
// the console and on the live screen model.
TEST(Session, ZeroSizeBecomesOneByOne) {
  auto s = Session::spawn(SpawnOptions::make("/bin/sh").with_args({"-c", "read x"}).with_size(0, 0));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pty_size().value(), (std::pair<std::uint16_t, std::uint16_t>{1, 1}));
  EXPECT_EQ(s->lock_live()->rows(), 1);
}

TEST(Session, AnswersCursorPositionRequestsFromTheLiveScreen) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // With the line discipline non-canonical and echo off, dd reads the 6-byte reply byte by byte.
  // tr turns ESC into a visible E. After printing "ab" the cursor is at row 1, column 3, so the
  // reply is ESC[1;3R.
  Session s = sh(
      "stty -icanon -echo min 1 time 0; printf 'ab\\033[6n'; a=$(dd bs=1 count=6 2>/dev/null | tr '\\033' E); "
      "printf '\\r\\ngot:%s\\r\\n' \"$a\"; read x");
  EXPECT_TRUE(eventually([&] { return shows(s, "got:E[1;3R"); })) << screen_text(s, true);
  // Exactly one cursor-position request was seen, so exactly one answer is counted.
  EXPECT_EQ(s.stats().dsr_answered, 1u);
}

TEST(Session, ThePublisherThreadPublishesAtTheDeadlinesAndCountsThem) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // An update never closed, then a frame whose tail is never followed by
  // the cursor: each reaches the drawn screen by its deadline alone.
  Session s = sh("printf '\\033[?2026hopen'; read x; printf '\\033[?2026h\\r\\ntail\\033[?2026l'; read x");
  ASSERT_TRUE(eventually([&] { return shows(s, "open"); })) << screen_text(s, true);
  EXPECT_EQ(s.stats().sync_timeouts, 1u);
  EXPECT_EQ(s.stats().tail_timeouts, 0u);
  // The carriage return ends the first `read`, which lets the second printf run.
  ASSERT_TRUE(s.write("\r"));
  ASSERT_TRUE(eventually([&] { return shows(s, "tail"); })) << screen_text(s, true);
  const SessionStats stats = s.stats();
  EXPECT_EQ(stats.sync_timeouts, 1u);
  EXPECT_EQ(stats.tail_timeouts, 1u);
  EXPECT_EQ(stats.pending_bytes, 0u);
  EXPECT_GE(stats.publications, 3u);  // the begins, and each deadline
}

TEST(Session, ResizeReachesTheChildOnlyWhenTheSizeChanges) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // Each line of input makes the child print the console's current size.
  Session s = sh("while read x; do stty size; done");
  s.take_new_output();
  // A resize to the size the console already has changes nothing. It is not counted and does not
  // set the flag.
  ASSERT_TRUE(s.resize(10, 40));  // the size it has
  EXPECT_EQ(s.stats().resizes, 0u);
  EXPECT_FALSE(s.take_new_output());
  // A real change is counted once and sets the flag at once, before the child has printed
  // anything.
  ASSERT_TRUE(s.resize(15, 60));
  EXPECT_EQ(s.stats().resizes, 1u);
  EXPECT_TRUE(s.take_new_output());
  EXPECT_EQ(s.pty_size().value(), (std::pair<std::uint16_t, std::uint16_t>{15, 60}));
  // Ends one `read`, so the child prints the new size.
  ASSERT_TRUE(s.write("\r"));
  EXPECT_TRUE(eventually([&] { return shows(s, "15 60"); })) << screen_text(s, true);
  EXPECT_EQ(s.lock_screen()->cols(), 60);
}

TEST(Session, KeysAreEncodedByTheLiveModes) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // ESC[?1h switches to application cursor keys, so Up is sent as ESC O A. Those are 3 bytes,
  // matching dd count=3, and they show as "EOA".
  Session s = sh("stty -icanon -echo min 1 time 0; printf '\\033[?1h'; k=$(dd bs=1 count=3 2>/dev/null | tr '\\033' E); "
                 "printf 'key:%s\\r\\n' \"$k\"; read x");
  ASSERT_TRUE(eventually([&] { return s.lock_live()->application_cursor(); }));
  // A Null key encodes to nothing. send_key then returns false and keys_sent stays unchanged.
  EXPECT_EQ(s.send_key(KeyEvent::key(KeyCode::Null)).value(), false);
  EXPECT_EQ(s.stats().keys_sent, 0u);
  EXPECT_EQ(s.send_key(KeyEvent::key(KeyCode::Up)).value(), true);
  EXPECT_EQ(s.stats().keys_sent, 1u);
  EXPECT_TRUE(eventually([&] { return shows(s, "key:EOA"); })) << screen_text(s, true);
}

TEST(Session, PasteIsBracketedWhenTheChildAsksForIt) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // ESC[?2004h turns on bracketed paste. The child reads exactly 14 bytes: 6 for ESC[200~, 2 for
  // "ab" and 6 for ESC[201~.
  Session s = sh("stty -icanon -echo min 1 time 0; printf '\\033[?2004h'; p=$(dd bs=1 count=14 2>/dev/null | tr '\\033' E); "
                 "printf 'paste:%s\\r\\n' \"$p\"; read x");
  ASSERT_TRUE(eventually([&] { return s.lock_live()->bracketed_paste(); }));
  // The pasted text contains its own end marker. The child sees only "ab" between the markers, so
  // the embedded marker is stripped and cannot end the paste early.
  ASSERT_TRUE(s.paste("a\x1b[201~b"));
  EXPECT_TRUE(eventually([&] { return shows(s, "paste:E[200~abE[201~"); })) << screen_text(s, true);
}

TEST(Session, MouseIsReportedOnlyWhenTheChildAsks) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // Mode 1000 reports presses and releases only, and 1006 selects the SGR encoding.
  Session s = sh("printf '\\033[?1000;1006h'; read x");
  const MouseEvent press{MouseEventKind::Down, MouseButton::Left, 0, 0, KeyModifiers::None};
  ASSERT_TRUE(eventually([&] { return s.lock_live()->mouse_mode() == MouseProtocolMode::PressRelease; }));
  // A press is reported in this mode and returns true.
  EXPECT_EQ(s.send_mouse(press, 3, 4).value(), true);
  const MouseEvent moved{MouseEventKind::Moved, MouseButton::Left, 0, 0, KeyModifiers::None};
  // A motion event is not reported in press-release mode, so it is dropped and returns false.
  EXPECT_EQ(s.send_mouse(moved, 3, 4).value(), false);
}

// After the child has exited and the reader has seen the end of its output, keys, pastes and raw
// writes all still succeed and send nothing.
TEST(Session, InputForAnExitedChildIsDroppedQuietly) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  Session s = sh("exit 0");
  ASSERT_TRUE(wait_exit(s));
  ASSERT_TRUE(eventually([&] { return s.stats().reader_finished; }));
  EXPECT_TRUE(s.send_key(KeyEvent::character(U'a')).has_value());
  EXPECT_TRUE(s.paste("text").has_value());
  EXPECT_TRUE(s.write("x").has_value());
}

TEST(Session, ScrollbackMovesTheDrawnView) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // Thirty lines on a 5-row screen leave line27 to line30 plus the cursor's empty row on screen,
  // and line1 to line26 (26 lines) in the scrollback.
  Session s = sh("i=1; while [ $i -le 30 ]; do echo line$i; i=$((i+1)); done; read x", 5, 20);
  ASSERT_TRUE(eventually([&] { return shows(s, "line30"); })) << screen_text(s);
  s.take_new_output();
  // The view is already at the bottom (offset 0), so scrolling further down changes nothing and
  // returns false.
  EXPECT_FALSE(s.scroll_by(-1));
  EXPECT_TRUE(s.set_scrollback(3));
  EXPECT_TRUE(s.take_new_output());
  // At offset 3 the top row moves from line27 up to line24.
  EXPECT_EQ(s.lock_screen()->row_text(0, 0, 20), "line24");
  // Setting the offset it already has reports no change.
  EXPECT_FALSE(s.set_scrollback(3));
  EXPECT_TRUE(s.scroll_by(2));
  EXPECT_EQ(s.lock_screen()->scrollback_offset(), 5u);
  // The offset is clamped to the 26 lines above the screen.
  EXPECT_TRUE(s.set_scrollback(1000));
  EXPECT_EQ(s.lock_screen()->scrollback_offset(), 26u);
  // At the top of the scrollback, scrolling further up is refused.
  EXPECT_FALSE(s.scroll_by(1));
  // A large downward scroll clamps to offset 0 and still counts as a change.
  EXPECT_TRUE(s.scroll_by(-1000));
  EXPECT_EQ(s.lock_screen()->scrollback_offset(), 0u);
}

// Whether a process is gone (a zombie left to a reaper counts as gone).
bool process_gone(int pid) {
  // A missing stat file means the process no longer exists. The state letter comes two characters
  // after the last ')', since the command name in parentheses may itself contain ')'. A line that
  // cannot be parsed counts as not gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(Session, DroppingEndsTheWholeProcessGroup) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  int grandchild = 0;
  int child = 0;
  {
    // The grandchild ignores the hang-up, so only the kill that follows ends it.
    Session s = sh("trap '' HUP; sleep 1000 & echo pid:$!; wait");
    // The test waits for the newline as well, so the pid after "pid:" is complete before it is
    // parsed.
    ASSERT_TRUE(eventually([&] { return shows(s, "pid:") && screen_text(s).find('\n') != std::string::npos; }));
    const std::string text = screen_text(s);
    grandchild = std::stoi(text.substr(text.find("pid:") + 4));
    // Records the child's own pid, so the check after the drop can confirm that the child has gone
    // as well as the grandchild.
    child = int(s.process_id().value());
    EXPECT_FALSE(process_gone(grandchild));
  }
  // The session goes out of scope just above, and dropping it must end the child and the
  // hang-up-deaf grandchild.
  EXPECT_TRUE(eventually([&] { return process_gone(grandchild) && process_gone(child); }));
}

TEST(Session, DroppingEndsAGrandchildLeftByAnExitedChild) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  int grandchild = 0;
  {
    // The shell exits right away. Its background sleep is left behind, still deaf to the hang-up.
    Session s = sh("trap '' HUP; sleep 1000 & echo pid:$!; exit 0");
    ASSERT_TRUE(wait_exit(s));
    ASSERT_TRUE(eventually([&] { return shows(s, "pid:"); }));
    const std::string text = screen_text(s);
    grandchild = std::stoi(text.substr(text.find("pid:") + 4));
    EXPECT_FALSE(process_gone(grandchild));
  }
  // Dropping the session ends a grandchild even after the child that started it has already been
  // waited for.
  EXPECT_TRUE(eventually([&] { return process_gone(grandchild); }));
}

// The wake contract.
struct Wakes {
  // The counter is shared, so every callback made by fn keeps counting into it even after the
  // session has taken its own copy.
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  Session::WakeFn fn() {
    return [c = count] { c->fetch_add(1); };
  }
  int operator()() const { return count->load(); }
};

TEST(SessionWake, InstallingCallsOnceAtOnceAndKeepsTheFirstCallback) {
  // This test is not skipped on Windows.
  Session s = sh("read x");
  Wakes first, second;
  s.set_wake(first.fn());
  // The flag starts set, so installing a callback calls it once, synchronously, before set_wake
  // returns.
  EXPECT_EQ(first(), 1);  // the flag starts set
  // A second install is ignored: the first callback stays, and the new one is never called.
  s.set_wake(second.fn());
  EXPECT_EQ(second(), 0);
  // The first take reports the flag that was set from the start. The second finds it already
  // cleared.
  EXPECT_TRUE(s.take_new_output());
  EXPECT_FALSE(s.take_new_output());
  Wakes third;
  s.set_wake(third.fn());  // discarded, and the flag is clear anyway
  EXPECT_EQ(third(), 0);
}

TEST(SessionWake, OnePublicationWakesOncePerTake) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // Each `read` waits for a carriage return from the test, so the test controls when each line of
  // output is published.
  Session s = sh("read x; echo one; read x; echo two; read x; echo three; read x");
  Wakes wakes;
  s.set_wake(wakes.fn());
  ASSERT_EQ(wakes(), 1);
  // Untaken, the flag stays set: no further wakes, however much output.
  ASSERT_TRUE(s.write("\r"));
  ASSERT_TRUE(eventually([&] { return shows(s, "one"); }));
  ASSERT_TRUE(s.write("\r"));
  ASSERT_TRUE(eventually([&] { return shows(s, "two"); }));
  EXPECT_EQ(wakes(), 1);
  // Taking clears the flag, so the next publication may wake again.
  EXPECT_TRUE(s.take_new_output());
  ASSERT_TRUE(s.write("\r"));
  ASSERT_TRUE(eventually([&] { return shows(s, "three"); }));
  // The second check confirms that the publication of "three" woke exactly once and not more.
  EXPECT_TRUE(eventually([&] { return wakes() == 2; }));
  EXPECT_EQ(wakes(), 2);
}

TEST(SessionWake, SessionOperationsSetTheFlagWithoutCalling) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // The child exits only after a `read`, so it stays alive while the screen is resized and
  // scrolled.
  Session s = sh("i=1; while [ $i -le 20 ]; do echo l$i; i=$((i+1)); done; read x; exit 5", 5, 20);
  Wakes wakes;
  s.set_wake(wakes.fn());
  ASSERT_TRUE(eventually([&] { return shows(s, "l20"); }));
  s.take_new_output();
  const int before = wakes();
  // resize and set_scrollback set the flag, as the takes show, but they never call the callback.
  // This matters because the caller is the one making these calls and already knows about them.
  ASSERT_TRUE(s.resize(6, 20));
  EXPECT_TRUE(s.take_new_output());
  ASSERT_TRUE(s.set_scrollback(2));
  EXPECT_TRUE(s.take_new_output());
  EXPECT_EQ(wakes(), before);
}

TEST(SessionWake, TheEndOfTheOutputWakesEvenWithNothingToPublish) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // With echo off, the carriage return written later produces no output at all.
  Session s = sh("stty -echo; printf R; read x");
  Wakes wakes;
  s.set_wake(wakes.fn());
  ASSERT_TRUE(eventually([&] { return shows(s, "R"); }));
  ASSERT_TRUE(s.take_new_output());
  const std::uint64_t publications = s.stats().publications;
  ASSERT_EQ(wakes(), 1);
  ASSERT_TRUE(s.write("\r"));  // not echoed: the child ends without a byte more
  ASSERT_TRUE(eventually([&] { return s.stats().reader_finished; }));
  // The end of the child's output wakes the callback even though there is nothing new to publish,
  // as the unchanged publication count shows.
  EXPECT_TRUE(eventually([&] { return wakes() == 2; }));
  EXPECT_EQ(s.stats().publications, publications);
  // The flag was set by the end of the output and not by a publication.
  EXPECT_TRUE(s.take_new_output());
}

TEST(SessionWake, NoCallbackRunsOnceTheSessionIsDropped) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  // The token is moved into the callback, so the weak pointer expires exactly when the session
  // destroys its copy of the callback.
  auto token = std::make_shared<int>(0);  // lives as long as the callback
  const std::weak_ptr<int> callback_alive = token;
  int before_drop = 0;
  {
    Session s = sh("read x");
    s.set_wake([calls, token = std::move(token)] { calls->fetch_add(1); });
    // Clears the flag, so that the end of the output after the drop would otherwise call the
    // callback.
    ASSERT_TRUE(s.take_new_output());  // clear: the end of the output would wake
    before_drop = calls->load();
  }
  // The threads go on until the console's end, which finds the flag clear;
  // the callback is gone by then and is not called.
  EXPECT_TRUE(eventually([&] { return callback_alive.expired(); }));
  // The callback count must be the same as before the drop: the callback was destroyed without
  // being called again.
  EXPECT_EQ(calls->load(), before_drop);
}

TEST(SessionWake, TheCallbackNeverRunsUnderTheScreenLock) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  Session s = sh("read x; echo out; read x");
  auto locked_ok = std::make_shared<std::atomic<int>>(0);
  // The callback reaches the session through a raw pointer. It is called only while the session is
  // in scope.
  const Session* self = &s;
  s.set_wake([self, locked_ok] {
    // Taking the lock here would never return if the caller held it.
    (void)self->lock_live()->rows();
    locked_ok->fetch_add(1);
  });
  // The call made by set_wake itself already took the lock successfully.
  ASSERT_EQ(locked_ok->load(), 1);
  s.take_new_output();
  ASSERT_TRUE(s.write("\r"));
  EXPECT_TRUE(eventually([&] { return locked_ok->load() == 2; }));
}

// Input and answers against a child that does not read its input while it
// writes: the console's input fills up, and the session must keep draining
// the child's output so that the child can get to reading.

// Ends the child's whole process group when a test has not finished within
// its limit, so that a session and its child waiting on each other fail the
// test instead of hanging it.
class Watchdog {
 public:
  // The child's pid is used as a process group id. The child must therefore lead its own group for
  // the kill to reach every job in it. thread_ is declared last, so the thread starts only after
  // the mutex, the condition variable and the flags it uses have been built.
  Watchdog(const Session& s, std::chrono::seconds limit)
      : group_(s.process_id().value()), thread_([this, limit] { watch(limit); }) {}
  // done_ is set under the mutex, so the watch thread cannot check the predicate between the store
  // and the notify and then miss the wake-up. Joining means the thread never outlives the members
  // it reads.
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  // True once the limit passed before the test finished, meaning the group was killed.
  bool fired() const { return fired_.load(); }

 private:
  void watch(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    // Returns early if the destructor ran before the limit.
    if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
    fired_.store(true);
    // The leading '-' in front of the number makes kill signal the whole process group, not a
    // single pid. Any error output from kill is discarded.
    const std::string kill = "kill -s KILL -- -" + std::to_string(group_) + " 2>/dev/null";
    (void)std::system(kill.c_str());
    // A write waiting for room may miss the hang-up and wait on: then the
    // test can only end here.
    if (cv_.wait_for(lock, 30s, [this] { return done_; })) return;
    // Both waits failed: the test could not finish within the limit plus 30 seconds after the
    // kill.
    std::fputs("the session and its child waited on each other\n", stderr);
    std::abort();
  }
  std::uint32_t group_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};


// What the live screen answers to `output` on a fresh rows x cols console:
// the model's own answers and the cursor-position reports, in order.
std::string answers_to(const std::string& output, std::uint16_t rows, std::uint16_t cols) {
  // Scans the whole output in one call on a fresh scanner, at a default-constructed instant, and
  // returns what the scanner queued as answers.
  FrameScanner scanner(rows, cols, 5000);
  (void)scanner.scan(output, Instant{});
  return scanner.take_answers();
}

// A child script that makes its console raw, says so with the file "raw",
// and waits for the file "go" before it goes on with `rest`.
std::string raw_then_wait(const ScratchDir& dir, const std::string& rest) {
  // The child creates "raw" only after `stty raw -echo` has taken effect. It then polls every 10
  // ms for "go".
  const std::string d = dir.path.string();
  return "stty raw -echo; : > '" + d + "/raw'; while [ ! -e '" + d + "/go' ]; do sleep 0.01; done; " + rest;
}

// Pastes `text` on a thread of its own and lets the child of `raw_then_wait`
// go on once the paste has begun; gives the paste's result. Input before the
// console is raw would be echoed and cut at a line's length.
std::expected<void, IoError> paste_then_go(Session& s, const ScratchDir& dir, const std::string& text) {
  // Fails with an IoError of code 0 if the marker file never appears within the polling limit.
  if (!eventually([&] { return std::filesystem::exists(dir.path / "raw"); })) {
    return std::unexpected(IoError{0, "the child never made its console raw"});
  }
  // pasting is set just before paste is called, so "go" is written only once the paste thread is
  // about to write. The child then starts its large output while the paste is still waiting for
  // room.
  std::atomic<bool> pasting{false};
  std::expected<void, IoError> pasted;
  std::thread paster([&] {
    pasting.store(true);
    pasted = s.paste(text);
  });
  while (!pasting.load()) std::this_thread::yield();
  dir.write("go", "");
  // The paste has to return before the result can be read. If it never does, only the Watchdog can
  // end the test.
  paster.join();
  return pasted;
}

TEST(SessionInput, APasteAndOutputAskingForTheCursorDoNotWaitOnEachOther) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // A mebibyte of output with cursor-position and device-attribute requests
  // throughout, written only once the paste has begun, and read input only
  // after it: far more than the console holds either way.
  std::string output;
  std::uint64_t requests = 0;
  // Each block holds exactly one cursor-position request, so requests ends up equal to the number
  // of blocks. Every eighth block, starting with block 0, adds a device-attributes request. The
  // loop stops as soon as the output reaches 1 MiB.
  for (int block = 0; output.size() < (1u << 20); ++block, ++requests) {
    output += "\x1b[6n" + std::string(8000, char('a' + block % 26)) + "\r\n";
    if (block % 8 == 0) output += "\x1b[c";
  }
  const std::string paste(1u << 20, 'x');
  ScratchDir dir;
  dir.write("out", output);
  const std::string d = dir.path.string();
  // The child writes all of its output first, and only then does `head -n 1` read input. That
  // input ends at the first newline.
  Session s = sh(raw_then_wait(dir, "cat '" + d + "/out'; head -n 1 > '" + d + "/in'; printf 'done\\r\\n'; read x"), 24, 80);
  // The watchdog kills the child's group if the paste and the child's output still block each
  // other after 120 seconds.
  Watchdog watchdog(s, 120s);
  const auto pasted = paste_then_go(s, dir, paste);
  ASSERT_FALSE(watchdog.fired()) << "the paste and the child's output waited on each other";
  ASSERT_TRUE(pasted) << pasted.error().describe();
  // The end of the line goes after every answer.
  ASSERT_TRUE(eventually([&] { return s.stats().dsr_answered == requests; }));
  // No newline was pasted, so this newline is what ends `head -n 1`.
  ASSERT_TRUE(s.write("\n"));
  ASSERT_TRUE(eventually([&] { return shows(s, "done"); }, 60s)) << screen_text(s, true);

  // Every answer reached the child, in order, none inside the paste.
  std::string got = dir.read("in");
  // The newline is written after every answer was counted, so it must be the last byte the child
  // read. It is dropped before the bytes are compared.
  ASSERT_TRUE(got.ends_with('\n'));
  got.pop_back();
  // The x bytes must form one unbroken run as long as the paste. This shows no answer was inserted
  // inside the paste.
  const std::size_t first = got.find('x');
  ASSERT_NE(first, std::string::npos);
  const std::size_t end = got.find_last_of('x') + 1;
  EXPECT_EQ(end - first, paste.size());
  EXPECT_EQ(std::count(got.begin(), got.end(), 'x'), std::ptrdiff_t(paste.size()));
  // What is left outside the paste must be exactly the answers the scanner gives for this output,
  // in the same order.
  EXPECT_EQ(got.substr(0, first) + got.substr(end), answers_to(output, 24, 80));
  EXPECT_FALSE(watchdog.fired());
}

TEST(SessionInput, AnswersBeyondWhatTheConsoleHoldsWaitForTheChildToRead) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // Hundreds of kilobytes of answers to a child that reads nothing until its
  // output is all written.
  std::string output;
  // Of the 60000 requests, every hundredth is a device-attributes request (600 of them). The other
  // 59400 are cursor-position requests, and that matches the count checked below.
  for (int i = 0; i < 60000; ++i) output += (i % 100 == 0) ? "\x1b[c" : "\x1b[6n";
  const std::string expected = answers_to(output, 24, 80);
  // The expected answers are well over what the console's input holds, so the session must queue
  // answers until the child reads them.
  ASSERT_GT(expected.size(), 300000u);
  ScratchDir dir;
  dir.write("out", output);
  const std::string d = dir.path.string();
  // The child reads exactly as many bytes as the expected answers, so `head -c` ends only once
  // every answer has arrived.
  Session s = sh("stty raw -echo; cat '" + d + "/out'; printf 'written\\r\\n'; head -c " + std::to_string(expected.size()) +
                     " > '" + d + "/in'; printf 'read\\r\\n'; read x",
                 24, 80);
  Watchdog watchdog(s, 120s);
  // The loop also stops when the watchdog fires, so a kill shows up as the failure below and not
  // as a 240-second timeout.
  ASSERT_TRUE(eventually([&] { return shows(s, "read") || watchdog.fired(); }, 240s)) << screen_text(s, true);
  ASSERT_FALSE(watchdog.fired()) << "the answers and the child's output waited on each other";
  EXPECT_EQ(dir.read("in"), expected);
  EXPECT_EQ(s.stats().dsr_answered, 59400u);
}

TEST(SessionInput, APasteWaitingForAChildThatEndsWithoutReadingReturns) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  ScratchDir dir;
  Session s = sh(raw_then_wait(dir, "exit 0"));
  Watchdog watchdog(s, 120s);
  // The child exits as soon as "go" appears and never reads its input, which leaves the 1 MiB
  // paste stuck waiting for room.
  const auto pasted = paste_then_go(s, dir, std::string(1u << 20, 'x'));
  EXPECT_FALSE(watchdog.fired()) << "the paste went on waiting for the ended child";
  // The paste must return success once the child is gone, even though its input was never read.
  EXPECT_TRUE(pasted) << "input for an ended child is dropped quietly";
  EXPECT_TRUE(wait_exit(s));
}

TEST(SessionInput, InputForAChildThatNeverReadsWaitsInItsQueueAndNeverBlocks) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // exec replaces the shell with sleep, so nothing ever reads the console's input.
  Session s = sh("stty raw -echo; printf 'ready\\r\\n'; exec sleep 600");
  ASSERT_TRUE(eventually([&] { return shows(s, "ready"); })) << screen_text(s);
  Watchdog watchdog(s, 60s);
  // Far more than the console holds, then keys behind it: each returns at once.
  const std::string paste(200u << 10, 'x');
  ASSERT_TRUE(s.paste(paste));
  ASSERT_TRUE(s.send_key(KeyEvent::character(U'a')).value());
  ASSERT_TRUE(s.write("b"));
  ASSERT_FALSE(watchdog.fired());
  // The console takes no more than it holds: most of the paste waits.
  EXPECT_GT(s.input_waiting(), paste.size() / 2);
  EXPECT_LE(s.input_waiting(), paste.size() + 2);
  // Input that would take the queue past its bound is refused whole, and
  // what fits is still taken.
  const auto refused = s.write(std::string(Session::kInputBound, 'y'));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().input_refused()) << refused.error().describe();
  EXPECT_LE(s.input_waiting(), paste.size() + 2);
  // A refusal does not stop later input that fits: a single key is still accepted.
  const auto key = s.send_key(KeyEvent::character(U'c'));
  EXPECT_TRUE(key) << key.error().describe();
  EXPECT_FALSE(watchdog.fired());
}

TEST(SessionInput, KeysPastesAndAnswersReachTheChildInTheirOrder) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // The child asks for the cursor's position only after a paste larger than
  // the console holds waits for it, and reads everything afterwards.
  ScratchDir dir;
  const std::string d = dir.path.string();
  // The child sends a cursor-position request only after the key and the paste are queued. It then
  // reads 100008 bytes: 1 for "k", 100000 for the paste, 6 for ESC[2;1R and 1 for "w".
  Session s = sh("stty raw -echo; printf 'ready\\r\\n'; while [ ! -e '" + d + "/go' ]; do sleep 0.01; done; "
                 "printf '\\033[6n'; head -c 100008 > '" + d + "/in'; printf 'all-read\\r\\n'; read x", 24, 80);
  ASSERT_TRUE(eventually([&] { return shows(s, "ready"); })) << screen_text(s);
  ASSERT_TRUE(s.send_key(KeyEvent::character(U'k')));
  ASSERT_TRUE(s.paste(std::string(100000, 'p')));
  dir.write("go", "");
  // The answer is generated while the paste is still waiting. The bytes read below prove that it
  // is placed after the paste, in the queue, rather than ahead of it.
  ASSERT_TRUE(eventually([&] { return s.stats().dsr_answered == 1; }));
  ASSERT_TRUE(s.write("w"));
  ASSERT_TRUE(eventually([&] { return shows(s, "all-read"); }, 60s)) << screen_text(s, true);
  const std::string got = dir.read("in");
  // After "ready\r\n" the cursor stands at row 2, column 1, which gives the expected answer
  // ESC[2;1R.
  const std::string want = "k" + std::string(100000, 'p') + "\x1b[2;1Rw";
  // On a mismatch, reports the first byte that differs and the 20 bytes from there, so that a
  // million-byte string is not printed.
  EXPECT_TRUE(got == want) << "got " << got.size() << " bytes, from byte " << std::ranges::mismatch(got, want).in1 - got.begin()
                           << ": " << got.substr(std::ranges::mismatch(got, want).in1 - got.begin(), 20);
}

TEST(SessionSpawn, AProgramThatCannotStartIsReportedWithTheSystemsReason) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  ScratchDir dir;
  // The file starts with the ELF magic and is followed by bytes that are not a valid header. The
  // system refuses it with errno 8.
  dir.write("binary", std::string("\x7f" "ELF\0\0\0garbage", 13));
  // An interpreter line naming a missing interpreter fails with errno 2, as a missing program
  // does.
  dir.write("no-interpreter", "#!/nonexistent/interpreter\necho hi\n");
  // Both files are made executable so that the failure comes from exec itself and not from
  // permissions.
  for (const char* name : {"binary", "no-interpreter"})
    std::filesystem::permissions(dir.path / name, std::filesystem::perms::owner_all);
  const struct {
    std::string program;
    std::string message;
  } cases[] = {
      {"binary", "failed to spawn `x`: Exec format error (os error 8)"},
      {"no-interpreter", "failed to spawn `x`: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto s = Session::spawn(SpawnOptions::make((dir.path / c.program).string()).with_name("x"));
    ASSERT_FALSE(s) << c.program;
    EXPECT_EQ(s.error().describe(), c.message);
  }
}

TEST(SessionSpawn, AScriptWithoutAnInterpreterLineRunsInTheShell) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  ScratchDir dir;
  // The script has no interpreter line. Running it in the shell sets $0 to its path and $1 to the
  // first argument.
  dir.write("plain", "printf 'from %s:%s\\r\\n' \"$0\" \"$1\"; read x\n");
  std::filesystem::permissions(dir.path / "plain", std::filesystem::perms::owner_all);
  const std::string program = (dir.path / "plain").string();
  auto s = Session::spawn(SpawnOptions::make(program).with_args({"arg"}));
  ASSERT_TRUE(s) << s.error().describe();
  EXPECT_TRUE(eventually([&] { return shows(*s, "from " + program + ":arg"); })) << screen_text(*s);
}

// Whether a process runs (a zombie has ended).
bool running(const std::string& pid) {
  // Unlike process_gone, a missing or unreadable stat file means not running, and a zombie counts
  // as ended.
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(SessionEnd, EveryDescendantOfTheChildEndsWithTheSession) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // Jobs in process groups of their own, one deaf to the hang-up, one under
  // nohup, and one in a session of its own.
  ScratchDir dir;
  const std::string d = dir.path.string();
  // The setsid job writes its own pid, taken from $$ before exec, to the path passed as $0, and
  // sleep then keeps that pid. `set -m` turns on job control, so the two later jobs get their own
  // process groups. The sleep durations differ only to tell the processes apart.
  std::optional<Session> s(sh("setsid sh -c 'echo $$ > \"$0\"; exec sleep 4711' '" + d + "/setsid' & set -m; "
                              "(trap '' HUP; exec sleep 4712) & echo $! > '" + d + "/deaf'; "
                              "nohup sleep 4713 >/dev/null 2>&1 & echo $! > '" + d + "/nohup'; "
                              "printf 'started\\r\\n'; read x"));
  ASSERT_TRUE(eventually([&] { return shows(*s, "started"); })) << screen_text(*s);
  std::vector<std::string> pids;
  for (const char* name : {"setsid", "deaf", "nohup"}) {
    std::string pid;
    // Re-reads each pid file until it holds the pid of a running process, since each job writes it
    // asynchronously.
    ASSERT_TRUE(eventually([&] {
      pid = dir.read(name);
      while (!pid.empty() && pid.back() == '\n') pid.pop_back();
      return running(pid);
    })) << name;
    pids.push_back(pid);
  }
  // Destroys the session here. The check that follows is immediate and does not poll, so every
  // descendant must have ended by the time reset returns.
  s.reset();
  for (const std::string& pid : pids) EXPECT_FALSE(running(pid)) << "process " << pid << " outlived its session";
}

TEST(SessionEnd, AnOrphanThatCameBackAndEndedIsReaped) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh scripts; backends/windows_pty_test.cpp covers the Windows console");
  // Makes this test process the subreaper, so orphans of the child's processes are re-parented to
  // it.
  ASSERT_TRUE(become_subreaper());
  ScratchDir dir;
  const std::string d = dir.path.string();
  // The subshell in parentheses exits after starting the background job. The job's sleep becomes
  // an orphan that ends after 0.1 seconds.
  Session s = sh("(sh -c 'echo $$ > \"$0\"; exec sleep 0.1' '" + d + "/orphan' &); printf 'started\\r\\n'; read x");
  ASSERT_TRUE(eventually([&] { return shows(s, "started"); })) << screen_text(s);
  std::string pid;
  auto exists = [&] { return !pid.empty() && std::filesystem::exists("/proc/" + pid); };
  // Its parent gone, the orphan is this process's child: once it ends, a
  // zombie until reaped.
  ASSERT_TRUE(eventually([&] {
    pid = dir.read("orphan");
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    // The orphan's /proc entry still exists, but the process is no longer running, so it is a
    // zombie waiting to be reaped by this process.
    return exists() && !running(pid);
  }));
  // Reaping the adopted zombie removes its /proc entry.
  reap_adopted();
  EXPECT_FALSE(exists()) << "process " << pid << " is still a zombie";
}

// A folder that is gone fails the start as a missing program would; the
// folder is named, not the program.
TEST(Session, AStartFolderThatIsGoneIsNamed) {
  NOLVA_SKIP_ON_WINDOWS("runs /bin/sh; backends/windows_pty_test.cpp covers the Windows console");
  ScratchDir scratch;
  const auto gone = scratch.path / "removed-worktree";
  // Both a missing folder and a folder nested inside a missing one fail the same way, before the
  // shell starts.
  for (const auto& dir : {gone, gone / "src"}) {
    auto s = Session::spawn(SpawnOptions::make("/bin/sh").with_name("sh").with_cwd(dir));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, PtyError::Kind::Spawn);
    // The path is copied byte by byte from UTF-8 into the std::string that the message uses.
    const std::u8string text = dir.u8string();
    EXPECT_EQ(s.error().describe(), "failed to spawn `sh`: the folder it was to start in, `" +
                                        std::string(text.begin(), text.end()) + "`, does not exist");
  }
}

}  // namespace
}  // namespace nolva::pty
