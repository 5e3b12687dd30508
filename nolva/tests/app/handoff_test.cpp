// A command chosen in the ask view, typed at the workspace's shell once it
// sits at its prompt; refused, replaced or dropped with the ask view told
// why, also by the user's input or by closing its shell.
#include "app/handoff.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../test_files.hpp"
#include "app/build.hpp"
#include "app/hub.hpp"
#include "app/routing.hpp"
#include "app/service_turn.hpp"
#include "app_fixture.hpp"
#include "../skip.hpp"

namespace nolva::app {
namespace {

using pty::MouseButton;
using pty::MouseEvent;
using pty::MouseEventKind;
using testing::AppFixture;

// The notice that any key, paste or non-move mouse event leaves in the ask view while a handoff
// waits; it names `make test` because that is the command Pending::wait_for always sets.
constexpr std::string_view kInteracted =
    "`make test` was never typed: you interacted before its shell was ready. It is still in the answer above — "
    "return to the shell you want, pick it with `tab`, and press `enter` again.";
// The notice left when the hub's close-shell command targets the very shell the command waits for.
constexpr std::string_view kClosing =
    "`make test` was never typed: you started closing its target shell. It is still in the answer above.";

// Puts a handoff in place by hand, without a service turn, so each test starts with `make test`
// already waiting on the first workspace's active shell.
struct Pending : AppFixture {
  // Dereferences active_id, so this needs the fixture's first workspace to start with a shell
  // open.
  Pending() { wait_for(*app.workspaces.front().shells.active_id()); }
  // Fields go command, directory, deadline, shell id. An empty `dir` means app.root, the directory
  // of the fixture's own workspace. The deadline is the fake clock's current time, which these
  // routing tests never advance.
  void wait_for(std::uint64_t shell, std::filesystem::path dir = {}) {
    app.pending_handoff = PendingHandoff{"make test", dir.empty() ? app.root : dir, clock.now(), shell};
  }
  // Returns only the notice texts of the first workspace's ask view, the view a dropped handoff
  // reports to.
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& n : app.workspaces.front().ask.notices()) out.push_back(n.text);
    return out;
  }
  // A routing error fails the test here but maps to Routed::Nothing, so the test still reaches its
  // own checks.
  Routed route(const MouseEvent& e) {
    auto r = route_mouse(app, e);
    EXPECT_TRUE(r.has_value());
    return r ? *r : Routed::Nothing;
  }
};

// Covers each kind of input separately, with a fresh fixture each time, so one drop cannot hide
// another.
TEST(Handoff, AnyKeyPasteOrMouseEventButAMoveDropsItWithItsNotice) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Pending keyed;
  keyed.chars("j");
  EXPECT_FALSE(keyed.app.pending_handoff);
  EXPECT_EQ(keyed.notices(), std::vector<std::string>{std::string(kInteracted)});

  Pending pasted;
  ASSERT_TRUE(route_paste(pasted.app, "text").has_value());
  EXPECT_FALSE(pasted.app.pending_handoff);
  // A paste leaves one notice, the same count a key leaves.
  EXPECT_EQ(pasted.notices().size(), 1u);

  Pending moused;
  // A left-button move at cell (5, 5) still counts as a plain move: the kind decides, not the
  // button.
  moused.route(MouseEvent{MouseEventKind::Moved, MouseButton::Left, 5, 5, pty::KeyModifiers::None});
  EXPECT_TRUE(moused.app.pending_handoff) << "a plain move is no interaction";
  EXPECT_TRUE(moused.notices().empty());
  // A scroll is an interaction even though it types nothing, so it drops the command and leaves
  // one notice.
  moused.route(MouseEvent{MouseEventKind::ScrollDown, MouseButton::Left, 5, 5, pty::KeyModifiers::None});
  EXPECT_FALSE(moused.app.pending_handoff);
  EXPECT_EQ(moused.notices().size(), 1u);
}

TEST(Handoff, WithoutAWorkspaceForItsDirectoryItIsDroppedSilently) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Pending fx;
  // Shell 1 in a directory that no workspace has. With no ask view to tell, the drop must stay
  // silent.
  fx.wait_for(1, fx.root / "no-such-worktree");
  fx.chars("j");
  EXPECT_FALSE(fx.app.pending_handoff);
  EXPECT_TRUE(fx.notices().empty());
}

