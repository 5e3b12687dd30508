// Typed delivery in the service turn: a queued item pasted into an idle
// agent in one turn and its Enter sent in the next, with real pseudo
// consoles; a paste or an Enter that cannot be written fails the item.
#include "app/queue_delivery.hpp"

#include <gmock/gmock.h>

#include "../test_files.hpp"
#include "app/agents.hpp"
#include "app/service_turn.hpp"
#include "app_fixture.hpp"
#include "../skip.hpp"

namespace nolva::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using Kind = panes::ItemStatus::Kind;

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

  void SetUp() override { NOLVA_SKIP_ON_WINDOWS("/bin/sh scripts stand in for the agents"); }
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
  EXPECT_EQ(scratch::slurp(out), "") << "no Enter yet";

  panes::add_item(queue(), "second");
  panes::tick_queue(queue());
  fx->clock.advance(3s);
  EXPECT_TRUE(deliver_typed(fx->app));
  EXPECT_FALSE(agent.enter_pending);
  EXPECT_EQ(queue().items[1].status.kind, Kind::Pending) << "no paste in the turn of the Enter";
  ASSERT_TRUE(eventually([&] { return !scratch::slurp(out).empty(); }));
  EXPECT_EQ(scratch::slurp(out), "\033[200~fix the \"tests\" & go\033[201~");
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
  EXPECT_EQ(scratch::slurp(out), "");
  EXPECT_EQ(queue().items[0].status.kind, Kind::Sent);
}

TEST_F(TypedDeliveryTest, AnEnterThatCannotBeWrittenFailsTheItem) {
  // Ends on the first byte of the paste, before its Enter.
  HostedAgent& agent = start("stty -icanon min 1; printf '\\033[?2004h'; head -c 1 > /dev/null");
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

namespace nolva::app {
namespace {

// Background dispatch from the App's side, against a fake `claude` on a
// temporary PATH: one worker at a time, outcomes on their items, and a
// worker that does not answer given up on with its child ended.
struct DispatchWorkerTest : ::testing::Test {
  scratch::ScratchDir dir;
  std::optional<scratch::EnvOverride> path;
  sync::FakeClock clock;
  panes::QueuePane queue = panes::new_queue_pane(dir.path(), "claude", clock);
  DispatchWorker worker{[](std::function<void()> body) { std::thread(std::move(body)).detach(); }};
  std::pair<sync::Sender<Dispatched>, sync::Receiver<Dispatched>> channel = sync::unbounded<Dispatched>();

  void SetUp() override { NOLVA_SKIP_ON_WINDOWS("a #!/bin/sh script stands in for claude"); }
  void fake_claude(const std::string& body) {
    dir.write("bin/claude", "#!/bin/sh\n" + body + "\n", true);
    path.emplace("PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin");
  }
  void add_background(std::string text) {
    panes::add_item(queue, std::move(text));
    queue.items.back().mode = panes::DeliveryMode::Background;
  }
  bool start() {
    auto tx = channel.first;
    return worker.start(queue, dir.path(), "claude", [tx](Dispatched d) mutable { (void)tx.send(std::move(d)); },
                        clock.now());
  }
  Dispatched answer() {
    auto got = channel.second.recv_timeout(std::chrono::seconds(10));
    EXPECT_TRUE(got.has_value());
    return got ? std::move(*got) : Dispatched{};
  }
};

TEST_F(DispatchWorkerTest, ItemsGoOneAtATimeInQueueOrder) {
  fake_claude("echo 'session 1a2b3c4d'");
  add_background("first");
  add_background("second");
  EXPECT_TRUE(start());
  EXPECT_EQ(queue.items[0].status, panes::ItemStatus::started());
  EXPECT_FALSE(start()) << "one dispatch at a time";
  EXPECT_EQ(queue.items[1].status.kind, Kind::Pending);
  bool succeeded = false;
  EXPECT_TRUE(worker.take(queue, answer(), succeeded));
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(queue.items[0].status.session_id, "1a2b3c4d");
  EXPECT_TRUE(start());
  EXPECT_EQ(queue.items[1].status, panes::ItemStatus::started());
  EXPECT_TRUE(worker.take(queue, answer(), succeeded));
  EXPECT_FALSE(start()) << "nothing left";
}

TEST_F(DispatchWorkerTest, AWorkerThatDoesNotAnswerIsGivenUpAndItsClaudeEnded) {
  auto pid_file = dir.path() / "pid";
  fake_claude("echo $$ > '" + pid_file.string() + "'; exec sleep 300");
  add_background("slow");
  add_background("next");
  ASSERT_TRUE(start());
  ASSERT_TRUE(eventually([&] { return scratch::slurp(pid_file).size() > 1; }));
  clock.advance(kDispatchAnswerBound - 1s);
  EXPECT_EQ(worker.abandon_if_stuck(queue, clock.now()), std::nullopt);
  clock.advance(1s);
  auto notice = worker.abandon_if_stuck(queue, clock.now());
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->starts_with("nolva gave up on a background dispatch after 60 seconds")) << *notice;
  EXPECT_FALSE(worker.running());
  EXPECT_EQ(queue.items[0].status.kind, Kind::Failed);
  EXPECT_TRUE(queue.items[0].status.message.starts_with("`claude -p --bg` gave no answer within 60 seconds"));

  // The given-up worker still answers once its child is ended; that answer
  // is dropped, and the next item may go.
  bool succeeded = false;
  EXPECT_FALSE(worker.take(queue, answer(), succeeded));
  std::string pid = scratch::slurp(pid_file);
  pid.pop_back();
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + pid); }));
  fake_claude("echo 0f1e2d3c-aaaa-bbbb-cccc-0123456789ab");
  EXPECT_TRUE(start());
  EXPECT_TRUE(worker.take(queue, answer(), succeeded));
  EXPECT_EQ(queue.items[1].status.session_id, "0f1e2d3c-aaaa-bbbb-cccc-0123456789ab");
  EXPECT_EQ(queue.items[0].status.kind, Kind::Failed);
}


