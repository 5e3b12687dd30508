#include "app/further_agents.hpp"

#include <gtest/gtest.h>

#include "app/agents.hpp"
#include "app/background.hpp"
#include "app/render.hpp"
#include "app_fixture.hpp"
#include "../test_files.hpp"
#include "../skip.hpp"

namespace nolva::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;

// An App whose hosted program is /bin/sh, with a worktree beside its root.
struct Scene : AppFixture {
  scratch::ScratchDir scratch;
  std::filesystem::path wt = scratch.path() / "wt";
  Scene() {
    std::filesystem::create_directories(wt);
    app.launch = LaunchRecord{"/bin/sh", "sh", "sh", {"-c", "exec sleep 30"}, {"-x"}};
    app.worktrees = {Worktree{root, std::nullopt, "main"}, Worktree{wt, std::nullopt, "feature"}};
  }
  void start_in(const std::filesystem::path& dir, panes::StartKind kind = panes::StartKind::Hosted,
                std::optional<std::string> entry = std::nullopt) {
    app.git->start_request = panes::AgentStartRequest{kind, std::move(entry), dir};
    EXPECT_TRUE(serve_start_request(app));
    EXPECT_FALSE(app.git->start_request);
  }
  void draw() {
    tui::Buffer buffer(app.screen);
    tui::Frame frame{buffer};
    render_app(app, frame);
  }
};

TEST(FurtherAgents, ASecondAgentStartsInTheWorktreeAndBecomesCurrent) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Scene s;
  claim_for_all_agents(s.app, "ask-session");
  s.app.agents[0].link.followed = FollowedSession{"/sessions/1.json", "first-agents"};
  s.start_in(s.wt / "sub" / "..");
  ASSERT_EQ(s.app.agents.size(), 2u);
  HostedAgent& added = s.app.agents[1];
  EXPECT_EQ(added.dir, s.wt);  // made absolute and clean
  EXPECT_EQ(added.name, "sh");
  EXPECT_EQ(s.app.current_agent, 1u);
  EXPECT_EQ(added.link.listed_dirs, (std::vector<std::filesystem::path>{s.root, s.wt}));
  EXPECT_EQ(added.link.claimed, (std::vector<std::string>{"ask-session", "first-agents"}));
  // The places count it where it stands.
  auto it = std::ranges::find_if(s.app.git->places, [&](const Place& p) { return p.path == s.wt; });
  ASSERT_NE(it, s.app.git->places.end());
  EXPECT_EQ(it->agents, 1u);
  // Its pseudo console runs in that folder.
  EXPECT_TRUE(agent_running(added));
}

TEST(FurtherAgents, StartRefusalsBecomeTheNotice) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Scene s;
  s.start_in(s.wt, panes::StartKind::Entry, "nobody");
  EXPECT_EQ(s.app.notice, "nolva knows no agent called `nobody`.");
  s.app.launch.file = "/no/such/program";
  s.start_in(s.wt);
  EXPECT_TRUE(s.app.notice && !s.app.notice->empty());
  EXPECT_EQ(s.app.agents.size(), 1u);
}

TEST(FurtherAgents, SwitchingWorkspacesFromTheWorktreeList) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Scene s;
  follow_worktrees(s.app, s.app.worktrees);
  ASSERT_EQ(s.app.workspaces.size(), 2u);
  EXPECT_EQ(s.app.workspaces[0].label, "main");
  EXPECT_EQ(s.app.workspaces[1].label, "feature");
  // The current workspace again: no change.
  s.app.git->point_request = s.root;
  EXPECT_FALSE(serve_switch_request(s.app));
  EXPECT_FALSE(s.app.git->point_request);
  s.app.git->point_request = s.wt;
  EXPECT_TRUE(serve_switch_request(s.app));
  EXPECT_EQ(s.app.current_workspace, 1u);
  EXPECT_EQ(s.app.git->workspace_path, s.wt);
  // A directory no workspace has: nothing.
  s.app.git->point_request = "/nowhere";
  EXPECT_FALSE(serve_switch_request(s.app));
  EXPECT_EQ(s.app.current_workspace, 1u);
}