// The hub command is run directly: routing F1 first would drop the handoff as any key does, and
// the close path's own drop would go untested.
TEST(Handoff, ClosingItsShellDropsItBeforeTheShellIsClosed) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Pending fx;
  App& app = fx.app;
  std::uint64_t shell = *app.workspaces.front().shells.active_id();
  // The hub's own F1 cancels it as any key would, so the command runs directly.
  ASSERT_TRUE(run_hub_command(app, HubCommand::CloseShell, false).has_value());
  EXPECT_FALSE(app.pending_handoff);
  EXPECT_EQ(fx.notices(), std::vector<std::string>{std::string(kClosing)});
  // The close is a two-step confirmation. The first press drops the handoff and only arms the
  // close, so the shell is still there and still active.
  EXPECT_EQ(app.workspaces.front().shells.active_id(), shell) << "the first F1, X only arms";
  EXPECT_TRUE(app.close_shell_armed);
}

TEST(Handoff, ClosingAnotherShellKeepsIt) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Pending fx;
  App& app = fx.app;
  std::uint64_t other = *app.workspaces.front().shells.active_id();
  // An id 1000 past the active one, so closing the active shell does not touch the waiting
  // command.
  fx.wait_for(other + 1000);
  ASSERT_TRUE(run_hub_command(app, HubCommand::CloseShell, false).has_value());
  EXPECT_TRUE(app.pending_handoff);
  EXPECT_TRUE(fx.notices().empty());
}

// ----- the service turn's step -----------------------------------------------

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The notice for a command holding any control byte. Such a command is refused before it ever
// waits, so it never moves the view.
constexpr std::string_view kControl =
    "that command was not typed anywhere: it carries a control character, and what a terminal does with one of "
    "those is not what the row above the composer showed you. nolva does not send bytes it cannot draw. It is still "
    "in the answer above — copy it out if it is really what you want.";

// An App whose workspaces' shells run `shell` (NOLVA_SHELL, read when a
// workspace is made).
struct WithShell {
  // Members start in declaration order. The scratch dir must exist before the script is written
  // into it, and NOLVA_SHELL must be set before `fx` builds its workspaces, because they read it
  // then.
  scratch::ScratchDir dir;
  fs::path shell;
  scratch::EnvOverride env;
  AppFixture fx;
  // The shell pane's rect inside the 120×40 buffer that draw() uses: column 60, row 1, 59 wide, 38
  // high.
  tui::Rect area{60, 1, 59, 38};

  // Prefixes the script with a /bin/sh shebang and points NOLVA_SHELL at the written file.
  explicit WithShell(const std::string& script)
      : shell(dir.write("fakesh", "#!/bin/sh\n" + script, true)), env("NOLVA_SHELL", shell.string()) {}

