/*
 * Tests the App's agent helpers on an AppFixture: pane titles, typing marks, queue targets,
 * selection, focus and session claims. Each test skips on Windows before it makes its fixture,
 * since the fixture fails a test that is skipped after it started an agent.
 */
#include "app/agents.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "../skip.hpp"

namespace nolva::app {
namespace {

using testing::AppFixture;

TEST(AgentPaneTitle, PositionStateAndPlace) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  // A lone agent's title is empty, even when its state is asked for.
  EXPECT_EQ(agent_pane_title(app, 0, true), "");
  fx.add_agent();
  fx.add_agent();
  app.agents[0].status = AgentState::Busy;
  // Adding two agents makes three; the state follows the position only when it is asked for.
  EXPECT_EQ(agent_pane_title(app, 0, true), " · 1/3 · busy");
  EXPECT_EQ(agent_pane_title(app, 0, false), " · 1/3");
  app.agents[1].status = AgentState::WaitingOnYou;
  app.agents[1].elsewhere = std::filesystem::path("/elsewhere/tree");
  // A directory no workspace has is named by its last component.
  EXPECT_EQ(agent_pane_title(app, 1, true), " · 2/3 · waiting on you · tree");
  app.workspaces.front().label = "main";
  app.agents[2].dir = app.root;
  // The third agent stands in the root, which a workspace holds, and its title names neither a
  // place nor a state.
  EXPECT_EQ(agent_pane_title(app, 2, true), " · 3/3");
}

TEST(AgentTyping, OnlyEditingKeysMarkTheAgent) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  HostedAgent& agent = app.agents.front();
  agent.status = AgentState::Idle;
  agent.enter_pending = true;
  // Arrow keys neither mark the agent as typed nor clear a pending Enter.
  note_agent_typing(app, pty::KeyCode::Left);
  note_agent_typing(app, pty::KeyCode::Right);
  EXPECT_FALSE(agent.typed);
  EXPECT_TRUE(agent.enter_pending);
  note_agent_typing(app, pty::KeyCode::Char);
  EXPECT_TRUE(agent.typed);
  EXPECT_FALSE(agent.typed_while_busy);
  EXPECT_FALSE(agent.enter_pending);
  agent.status = AgentState::Busy;
  // Typing while the agent is busy also sets typed_while_busy and sets user_typing on the current
  // agent's queue target.
  note_agent_typing(app, pty::KeyCode::Enter);
  EXPECT_TRUE(agent.typed_while_busy);
  EXPECT_TRUE(app.queue.targets.front().user_typing);
}

TEST(QueueTargets, OneTargetPerAgentAndOnlyRunningClaudeReceives) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx("exit 0");
  App& app = fx.app;
  // The first agent's script exits at once; waiting for that exit makes it an agent that cannot
  // receive.
  testing::wait_exit(app.agents.front().terminal);
  app.agents.front().name = "claude";
  HostedAgent& second = fx.add_agent();
  second.name = "claude";
  second.dir = "/somewhere/else";
  auto targets = queue_targets(app);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_FALSE(targets[0].can_receive);
  EXPECT_TRUE(targets[1].can_receive);
  EXPECT_EQ(targets[0].label, app.workspaces.front().label);
  EXPECT_EQ(targets[1].label, "else");
}

TEST(SelectAgent, TheSameIndexDoesNotRebuildTargets) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  fx.add_agent();
  app.agents[1].typed = true;
  // Selecting the current index rebuilds nothing, so agent 1's typing is not yet in the targets; a
  // new index rebuilds them, and index 5, being out of range, is ignored.
  select_agent(app, 0);
  EXPECT_FALSE(app.queue.targets.size() == 2 && app.queue.targets[1].user_typing);
  select_agent(app, 1);
  EXPECT_EQ(app.current_agent, 1u);
  EXPECT_TRUE(app.queue.targets[1].user_typing);
  select_agent(app, 5);
  EXPECT_EQ(app.current_agent, 1u);
}

TEST(Focus, RightFocusTwiceKeepsTheSelectionMark) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  set_right_focus(app, true);
  app.selection_took_focus = true;
  set_right_focus(app, true);
  EXPECT_TRUE(app.selection_took_focus);
  set_right_focus(app, false);
  EXPECT_FALSE(app.selection_took_focus);
  EXPECT_FALSE(app.right_focused);
}

TEST(ClaimedSessions, EveryAgentClaimsAndTheAppRecordsDuplicates) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  fx.add_agent();
  claim_session(app.agents[1].link, "abc");
  // An agent that already claimed the id does not claim it twice, but the App's list records each
  // call, so two calls leave two entries.
  claim_for_all_agents(app, "abc");
  EXPECT_EQ(app.agents[0].link.claimed, std::vector<std::string>{"abc"});
  EXPECT_EQ(app.agents[1].link.claimed, std::vector<std::string>{"abc"});
  claim_for_all_agents(app, "abc");
  EXPECT_EQ(app.claimed_session_ids.size(), 2u);
}

TEST(AgentIds, CountUpAcrossTheProcess) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  std::uint64_t first = fx.add_agent().id;
  std::uint64_t second = fx.add_agent().id;
  EXPECT_EQ(second, first + 1);
}

}  // namespace
}  // namespace nolva::app