TEST(FurtherAgents, AWorktreesAgentIsKilledOnlyAfterItsPromptWasDrawn) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Scene s;
  s.start_in(s.wt);
  ASSERT_EQ(s.app.agents.size(), 2u);
  std::uint64_t id = s.app.agents[1].id;
  // Armed: the target stays armed, no notice.
  s.app.git->kill_confirmation = s.wt;
  EXPECT_FALSE(serve_kill_requests(s.app));
  EXPECT_EQ(s.app.git->kill_confirmation, s.wt);
  // Confirmed before any frame showed the prompt: armed again, nothing closed.
  s.app.git->kill_confirmation.reset();
  s.app.git->kill_request = s.wt;
  EXPECT_TRUE(serve_kill_requests(s.app));
  EXPECT_EQ(s.app.agents.size(), 2u);
  EXPECT_EQ(s.app.git->kill_confirmation, s.wt);
  // Drawn: the prompt is on that agent's pane; the next confirmation closes it.
  s.draw();
  EXPECT_EQ(s.app.kill_prompt_drawn, id);
  s.app.git->kill_confirmation.reset();
  s.app.git->kill_request = s.wt;
  EXPECT_TRUE(serve_kill_requests(s.app));
  ASSERT_EQ(s.app.agents.size(), 1u);
  EXPECT_EQ(s.app.current_agent, 0u);
}

TEST(FurtherAgents, APromptWithNoRoomNeverKills) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Scene s;
  s.start_in(s.wt);
  s.app.git->kill_confirmation = s.wt;
  s.app.screen = tui::Rect{0, 0, 30, 40};
  s.app.right_hidden = true;
  s.draw();
  EXPECT_FALSE(s.app.kill_prompt_drawn);
}

TEST(WorktreeKillTarget, WhoAnXWouldClose) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Scene s;
  auto text = [&](const std::filesystem::path& dir) {
    auto t = worktree_kill_target(s.app, dir);
    return std::holds_alternative<std::string>(t) ? std::get<std::string>(t) : std::string("agent");
  };
  EXPECT_EQ(text(s.wt), "no agent here. `a` starts one in wt.");
  EXPECT_EQ(text(s.root), "that pane is the session — its exit is nolva's. F1, Q is the way out.");
  s.start_in(s.wt);
  s.start_in(s.wt);
  // Two there, the current one among them: that one.
  EXPECT_EQ(std::get<std::uint64_t>(worktree_kill_target(s.app, s.wt)), s.app.agents[2].id);
  select_agent(s.app, 0);
  EXPECT_EQ(text(s.wt), "2 agents in wt; F4 F4 to pick one, F5 back, then x");
  // A refused target disarms with the notice.
  s.app.git->kill_confirmation = s.wt;
  EXPECT_TRUE(serve_kill_requests(s.app));
  EXPECT_FALSE(s.app.git->kill_confirmation);
  EXPECT_EQ(s.app.notice, "2 agents in wt; F4 F4 to pick one, F5 back, then x");
}

TEST(BackgroundResults, WorktreeListingsMakeAndPruneWorkspaces) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Scene s;
  auto send = [&](std::vector<Worktree> list) {
    s.app.worktrees_listing_running = true;
    ASSERT_TRUE(s.app.background_tx.send(BackgroundResult{background::Worktrees{std::move(list), std::nullopt}}));
    take_background_results(s.app);
    EXPECT_FALSE(s.app.worktrees_listing_running);
  };
  send({Worktree{s.root, std::nullopt, "main"}, Worktree{s.wt, std::nullopt, std::nullopt, false, true}});
  ASSERT_EQ(s.app.workspaces.size(), 2u);
  EXPECT_EQ(s.app.workspaces[1].label, "wt");
  EXPECT_FALSE(s.app.workspaces[1].watched);  // no watcher runs
  EXPECT_EQ(s.app.agents[0].link.listed_dirs, (std::vector<std::filesystem::path>{s.root, s.wt}));
  // Current workspace is kept while listed; an empty listing prunes nothing.
  s.app.current_workspace = 1;
  send({});
  EXPECT_EQ(s.app.workspaces.size(), 2u);
  // Gone from the listing and no longer current: removed.
  s.app.current_workspace = 0;
  send({Worktree{s.root, std::nullopt, "main"}});
  EXPECT_EQ(s.app.workspaces.size(), 1u);
  // Gone while current: held.
  send({Worktree{s.root}, Worktree{s.wt}});
  s.app.current_workspace = 1;
  send({Worktree{s.root}});
  EXPECT_EQ(s.app.workspaces.size(), 2u);
  EXPECT_EQ(s.app.current_workspace, 1u);
}

