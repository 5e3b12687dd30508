// Typed delivery in the service turn: a queued item pasted into an idle
// agent in one turn and its Enter sent in the next, with real pseudo
// consoles; a paste or an Enter that cannot be written fails the item.
#include "app/queue_delivery.hpp"

#include <fstream>
#include <sstream>

#include "../test_files.hpp"
#include "app/agents.hpp"
#include "app_fixture.hpp"

namespace nolva::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using Kind = panes::ItemStatus::Kind;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Until `done` holds (ten seconds at most).
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

struct TypedDeliveryTest : ::testing::Test {
  scratch::ScratchDir dir;
  std::filesystem::path out = dir.path() / "line";
  // An agent at its prompt: bracketed paste on, one line read into a file.
  std::string prompt_script = "printf '\\033[?2004h'; IFS= read -r line; printf '%s' \"$line\" > '" + out.string() +
                              "'; sleep 30";
  std::optional<AppFixture> fx;

  HostedAgent& start(const std::string& script) {
    fx.emplace(script);
    HostedAgent& agent = fx->app.agents[0];
    EXPECT_TRUE(eventually([&] { return agent.terminal.bracketed_paste(); }));
    agent.status = AgentState::Idle;
    refresh_queue_targets(fx->app);
    return agent;
  }
  panes::QueuePane& queue() { return fx->app.queue; }
};

TEST_F(TypedDeliveryTest, AnItemIsPastedInOneTurnAndSubmittedInTheNext) {
  HostedAgent& agent = start(prompt_script);
  panes::add_item(queue(), "fix the \"tests\" & go");
  queue().armed = true;
  panes::tick_queue(queue());
  EXPECT_FALSE(deliver_typed(fx->app)) << "the countdown runs first";
  fx->clock.advance(3s);
  EXPECT_TRUE(deliver_typed(fx->app));
  EXPECT_EQ(queue().items[0].status.kind, Kind::Sent);
  EXPECT_TRUE(agent.enter_pending);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(read_file(out), "") << "no Enter yet";

  panes::add_item(queue(), "second");
  panes::tick_queue(queue());
  fx->clock.advance(3s);
  EXPECT_TRUE(deliver_typed(fx->app));
  EXPECT_FALSE(agent.enter_pending);
  EXPECT_EQ(queue().items[1].status.kind, Kind::Pending) << "no paste in the turn of the Enter";
  ASSERT_TRUE(eventually([&] { return !read_file(out).empty(); }));
  EXPECT_EQ(read_file(out), "\033[200~fix the \"tests\" & go\033[201~");
  EXPECT_EQ(queue().items[0].status.kind, Kind::Sent);
}

TEST_F(TypedDeliveryTest, TypingAtTheAgentTakesOverTheOwedEnter) {
  HostedAgent& agent = start(prompt_script);
  panes::add_item(queue(), "draft");
  queue().items[0].deadline = panes::Deadline::send_now();
  ASSERT_TRUE(deliver_typed(fx->app));
  note_agent_typing(fx->app, pty::KeyCode::Char);
  EXPECT_FALSE(agent.enter_pending);
  EXPECT_FALSE(deliver_typed(fx->app));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(read_file(out), "");
  EXPECT_EQ(queue().items[0].status.kind, Kind::Sent);
}

TEST_F(TypedDeliveryTest, AnEnterThatCannotBeWrittenFailsTheItem) {
  HostedAgent& agent = start("printf '\\033[?2004h'; sleep 1");
  panes::add_item(queue(), "never submitted");
  queue().items[0].deadline = panes::Deadline::send_now();
  ASSERT_TRUE(deliver_typed(fx->app));
  testing::wait_exit(agent.terminal);
  EXPECT_TRUE(deliver_typed(fx->app));
  EXPECT_EQ(queue().items[0].status.kind, Kind::Failed);
  EXPECT_EQ(queue().items[0].status.message, "pasted, but the Enter after it could not be written: the agent had ended");
}

TEST_F(TypedDeliveryTest, APasteTheConsoleRefusesFailsTheItemAndNoEnterFollows) {
  HostedAgent& agent = start("printf '\\033[?2004h'; sleep 30");
  // More than the console's input queue takes while the agent reads nothing.
  panes::add_item(queue(), std::string(pty::Session::kInputBound + 1, 'x'));
  queue().items[0].deadline = panes::Deadline::send_now();
  EXPECT_TRUE(deliver_typed(fx->app));
  EXPECT_EQ(queue().items[0].status.kind, Kind::Failed);
  EXPECT_FALSE(agent.enter_pending);
}

}  // namespace
}  // namespace nolva::app
