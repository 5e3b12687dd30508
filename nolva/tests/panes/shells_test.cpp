// The shells view: which program is tried, the list and its active shell,
// the start-failure screen, and real shells in pseudo consoles (started on
// first draw, at their prompt for a hand-off, ended, scrolled, restarted).
#include "panes/shells.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "../test_files.hpp"
#include "platform/path_text.hpp"
#include "../skip.hpp"

namespace nolva::panes {
namespace {

using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;
namespace fs = std::filesystem;

std::string screen_text(const tui::Buffer& b) {
  std::string out;
  const tui::Rect a = b.area();
  for (std::uint16_t y = a.y; y < a.y + a.height; ++y) {
    std::string row;
    for (std::uint16_t x = a.x; x < a.x + a.width; ++x) row += b.at(x, y).symbol();
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out += row + "\n";
  }
  return out;
}

struct Drawn {
  tui::Buffer buffer;
  std::string text;
};

Drawn draw(Shells& shells, tui::Rect area) {
  Drawn d{tui::Buffer(tui::Rect{0, 0, std::uint16_t(area.x + area.width), std::uint16_t(area.y + area.height)}), {}};
  tui::Frame frame{d.buffer, std::nullopt};
  shells.render(frame, area);
  d.text = screen_text(d.buffer);
  return d;
}

TEST(ShellPrograms, LabelsArgumentsAndWellKnownPaths) {
  struct Case {
    std::string program, label;
    std::vector<std::string> args;
  };
  std::vector<Case> cases{
      {"/usr/bin/bash", "bash", {}},
      {"pwsh", "pwsh", {"-NoLogo"}},
      {"/opt/PowerShell.EXE", "PowerShell", {"-NoLogo"}},
      {"pwsh-preview", "pwsh-preview", {}},
      {"cmd.exe", "cmd", {}},
      {"/", "/", {}},
  };
  // Only a POSIX name can hold bytes that are not UTF-8.
  if (!platform::host_is_windows()) cases.push_back({"/bin/sh\xff", "sh\xEF\xBF\xBD", {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(shell_label(c.program), c.label);
    EXPECT_EQ(shell_candidate(c.program), (ShellCandidate{c.program, c.args}));
  }

  std::map<std::string, std::string, std::less<>> vars{{"SystemRoot", "/win"}, {"ProgramFiles", "/pf"}};
  auto env = [&](std::string_view n) -> std::optional<std::string> {
    auto it = vars.find(n);
    return it == vars.end() ? std::nullopt : std::optional(it->second);
  };
  EXPECT_EQ(preferred_shell_path("PowerShell", env), fs::path("/win/System32/WindowsPowerShell/v1.0/powershell.exe"));
  EXPECT_EQ(preferred_shell_path("PWSH", env), fs::path("/pf/PowerShell/7/pwsh.exe"));
  EXPECT_EQ(preferred_shell_path("cmd", env), fs::path("/win/System32/cmd.exe"));
  EXPECT_EQ(preferred_shell_path("bash", env), std::nullopt);
  vars.clear();
  EXPECT_EQ(preferred_shell_path("pwsh", env), std::nullopt);
}

TEST(ShellPrograms, NolvaShellAloneElseTheSystemsOwnShells) {
  using V = std::vector<std::string>;
  // Windows: PowerShell 7, Windows PowerShell, cmd, whatever SHELL says.
  for (const auto& shell : {std::optional<std::string>("/bin/sh"), std::optional<std::string>()})
    EXPECT_EQ(default_shell_programs(shell, PathStyle::Windows), (V{"pwsh.exe", "powershell.exe", "cmd.exe"}));
  if (kNativePathStyle == PathStyle::Windows) {
    EXPECT_EQ(default_shell_programs(std::nullopt), (V{"pwsh.exe", "powershell.exe", "cmd.exe"}));
    EXPECT_EQ(new_shell_slot("C:\\", std::nullopt, 9).candidates,
              (std::vector<ShellCandidate>{{"pwsh.exe", {"-NoLogo"}}, {"powershell.exe", {"-NoLogo"}}, {"cmd.exe", {}}}));
  } else {
    // POSIX: the login shell when it is found, then bash, then sh.
    EXPECT_EQ(default_shell_programs("/bin/sh"), (V{"/bin/sh", "bash", "sh"}));
    EXPECT_EQ(default_shell_programs("/no/such/shell"), (V{"bash", "sh"}));
    EXPECT_EQ(default_shell_programs(""), (V{"bash", "sh"}));
    EXPECT_EQ(default_shell_programs(std::nullopt), (V{"bash", "sh"}));
  }

  // An empty NOLVA_SHELL counts as set: it is the only candidate.
  ShellSlot slot = new_shell_slot("/repo", std::string(), 7);
  ASSERT_EQ(slot.candidates.size(), 1u);
  EXPECT_EQ(slot.candidates[0].program, "");
  EXPECT_TRUE(std::holds_alternative<ShellNotStarted>(slot.state));
  EXPECT_EQ(new_shell_slot("/repo", "PWSH", 8).candidates, (std::vector<ShellCandidate>{{"PWSH", {"-NoLogo"}}}));
}

TEST(ShellIds, TakenInOrderAndTheLastOneIsNeverHandedOut) {
  std::atomic<std::uint64_t> counter{5};
  EXPECT_EQ(take_shell_id(counter), 5u);
  EXPECT_EQ(take_shell_id(counter), 6u);
  counter = std::numeric_limits<std::uint64_t>::max() - 1;
  EXPECT_EQ(take_shell_id(counter), std::numeric_limits<std::uint64_t>::max() - 1);
  EXPECT_DEATH(take_shell_id(counter), ::testing::HasSubstr("this process exhausted every shell id"));
}

TEST(ShellList, ClosingKeepsOrMovesTheActiveShell) {
  scratch::ScratchDir dir;
  Shells shells(dir.path(), "sh");
  EXPECT_EQ(shells.title(), "no shell");
  EXPECT_FALSE(shells.close_shell(1));
  std::uint64_t a = shells.open_shell();
  EXPECT_EQ(shells.title(), "shell");
  std::uint64_t b = shells.open_shell();
  std::uint64_t c = shells.open_shell();
  EXPECT_EQ(shells.active_id(), c);
  EXPECT_EQ(shells.title(), "shell 3/3");
  // The last one, active, closed: the new last one is active.
  EXPECT_TRUE(shells.close_shell(c));
  EXPECT_EQ(shells.active_id(), b);
  EXPECT_FALSE(shells.close_shell(c));
  // Closing another shell leaves the active one where it is.
  std::uint64_t d = shells.open_shell();
  shells.step_active(1);  // wraps to the first
  ASSERT_EQ(shells.active_id(), a);
  EXPECT_TRUE(shells.close_shell(d));
  EXPECT_EQ(shells.active_id(), a);
  EXPECT_EQ(shells.title(), "shell 1/2");
  shells.step_active(-1);
  EXPECT_EQ(shells.title(), "shell 2/2");
  // Two shells, the second active, the first closed: no counter any more.
  EXPECT_TRUE(shells.close_shell(a));
  EXPECT_EQ(shells.active_id(), b);
  EXPECT_EQ(shells.title(), "shell");
  EXPECT_TRUE(shells.close_shell(b));
  EXPECT_EQ(shells.active_id(), std::nullopt);
  EXPECT_EQ(draw(shells, {0, 0, 50, 4}).text, "No shell is open.\n\nUse F1, S or F1, C to start a fresh shell.\n\n");
  EXPECT_EQ(shells.handle_key(KeyEvent::key(KeyCode::Enter)), KeyOutcome::Ignored);
  EXPECT_EQ(shells.paste("x"), KeyOutcome::Ignored);
}

TEST(ShellStart, NothingStartsWithoutAnAreaAndAFailedStartSaysWhatWasTried) {
  scratch::ScratchDir dir;
  Shells shells(dir.path(), "/no/such/shell");
  std::uint64_t id = shells.open_shell();
  // Hidden at zero rows: nothing starts, Enter has no area to start in.
  draw(shells, {0, 0, 40, 0});
  EXPECT_FALSE(shells.active_started());
  EXPECT_EQ(shells.handle_key(KeyEvent::key(KeyCode::Enter)), KeyOutcome::Ignored);
  EXPECT_EQ(shells.send_to_shell(id, "ls"), ShellSend::NotReady);
  EXPECT_EQ(shells.send_to_shell(id + 1000, "ls"), ShellSend::Refused);

  Drawn d = draw(shells, {2, 1, 40, 14});
  const auto& failed = std::get<ShellStartFailed>(shells.shells()[0].state);
  EXPECT_EQ(failed.tried, std::vector<std::string>{"/no/such/shell"});
  ASSERT_FALSE(failed.error.empty());
  std::string expected =
      "\n  No shell would start.\n\n  Tried: /no/such/shell\n\n  Set NOLVA_SHELL to the program you want,\n"
      "  and press Enter to try again.\n\n";
  EXPECT_EQ(d.text.substr(0, expected.size()), expected);
  EXPECT_NE(d.text.find(failed.error.substr(0, 20)), std::string::npos) << d.text;
  EXPECT_EQ(d.buffer.at(2, 1).fg, tui::colors::Red);
  EXPECT_EQ(d.buffer.at(2, 3).fg, tui::colors::DarkGray);
  EXPECT_EQ(shells.title(), "no shell · enter retries");
  EXPECT_EQ(shells.esc_hint(), "esc→agent");
  EXPECT_FALSE(shells.takes_typing());
  EXPECT_EQ(shells.rows_text(0, 3), std::nullopt);
  EXPECT_EQ(shells.send_to_shell(id, "ls"), ShellSend::Refused);
  EXPECT_EQ(shells.handle_key(KeyEvent::key(KeyCode::Up)), KeyOutcome::Ignored);
  // Enter retries the whole list.
  EXPECT_EQ(shells.handle_key(KeyEvent::key(KeyCode::Enter)), KeyOutcome::Handled);
  EXPECT_TRUE(std::holds_alternative<ShellStartFailed>(shells.shells()[0].state));
}

// A workspace whose folder is gone (a removed worktree): the failure names
// the folder, and no advice about the shell is given.
TEST(ShellStart, AFolderThatIsGoneIsNamedRatherThanTheShell) {
  scratch::ScratchDir dir;
  const fs::path worktree = dir.path() / "wt-feature";
  fs::create_directory(worktree);
  Shells shells(worktree, std::nullopt);
  shells.open_shell();
  fs::remove(worktree);

  Drawn d = draw(shells, {0, 0, 200, 14});
  const auto& failed = std::get<ShellStartFailed>(shells.shells()[0].state);
  EXPECT_TRUE(failed.folder_missing);
  EXPECT_EQ(failed.error.substr(failed.error.find(':')),
            ": the folder it was to start in, `" + platform::path_to_utf8(worktree) + "`, does not exist")
      << failed.error;
  EXPECT_NE(d.text.find("No program can start in a folder that is gone; press Enter to try again once it is back."),
            std::string::npos)
      << d.text;
  EXPECT_EQ(d.text.find("NOLVA_SHELL"), std::string::npos) << d.text;
}

// A stand-in shell: says where it runs, waits for a line before it turns
// bracketed paste on (its prompt), echoes the next line back, prints a
// history and ends with code 3.
struct FakeShell : ::testing::Test {
  scratch::ScratchDir dir;
  fs::path script;
  tui::Rect area{0, 0, 60, 8};
  Shells shells;
  std::uint64_t id = 0;

  void SetUp() override {
    NOLVA_SKIP_ON_WINDOWS("a #!/bin/sh script stands in for the shell");
    fs::create_directory(dir.path() / "work space");
    script = dir.write("fakesh",
                       "#!/bin/sh\n"
                       "stty -echo\n"
                       "printf 'dir=%s\\n' \"$(pwd)\"\n"
                       "IFS= read -r go\n"
                       "printf '\\033[?2004hready\\n'\n"
                       "IFS= read -r line\n"
                       "printf 'got[%s]\\n' \"$line\"\n"
                       "IFS= read -r more\n"
                       "seq 1 40\n"
                       "exit 3\n",
                       true);
    shells = Shells(dir.path() / "work space", script.string());
    id = shells.open_shell();
  }

  // Ticks and draws until `done` holds, for at most ten seconds.
  template <class F>
  bool wait_until(F done) {
    for (int i = 0; i < 1000; ++i) {
      shells.tick();
      (void)shells.set_area(area);
      draw(shells, area);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string screen() { return shells.rows_text(0, area.height - 1).value_or(""); }
  bool shows(std::string_view s) { return screen().find(s) != std::string::npos; }
};

TEST_F(FakeShell, StartsInTheFolderTakesAHandOffAtItsPromptAndRestartsOnEnter) {
  EXPECT_EQ(shells.send_to_shell(id, "word"), ShellSend::NotReady);  // not started
  draw(shells, area);
  ASSERT_TRUE(shells.active_started());
  ASSERT_TRUE(wait_until([&] { return shows("dir="); })) << screen();
  EXPECT_TRUE(shows("dir=" + (dir.path() / "work space").string())) << screen();
  EXPECT_EQ(shells.title(), "shell · fakesh");
  EXPECT_EQ(shells.esc_hint(), "f4→agent");
  EXPECT_TRUE(shells.takes_typing());
  // Running, but not at its prompt: bracketed paste is still off.
  EXPECT_EQ(shells.send_to_shell(id, "word"), ShellSend::NotReady);
  EXPECT_EQ(shells.handle_key(KeyEvent::key(KeyCode::Enter)), KeyOutcome::Handled);
  ASSERT_TRUE(wait_until([&] { return shows("ready"); })) << screen();
  EXPECT_EQ(shells.send_to_shell(id, "word"), ShellSend::Pasted);
  // The text stands on the command line; Enter runs it.
  EXPECT_EQ(shells.handle_key(KeyEvent::key(KeyCode::Enter)), KeyOutcome::Handled);
  ASSERT_TRUE(wait_until([&] { return shows("word]"); })) << screen();
  EXPECT_EQ(shells.handle_key(KeyEvent::key(KeyCode::Enter)), KeyOutcome::Handled);
  // Its exit may be seen before its last output is read: both are waited for.
  ASSERT_TRUE(wait_until([&] { return !shells.takes_typing() && shows("\n40"); })) << screen();
  EXPECT_EQ(shells.title(), "exited (3) · enter restarts · fakesh");
  EXPECT_TRUE(shells.any_running() == false);
  EXPECT_EQ(shells.caret(), std::nullopt);
  EXPECT_EQ(shells.send_to_shell(id, "word"), ShellSend::Refused);
  EXPECT_EQ(shells.paste("x"), KeyOutcome::Ignored);

  // The last screen stays and scrolls: a page is the height less one.
  std::string last = screen();
  struct Step {
    KeyEvent key;
    KeyOutcome outcome;
  };
  for (const Step& s : std::vector<Step>{
           {KeyEvent::key(KeyCode::End), KeyOutcome::Ignored},
           {KeyEvent::key(KeyCode::Down), KeyOutcome::Ignored},
           {KeyEvent::key(KeyCode::Up, KeyModifiers::Control), KeyOutcome::Ignored},
           {KeyEvent::character('x'), KeyOutcome::Ignored},
           {KeyEvent::character('k'), KeyOutcome::Handled},
           {KeyEvent::key(KeyCode::PageUp), KeyOutcome::Handled},
           {KeyEvent::character('g'), KeyOutcome::Handled},
           {KeyEvent::key(KeyCode::Home), KeyOutcome::Ignored},
           {KeyEvent::character(' '), KeyOutcome::Handled},
           {KeyEvent::character('G'), KeyOutcome::Handled},
       }) {
    SCOPED_TRACE(::testing::PrintToString(int(s.key.code)) + " " + std::string(1, char(s.key.ch)));
    EXPECT_EQ(shells.handle_key(s.key), s.outcome);
  }
  // The wheel, over a program that never asked for mouse reports, scrolls
  // three lines of its history.
  pty::MouseEvent wheel{.kind = pty::MouseEventKind::ScrollUp};
  EXPECT_EQ(shells.handle_mouse(wheel), KeyOutcome::Handled);
  draw(shells, area);
  std::string scrolled = screen();
  EXPECT_NE(scrolled, last);
  EXPECT_EQ(shells.scroll_key(KeyEvent::key(KeyCode::Down)), KeyOutcome::Handled);
  EXPECT_EQ(shells.scroll_key(KeyEvent::key(KeyCode::Down)), KeyOutcome::Handled);
  EXPECT_EQ(shells.scroll_key(KeyEvent::key(KeyCode::Down)), KeyOutcome::Handled);
  EXPECT_EQ(shells.scroll_key(KeyEvent::key(KeyCode::Down)), KeyOutcome::Ignored);

  // Enter starts a fresh program in the same slot, with the same id.
  EXPECT_EQ(shells.handle_key(KeyEvent::key(KeyCode::Enter)), KeyOutcome::Handled);
  EXPECT_TRUE(shells.takes_typing());
  EXPECT_EQ(shells.active_id(), id);
  ASSERT_TRUE(wait_until([&] { return shows("dir="); })) << screen();
  EXPECT_FALSE(shows("got["));
  EXPECT_TRUE(shells.close_shell(id));
  EXPECT_FALSE(shells.any_running());
}

TEST_F(FakeShell, AShellThatIsNotShownEndsWithoutAskingForARedraw) {
  std::uint64_t second = shells.open_shell();
  ASSERT_TRUE(wait_until([&] { return shows("dir="); }));  // the second runs
  EXPECT_EQ(shells.handle_key(KeyEvent::key(KeyCode::Enter)), KeyOutcome::Handled);
  ASSERT_TRUE(wait_until([&] { return shows("ready"); }));
  EXPECT_EQ(shells.handle_key(KeyEvent::key(KeyCode::Enter)), KeyOutcome::Handled);
  EXPECT_EQ(shells.handle_key(KeyEvent::key(KeyCode::Enter)), KeyOutcome::Handled);
  shells.step_active(1);  // the first, never drawn, is shown from now on
  ASSERT_EQ(shells.active_id(), id);
  bool redraw = false;
  for (int i = 0; i < 1000 && shells.any_running(); ++i) {
    redraw |= shells.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(shells.any_running());
  EXPECT_FALSE(redraw);
  EXPECT_EQ(shells.send_to_shell(second, "x"), ShellSend::Refused);
  EXPECT_EQ(shells.send_to_shell(id, "x"), ShellSend::NotReady);
}

}  // namespace
}  // namespace nolva::panes