// The same through the service turn, as the App runs it: step 11 starts the
// worker, step 12 lands its answer from the background channel.
struct DispatchTurnTest : ::testing::Test {
  scratch::ScratchDir dir;
  // Set before the App's threads start: they read PATH when they run git.
  scratch::EnvOverride path{"PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin"};
  // Made once the test is not skipped: a skipped test starts no agent.
  std::optional<AppFixture> fx;

  void SetUp() override {
    NOLVA_SKIP_ON_WINDOWS("/bin/sh scripts stand in for the agents");
    fx.emplace();
    fx->app.host = "claude";
  }
  void fake_claude(const std::string& body) { dir.write("bin/claude", "#!/bin/sh\n" + body + "\n", true); }
  void add_background(std::string text) {
    panes::add_item(fx->app.queue, std::move(text));
    fx->app.queue.items.back().mode = panes::DeliveryMode::Background;
  }
  panes::QueueItem& item(std::size_t i) { return fx->app.queue.items[i]; }
  // Turns until the dispatch in flight has answered.
  bool turn_until_answered() {
    return eventually([&] {
      (void)service_turn(fx->app);
      return !fx->app.dispatch_worker.running();
    });
  }
};

TEST_F(DispatchTurnTest, ABackgroundItemGoesFromPendingToStartedWithItsSession) {
  fake_claude("echo 'session 1a2b3c4d'");
  add_background("first");
  add_background("second");
  EXPECT_TRUE(service_turn(fx->app));
  EXPECT_EQ(item(0).status, panes::ItemStatus::started());
  EXPECT_EQ(item(1).status.kind, Kind::Pending) << "one dispatch at a time";
  EXPECT_FALSE(fx->app.dispatch_succeeded);
  ASSERT_TRUE(turn_until_answered());
  EXPECT_EQ(item(0).status.kind, Kind::Started);
  EXPECT_EQ(item(0).status.session_id, "1a2b3c4d");
  EXPECT_TRUE(fx->app.dispatch_succeeded) << "the session listing is now wanted";
  // The answer's turn started the second item, or the next one does.
  (void)service_turn(fx->app);
  EXPECT_EQ(item(1).status.kind, Kind::Started);
}

TEST_F(DispatchTurnTest, AFailingClaudeLeavesTheItemFailedWithItsStatusAndOutput) {
  fake_claude("echo 'not logged in' >&2; exit 3");
  add_background("task");
  EXPECT_TRUE(service_turn(fx->app));
  ASSERT_TRUE(turn_until_answered());
  EXPECT_EQ(item(0).status.kind, Kind::Failed);
  EXPECT_THAT(item(0).status.message, ::testing::HasSubstr("exited with status 3 without starting a background agent"));
  EXPECT_THAT(item(0).status.message, ::testing::HasSubstr("not logged in"));
  EXPECT_FALSE(fx->app.dispatch_succeeded);
}

TEST_F(DispatchTurnTest, AClaudeSilentPastTheBoundIsGivenUpWithTheAppsNotice) {
  fake_claude("exec sleep 300");
  add_background("slow");
  EXPECT_TRUE(service_turn(fx->app));
  fx->clock.advance(kDispatchAnswerBound - 1s);
  (void)service_turn(fx->app);
  EXPECT_FALSE(fx->app.notice);
  fx->clock.advance(1s);
  EXPECT_TRUE(service_turn(fx->app));
  ASSERT_TRUE(fx->app.notice);
  EXPECT_TRUE(fx->app.notice->starts_with("nolva gave up on a background dispatch")) << *fx->app.notice;
  EXPECT_EQ(item(0).status.kind, Kind::Failed);
  EXPECT_FALSE(fx->app.dispatch_worker.running());
}

}  // namespace
}  // namespace nolva::app
