// A command waiting for its workspace's shell: dropped by the user's input or
// by closing its shell, and the ask view told why.
#include <gtest/gtest.h>

#include "app/hub.hpp"
#include "app/routing.hpp"
#include "app_fixture.hpp"

namespace nolva::app {
namespace {

using pty::MouseButton;
using pty::MouseEvent;
using pty::MouseEventKind;
using testing::AppFixture;

constexpr std::string_view kInteracted =
    "`make test` was never typed: you interacted before its shell was ready. It is still in the answer above — "
    "return to the shell you want, pick it with `tab`, and press `enter` again.";
constexpr std::string_view kClosing =
    "`make test` was never typed: you started closing its target shell. It is still in the answer above.";

struct Pending : AppFixture {
  Pending() { wait_for(*app.workspaces.front().shells.active_id()); }
  void wait_for(std::uint64_t shell, std::filesystem::path dir = {}) {
    app.pending_handoff = PendingHandoff{"make test", dir.empty() ? app.root : dir, clock.now(), shell};
  }
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& n : app.workspaces.front().ask.notices()) out.push_back(n.text);
    return out;
  }
  Routed route(const MouseEvent& e) {
    auto r = route_mouse(app, e);
    EXPECT_TRUE(r.has_value());
    return r ? *r : Routed::Nothing;
  }
};

TEST(Handoff, AnyKeyPasteOrMouseEventButAMoveDropsItWithItsNotice) {
  Pending keyed;
  keyed.chars("j");
  EXPECT_FALSE(keyed.app.pending_handoff);
  EXPECT_EQ(keyed.notices(), std::vector<std::string>{std::string(kInteracted)});

  Pending pasted;
  ASSERT_TRUE(route_paste(pasted.app, "text").has_value());
  EXPECT_FALSE(pasted.app.pending_handoff);
  EXPECT_EQ(pasted.notices().size(), 1u);

  Pending moused;
  moused.route(MouseEvent{MouseEventKind::Moved, MouseButton::Left, 5, 5, pty::KeyModifiers::None});
  EXPECT_TRUE(moused.app.pending_handoff) << "a plain move is no interaction";
  EXPECT_TRUE(moused.notices().empty());
  moused.route(MouseEvent{MouseEventKind::ScrollDown, MouseButton::Left, 5, 5, pty::KeyModifiers::None});
  EXPECT_FALSE(moused.app.pending_handoff);
  EXPECT_EQ(moused.notices().size(), 1u);
}

TEST(Handoff, WithoutAWorkspaceForItsDirectoryItIsDroppedSilently) {
  Pending fx;
  fx.wait_for(1, fx.root / "no-such-worktree");
  fx.chars("j");
  EXPECT_FALSE(fx.app.pending_handoff);
  EXPECT_TRUE(fx.notices().empty());
}

TEST(Handoff, ClosingItsShellDropsItBeforeTheShellIsClosed) {
  Pending fx;
  App& app = fx.app;
  std::uint64_t shell = *app.workspaces.front().shells.active_id();
  // The hub's own F1 cancels it as any key would, so the command runs directly.
  ASSERT_TRUE(run_hub_command(app, HubCommand::CloseShell, false).has_value());
  EXPECT_FALSE(app.pending_handoff);
  EXPECT_EQ(fx.notices(), std::vector<std::string>{std::string(kClosing)});
  EXPECT_EQ(app.workspaces.front().shells.active_id(), shell) << "the first F1, X only arms";
  EXPECT_TRUE(app.close_shell_armed);
}

TEST(Handoff, ClosingAnotherShellKeepsIt) {
  Pending fx;
  App& app = fx.app;
  std::uint64_t other = *app.workspaces.front().shells.active_id();
  fx.wait_for(other + 1000);
  ASSERT_TRUE(run_hub_command(app, HubCommand::CloseShell, false).has_value());
  EXPECT_TRUE(app.pending_handoff);
  EXPECT_TRUE(fx.notices().empty());
}

}  // namespace
}  // namespace nolva::app