// The most worktrees a listing brings are followed each once: a workspace
// and a place per worktree, the same ones again at the next listing, and the
// count left out said once.
TEST(BackgroundResults, AListingOfTheMostWorktreesKeptIsFollowedWhole) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Scene s;
  std::vector<Worktree> list{Worktree{s.root, std::nullopt, "main"}};
  for (std::size_t i = 1; i < kWorktreesKept; ++i)
    list.push_back(Worktree{s.scratch.path() / ("wt" + std::to_string(i)), std::nullopt, "b" + std::to_string(i)});
  auto send = [&](std::vector<Worktree> worktrees, std::size_t left_out) {
    background::Worktrees w{std::move(worktrees), std::nullopt};
    w.left_out = left_out;
    ASSERT_TRUE(s.app.background_tx.send(BackgroundResult{std::move(w)}));
    take_background_results(s.app);
  };
  send(list, 9000);
  ASSERT_EQ(s.app.workspaces.size(), kWorktreesKept);
  EXPECT_EQ(s.app.workspaces[0].label, "main");
  EXPECT_EQ(s.app.workspaces[999].label, "b999");
  EXPECT_EQ(s.app.workspaces[999].dir, list[999].path);
  EXPECT_EQ(s.app.notice, "git lists 10000 worktrees; nolva follows the first 1000 and leaves 9000 out");
  ASSERT_EQ(s.app.git->places.size(), kWorktreesKept);
  EXPECT_EQ(s.app.git->places[0].agents, 1u);
  EXPECT_TRUE(s.app.git->places[0].current);
  EXPECT_EQ(s.app.git->places[999], (Place{"b999", list[999].path, std::nullopt, 0, false, false}));
  // The same listing again: the same workspaces, and nothing more said.
  s.app.current_workspace = 500;
  s.app.notice.reset();
  send(list, 9000);
  EXPECT_EQ(s.app.workspaces.size(), kWorktreesKept);
  EXPECT_EQ(s.app.current_workspace, 500u);
  EXPECT_FALSE(s.app.notice);
  // Half of them gone: their workspaces go, the current one is found again.
  list.erase(list.begin() + 1, list.begin() + 400);
  send(list, 0);
  EXPECT_EQ(s.app.workspaces.size(), kWorktreesKept - 399);
  EXPECT_EQ(s.app.workspaces[s.app.current_workspace].label, "b500");
}

TEST(BackgroundResults, AListingGivenUpLeavesWhatWasKnownAndMayRunAgain) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Scene s;
  s.app.background_sessions = {ClaudeSession{}};
  s.app.agents_poll_running = true;
  ASSERT_TRUE(s.app.background_tx.send(BackgroundResult{background::Agents{{}, "gave up"}}));
  EXPECT_TRUE(take_background_results(s.app));
  EXPECT_FALSE(s.app.agents_poll_running);
  EXPECT_EQ(s.app.background_sessions.size(), 1u);
  EXPECT_EQ(s.app.notice, "gave up");
}

TEST(BackgroundListings, StartWhenDueOneOfEachKind) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Scene s;
  // The first turn lists worktrees at once; no claude is hosted, so no session listing.
  start_background_listings(s.app);
  EXPECT_TRUE(s.app.worktrees_listing_running);
  EXPECT_FALSE(s.app.agents_poll_running);
  s.app.agents[0].name = "claude";
  start_background_listings(s.app);
  EXPECT_FALSE(s.app.agents_poll_running);  // neither condition holds yet
  s.app.agents_wanted = true;  // the worktree list has been shown
  start_background_listings(s.app);
  EXPECT_TRUE(s.app.agents_poll_running);
  // Answers arrive; 2.9 s later nothing starts again, at 3 s the sessions, at 10 s the worktrees.
  // Both answers are waited for before either is taken: taking drains the
  // channel, which may already hold the second.
  std::vector<BackgroundResult> answers;
  for (int i = 0; i < 2; ++i) {
    auto got = s.app.background_rx.recv_timeout(20s);
    ASSERT_TRUE(got);
    answers.push_back(std::move(*got));
  }
  for (auto& answer : answers) ASSERT_TRUE(s.app.background_tx.send(std::move(answer)));
  take_background_results(s.app);
  EXPECT_FALSE(s.app.agents_poll_running);
  EXPECT_FALSE(s.app.worktrees_listing_running);
  s.clock.advance(2900ms);
  start_background_listings(s.app);
  EXPECT_FALSE(s.app.agents_poll_running);
  s.clock.advance(100ms);
  start_background_listings(s.app);
  EXPECT_TRUE(s.app.agents_poll_running);
  EXPECT_FALSE(s.app.worktrees_listing_running);
  s.clock.advance(7s);
  start_background_listings(s.app);
  EXPECT_TRUE(s.app.worktrees_listing_running);
  // A program given by the name "Claude" does not count.
  Scene t;
  t.app.agents[0].name = "Claude";
  t.app.agents_wanted = true;
  start_background_listings(t.app);
  EXPECT_FALSE(t.app.agents_poll_running);
}

}  // namespace
}  // namespace nolva::app