  App& app() { return fx.app; }
  Workspace& ws(std::size_t i = 0) { return fx.app.workspaces[i]; }
  std::vector<std::string> notices(std::size_t i = 0) {
    std::vector<std::string> out;
    for (const auto& n : ws(i).ask.notices()) out.push_back(n.text);
    return out;
  }
  // Stands in for the ask view: the next service_turn takes this request from the workspace.
  void choose(std::string command, std::size_t i = 0) { ws(i).ask.handoff_request = std::move(command); }
  // The shell pane drawn, as the frame after a turn would.
  void draw() {
    // Rendering gives the pane its area, and the shell is started and read from there. tick() then
    // advances the pane, which rows_text reads.
    tui::Buffer buffer(tui::Rect{0, 0, 120, 40});
    tui::Frame frame{buffer, std::nullopt};
    (void)ws().shells.set_area(area);
    ws().shells.render(frame, area);
    ws().shells.tick();
  }
  // Rows 0 through height−1 of the pane, or an empty string when the pane has no text yet.
  std::string screen() { return ws().shells.rows_text(0, area.height - 1).value_or(""); }
  // Turns and draws until `done`, for ten seconds of wall time at most (the
  // fake clock does not move).
  template <class F>
  bool turn_until(F done) {
    // 1000 passes with a 10 ms sleep each give about ten seconds of wall time. The fake clock
    // stays still, so the handoff deadline never expires during this loop.
    for (int i = 0; i < 1000; ++i) {
      service_turn(app());
      draw();
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Types a line at the shell's program directly, not through the App's
  // routing (which would cancel a waiting command).
  void type_line(std::string_view text) {
    // Goes to the pane directly, so App routing never sees the keystrokes and so never drops the
    // waiting command.
    for (char c : text) (void)ws().shells.handle_key(pty::KeyEvent::character(char32_t(c)));
    (void)ws().shells.handle_key(pty::KeyEvent::key(pty::KeyCode::Enter));
  }
};

// Says it is up, waits for a line before it turns bracketed paste on (its
// prompt), then echoes the next line back.
constexpr std::string_view kPromptAfterGo =
    "stty -echo\n"
    "printf 'up\\n'\n"
    "IFS= read -r go\n"
    "printf '\\033[?2004hready\\n'\n"
    "IFS= read -r line\n"
    "printf 'got[%s]\\n' \"$line\"\n"
    "sleep 30\n";

// Walks one command through choice, waiting, typing and submitting by hand, against a script whose
// prompt appears only on request.
TEST(HandoffStep, ACommandIsTypedAtTheShellOnlyOnceItsPromptHasAppeared) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  WithShell fx{std::string(kPromptAfterGo)};
  App& app = fx.app();
  // Hidden on purpose, to show that choosing a command reveals the shell pane again and focuses
  // it.
  app.right_hidden = true;
  std::uint64_t shell = *fx.ws().shells.active_id();
  fx.choose("make test");
  EXPECT_TRUE(service_turn(app));
  ASSERT_TRUE(app.pending_handoff);
  EXPECT_EQ(app.pending_handoff->command, "make test");
  EXPECT_EQ(app.pending_handoff->shell_id, shell);
  // The wait is measured from the turn that takes the choice: fake now plus kHandoffWait.
  EXPECT_EQ(app.pending_handoff->deadline, fx.fx.clock.now() + kHandoffWait);
  EXPECT_EQ(app.view, RightView::Shell);
  EXPECT_FALSE(app.right_hidden);
  EXPECT_TRUE(app.right_focused);
  // Returns false: the command is still waiting and nothing visible changed.
  EXPECT_FALSE(service_turn(app)) << "not started yet: the command waits, no change";

  // Started but not at its prompt: still waiting.
  ASSERT_TRUE(fx.turn_until([&] { return fx.screen().find("up") != std::string::npos; })) << fx.screen();
  // Printing "up" is not a prompt. Until the shell asks for bracketed paste, turns change nothing.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(service_turn(app));
  EXPECT_TRUE(app.pending_handoff);

  // At its prompt: typed, and nothing after it.
  fx.type_line("go");
  ASSERT_TRUE(fx.turn_until([&] { return !app.pending_handoff; })) << fx.screen();
  // The mode is read from the live screen, the text from the one published
  // after it: the prompt's text may show a moment later.
  ASSERT_TRUE(fx.turn_until([&] { return fx.screen().find("ready") != std::string::npos; })) << fx.screen();
  EXPECT_TRUE(fx.notices().empty());
  // The command goes in as a paste with no newline, so the script's second `read` has not returned
  // yet.
  EXPECT_TRUE(fx.screen().find("got[") == std::string::npos) << "the program never submits it";
  (void)fx.ws().shells.handle_key(pty::KeyEvent::key(pty::KeyCode::Enter));
  ASSERT_TRUE(fx.turn_until([&] { return fx.screen().find("got[") != std::string::npos; })) << fx.screen();
  EXPECT_NE(fx.screen().find("make test"), std::string::npos) << fx.screen();
}

TEST(HandoffStep, AShellThatNeverAsksForBracketedPasteIsGivenUpAfterTenSeconds) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  // A shell that prints and sleeps but never turns bracketed paste on.
  WithShell fx{"stty -echo\nprintf 'up\\n'\nsleep 30\n"};
  App& app = fx.app();
  fx.choose("ls");
  EXPECT_TRUE(service_turn(app));
  ASSERT_TRUE(fx.turn_until([&] { return fx.screen().find("up") != std::string::npos; })) << fx.screen();
  // One millisecond before the deadline the command still waits. At exactly the deadline it is
  // given up, so the deadline itself already counts as expired.
  fx.fx.clock.advance(kHandoffWait - 1ms);
  EXPECT_FALSE(service_turn(app));
  EXPECT_TRUE(app.pending_handoff);
  fx.fx.clock.advance(1ms);
  EXPECT_TRUE(service_turn(app));
  EXPECT_FALSE(app.pending_handoff);
  EXPECT_EQ(fx.notices(),
            std::vector<std::string>{
                "the shell would not take `ls`. A command is typed into it as a paste, and a shell that has not asked "
                "for bracketed paste — `cmd.exe` never does — is one nolva will not write to unasked, because without "
                "that mode a newline in what it wrote would submit. Type it there yourself, or start the pane on a "
                "shell that asks."});
}

TEST(HandoffStep, AShellThatCannotStartRefusesTheWaitingCommand) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  // A shell path that cannot exist, so the pane cannot start its program.
  scratch::EnvOverride env("NOLVA_SHELL", "/no/such/shell");
  AppFixture fx;
  App& app = fx.app;
  app.workspaces.front().ask.handoff_request = "ls";
  EXPECT_TRUE(service_turn(app));
  // One render lets the pane try to start the shell. The next turn then sees the shell gone and
  // refuses the command.
  tui::Buffer buffer(tui::Rect{0, 0, 120, 40});
  tui::Frame frame{buffer, std::nullopt};
  app.workspaces.front().shells.render(frame, tui::Rect{60, 1, 59, 38});
  EXPECT_TRUE(service_turn(app));
  EXPECT_FALSE(app.pending_handoff);
  ASSERT_EQ(app.workspaces.front().ask.notices().size(), 1u);
  EXPECT_EQ(app.workspaces.front().ask.notices().front().text,
            "`ls` was never typed: that shell is no longer available. Start or choose a shell, then pick the command "
            "with `tab` and press `enter` again.");
}

TEST(HandoffStep, ACommandWithAControlCharacterIsRefusedAtOnce) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  // Tab, newline, an escape sequence, DEL, the two-byte UTF-8 form of a C1 control, and BEL. Each
  // one alone must be refused.
  for (std::string command : {"make\ttest", "a\nb", "x\x1b[2J", "del\x7f", "c1\xc2\x85", "bell\x07"}) {
    SCOPED_TRACE(command);
    AppFixture fx;
    App& app = fx.app;
    app.workspaces.front().ask.handoff_request = command;
    EXPECT_TRUE(service_turn(app));
    EXPECT_FALSE(app.pending_handoff) << "it never waits";
    ASSERT_EQ(app.workspaces.front().ask.notices().size(), 1u);
    EXPECT_EQ(app.workspaces.front().ask.notices().front().text, kControl);
    // The view stays at the fixture's Git view: refusal never switches to the shell.
    EXPECT_EQ(app.view, RightView::Git) << "nothing moved";
  }
  // Pipes, quotes, a no-break space and wide characters are printable, so they do not count as
  // control characters.
  for (std::string_view plain : {"ls -la | grep 'é'", "echo \u00a0wide\u4e2d"}) EXPECT_FALSE(has_control_character(plain));
}

TEST(HandoffStep, ASecondChoiceReplacesTheWaitingCommandWithAFreshDeadline) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  Workspace& ws = app.workspaces.front();
  ws.ask.handoff_request = "first";
  EXPECT_TRUE(service_turn(app));
  // Four seconds into the first wait; that turn returns false because nothing changed.
  fx.clock.advance(4s);
  EXPECT_FALSE(service_turn(app));
  ws.ask.handoff_request = "second";
  EXPECT_TRUE(service_turn(app));
  ASSERT_TRUE(app.pending_handoff);
  EXPECT_EQ(app.pending_handoff->command, "second");
  // The replacement gets a full new wait from the current time, not what was left of the old one.
  EXPECT_EQ(app.pending_handoff->deadline, fx.clock.now() + kHandoffWait);
  ASSERT_EQ(ws.ask.notices().size(), 1u);
  EXPECT_EQ(ws.ask.notices().front().text,
            "`first` was still waiting for a shell when you chose another, so it has been dropped and the newer one "
            "is what will be typed. One command waits at a time. The older is still in the answer above: pick it "
            "with `tab` and press `enter`.");
}

TEST(HandoffStep, AWaitingCommandIsDroppedWhenItsPlaceIsLeft) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  const std::string left =
      "`cmd` was never typed: you left, hid, selected from, or chose another shell before this one was ready. It is "
      "still in the answer above — return to the shell you want, pick it with `tab`, and press `enter` again.";
  const std::string moved =
      "`cmd` was never typed: you moved to another workspace before this one's shell was ready to take it, and a "
      "command chosen here typed at another checkout's prompt is the wrong repository with no error at all. It is "
      "still in the answer above — pick it with `tab` and press `enter` from here.";
  // `told` indexes the workspace whose ask view must receive `notice`.
  struct Case {
    const char* name;
    std::function<void(App&)> after_choice;
    std::size_t told;  // the workspace whose ask view is told
    std::string notice;
  };
  for (const Case& c : std::vector<Case>{
           {"another view", [](App& a) { a.view = RightView::Git; }, 0, left},
           {"the agent focused", [](App& a) { a.right_focused = false; }, 0, left},
           {"the pane hidden", [](App& a) { a.right_hidden = true; }, 0, left},
           {"a narrow terminal", [](App& a) { a.screen = tui::Rect{0, 0, 59, 40}; }, 0, left},
           {"the hub open", [](App& a) { a.hub = HubState::CommandsShown; }, 0, left},
           {"rows selected", [](App& a) { a.selection = SelectionCaret{}; }, 0, left},
           {"another shell", [](App& a) { a.workspaces[0].shells.open_shell(); }, 0, left},
           {"another workspace", [](App& a) { a.current_workspace = 1; }, 0, moved},
       }) {
    SCOPED_TRACE(c.name);
    AppFixture fx;
    App& app = fx.app;
    // A second workspace, needed only by the "another workspace" case. Every case still chooses in
    // workspace 0.
    app.workspaces.push_back(new_workspace(fx.root / "other-worktree", "other", false, "sh", Theme::Dark));
    app.workspaces[0].ask.handoff_request = "cmd";
    EXPECT_TRUE(service_turn(app));
    c.after_choice(app);
    // The drop happens on the next service turn, not when the state changes.
    EXPECT_TRUE(service_turn(app));
    EXPECT_FALSE(app.pending_handoff);
    std::vector<std::string> told;
    for (const auto& n : app.workspaces[c.told].ask.notices()) told.push_back(n.text);
    // Moving to another workspace still tells workspace 0, the one where the command was chosen.
    EXPECT_EQ(told, std::vector<std::string>{c.notice});
  }
}

TEST(HandoffStep, AnotherWorkspacesChoiceAndACommandWhoseWorkspaceIsGoneAreDroppedWithoutAWord) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  app.workspaces.push_back(new_workspace(fx.root / "other-worktree", "other", false, "sh", Theme::Dark));
  app.workspaces[1].ask.handoff_request = "elsewhere";
  // Workspace 1 is not current, so its request is taken and discarded without a wait, a turn
  // change or a notice.
  EXPECT_FALSE(service_turn(app));
  EXPECT_FALSE(app.workspaces[1].ask.handoff_request) << "taken";
  EXPECT_FALSE(app.pending_handoff);

  // A handoff whose directory matches no workspace is dropped on the next turn, before its
  // deadline, and no ask view hears of it.
  app.pending_handoff = PendingHandoff{"orphan", "/no/such/worktree", fx.clock.now() + 10s, 1};
  EXPECT_FALSE(service_turn(app));
  EXPECT_FALSE(app.pending_handoff);
  for (const auto& ws : app.workspaces) EXPECT_TRUE(ws.ask.notices().empty());
}

}  // namespace
}  // namespace nolva::app
