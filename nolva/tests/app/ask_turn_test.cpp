#include "app/ask_turn.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "../test_files.hpp"
#include "app/build.hpp"
#include "app_fixture.hpp"
#include "ask/mod.hpp"
#include "../skip.hpp"

namespace nolva::app {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;

// A fake second `claude`: logs how it was started and every line it reads,
// and answers each with the recorded stream of one turn. While a file
// one_answer lies beside it, it ends after its first answer (a file, not the
// environment: the App's threads read that while the test runs). While a
// file flood lies beside it, it answers with 300 pieces of 1000 bytes and
// then waits, noting its process id in flood_pid. While a file big_result
// lies beside it, it answers with one `result` line of 200,000 bytes.
constexpr std::string_view kFakeClaude = R"(#!/bin/sh
log="$(dirname "$0")/log"
printf 'start %s\n' "$*" >>"$log"
printf '%s\n' '{"type":"system","subtype":"init","session_id":"x","tools":["Read","Grep"]}'
while IFS= read -r line; do
  printf 'line %s\n' "$line" >>"$log"
  if [ -e "$(dirname "$0")/big_result" ]; then
    printf '{"type":"result","result":"%0200000d","duration_ms":1000}\n' 0
    continue
  fi
  if [ -e "$(dirname "$0")/flood" ]; then
    echo $$ >"$(dirname "$0")/flood_pid"
    piece=$(printf '%01000d' 0)
    yes '{"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"'"$piece"'"}}}' | head -n 300
    sleep 600
  fi
  printf '%s\n' '{"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"It is fine."}}}'
  printf '%s\n' '{"type":"result","result":"It is fine.","duration_ms":1000}'
  [ -e "$(dirname "$0")/one_answer" ] && exit 0
done
)";

fs::path write_fake_claude(const fs::path& dir) {
  fs::path script = dir / "claude";
  scratch::write_program(script, std::string(kFakeClaude));
  return script;
}

class AskTurnTest : public ::testing::Test {
 protected:
  scratch::ScratchDir dir;
  fs::path script = write_fake_claude(dir.path());
  // Made once the test is not skipped: a skipped test starts no agent.
  std::optional<AppFixture> fx;

  void SetUp() override {
    NOLVA_SKIP_ON_WINDOWS("/bin/sh scripts stand in for the agents");
    fx.emplace();
    give_agent(fx->app.workspaces.front());
  }
  void give_agent(Workspace& ws) {
    ws.ask.agent = ask::AskAgent{ask::AskKind::Claude, LaunchCommand{script, script, {}, {}}};
  }
  static void ask(Workspace& ws, std::string question) {
    ws.ask.input = std::move(question);
    ASSERT_EQ(panes::submit_question(ws.ask), panes::KeyOutcome::Handled);
  }
  // Runs the step until `done` holds (ten seconds at most).
  template <class Pred>
  void serve_until(Pred done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
      serve_ask_sessions(fx->app);
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(done());
  }
  static bool answered(const Workspace& ws) {
    const panes::AskQuestion* q = panes::newest_question(ws.ask);
    return q && q->finished;
  }
  std::vector<std::string> session_ids() const {
    std::vector<std::string> ids;
    std::string log = scratch::slurp(dir.path() / "log");
    std::regex id("--session-id ([0-9a-f-]{36})");
    for (std::sregex_iterator it(log.begin(), log.end(), id), end; it != end; ++it) ids.push_back((*it)[1]);
    return ids;
  }
};

TEST_F(AskTurnTest, AQuestionStartsTheSecondAgentInTheWorkspaceAndItsAnswerReachesTheView) {
  Workspace& ws = fx->app.workspaces.front();
  EXPECT_FALSE(serve_ask_sessions(fx->app));  // nothing pending
  ask(ws, "is it fine?");
  EXPECT_TRUE(serve_ask_sessions(fx->app));
  ASSERT_TRUE(ws.ask_session.has_value()) << (ws.ask.notices().empty() ? "" : ws.ask.notices().back().text);
  ws.ask.tick();
  // Applying what the reader sends marks the view, not the turn.
  for (int i = 0; i < 1000 && !answered(ws); ++i) {
    EXPECT_FALSE(serve_ask_sessions(fx->app));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(answered(ws));
  EXPECT_TRUE(ws.ask.tick());
  EXPECT_EQ(panes::newest_question(ws.ask)->answer, "It is fine.");
  EXPECT_EQ(ws.ask.tools, (std::vector<std::string>{"Read", "Grep"}));
  ASSERT_EQ(session_ids().size(), 1u);
  EXPECT_NE(std::ranges::find(fx->app.claimed_session_ids, session_ids()[0]), fx->app.claimed_session_ids.end());
  EXPECT_NE(scratch::slurp(dir.path() / "log").find(R"(line {"type":"user","message":{"role":"user","content":"is it fine?"}})"),
            std::string::npos);

  // A second question goes to the same child.
  ask(ws, "and now?");
  serve_until([&] { return answered(ws); });
  EXPECT_EQ(session_ids().size(), 1u);
}

TEST_F(AskTurnTest, EveryWorkspaceIsServedNotOnlyTheCurrentOne) {
  fx->app.workspaces.push_back(new_workspace(dir.path(), "other", false, "claude", Theme::Dark));
  Workspace& other = fx->app.workspaces.back();
  give_agent(other);
  fx->app.current_workspace = 0;
  ask(other, "from elsewhere");
  EXPECT_TRUE(serve_ask_sessions(fx->app));
  serve_until([&] { return answered(fx->app.workspaces.back()); });
  EXPECT_FALSE(fx->app.workspaces.front().ask_session.has_value());
}

TEST_F(AskTurnTest, AFreshConversationOrAnEndedReaderStartsANewChildWithANewId) {
  Workspace& ws = fx->app.workspaces.front();
  ask(ws, "one");
  serve_until([&] { return answered(ws); });
  // Ctrl+L and a new question before the same turn: dropped first, then a new one.
  ASSERT_EQ(ws.ask.handle_key(pty::KeyEvent::character('l', pty::KeyModifiers::Control)).value(),
            panes::KeyOutcome::Handled);
  ask(ws, "two");
  serve_until([&] { return answered(ws); });
  ASSERT_EQ(session_ids().size(), 2u);
  EXPECT_NE(session_ids()[0], session_ids()[1]);

  // A child that ends after its answer is not asked again.
  scratch::write_program(dir.path() / "one_answer", "");
  ws.ask.handle_key(pty::KeyEvent::character('l', pty::KeyModifiers::Control)).value();
  ask(ws, "three");
  serve_until([&] { return answered(ws) && ws.ask.reader_gone; });
  fs::remove(dir.path() / "one_answer");
  ask(ws, "four");
  serve_until([&] { return answered(ws); });
  ASSERT_EQ(session_ids().size(), 4u);
  EXPECT_NE(session_ids()[2], session_ids()[3]);
  EXPECT_EQ(panes::newest_question(ws.ask)->answer, "It is fine.");
}

// What a cleared conversation's readers sent and nobody took yet is thrown
// away with it: Ctrl+L over a streaming answer leaves a clean transcript,
// and the next question's answer holds its own words only.
TEST_F(AskTurnTest, AClearedConversationLeavesNothingOfItsOwnBehind) {
  Workspace& ws = fx->app.workspaces.front();
  auto flood_waiting = [&] {
    // The flooding child has sent its 300 pieces into the channel, unread.
    for (int i = 0; i < 1000 && !fs::exists(dir.path() / "flood_pid"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(dir.path() / "flood_pid"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fs::remove(dir.path() / "flood_pid");
  };
  auto clear = [&] {
    ASSERT_EQ(ws.ask.handle_key(pty::KeyEvent::character('l', pty::KeyModifiers::Control)).value(),
              panes::KeyOutcome::Handled);
  };
  struct Case {
    const char* name;
    bool ask_again;  // a new question in the same burst of keys as the clear
  } cases[] = {{"clear alone", false}, {"clear, then a question", true}};
  for (const Case& c : cases) {
    scratch::write_program(dir.path() / "flood", "");
    ask(ws, "flood me");
    serve_ask_sessions(fx->app);  // starts the child and asks
    ASSERT_TRUE(ws.ask_session.has_value()) << c.name;
    flood_waiting();
    fs::remove(dir.path() / "flood");
    clear();
    if (c.ask_again) ask(ws, "two");
    serve_ask_sessions(fx->app);
    EXPECT_TRUE(ws.ask.notices().empty()) << c.name << ": " << ws.ask.notices().front().text;
    if (!c.ask_again) {
      EXPECT_TRUE(ws.ask.turns.empty()) << c.name;
      continue;
    }
    serve_until([&] { return answered(ws); });
    EXPECT_EQ(panes::newest_question(ws.ask)->answer, "It is fine.") << c.name;
    EXPECT_TRUE(ws.ask.notices().empty()) << c.name;
    clear();
    serve_ask_sessions(fx->app);
  }
}

// An answer that passes the most one answer keeps ends its turn with the
// reason and ends the child; no turn applies more than one drain's budget,
// and the next question starts a fresh child.
TEST_F(AskTurnTest, AnAnswerPastItsMostEndsItsTurnAndItsChild) {
  Workspace& ws = fx->app.workspaces.front();
  ws.ask.answer_max_bytes = 128 << 10;  // the flood passes it as it would 8 MiB
  scratch::write_program(dir.path() / "flood", "");
  ask(ws, "flood me");
  std::size_t before = 0;
  serve_until([&] {
    const std::size_t now = panes::newest_question(ws.ask)->answer.size();
    EXPECT_LE(now - before, ask::kAskDrainPerTurn.events * 1000);
    before = now;
    return answered(ws);
  });
  const panes::AskQuestion& capped = *panes::newest_question(ws.ask);
  ASSERT_EQ(capped.error, std::string(kOvergrownClaude));
  EXPECT_EQ(capped.answer.size(), ws.ask.answer_max_bytes);
  EXPECT_FALSE(ws.ask_session.has_value());
  const std::string flood_pid = scratch::slurp(dir.path() / "flood_pid");
  const std::string pid = flood_pid.substr(0, flood_pid.find('\n'));
  for (int i = 0; i < 1000 && fs::exists("/proc/" + pid + "/cmdline"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists("/proc/" + pid + "/cmdline")) << "the flooding child " << pid << " still runs";

  fs::remove(dir.path() / "flood");
  ask(ws, "and now?");
  serve_until([&] { return answered(ws); });
  EXPECT_TRUE(panes::newest_question(ws.ask)->answer == "It is fine.");
  ASSERT_EQ(session_ids().size(), 2u);
  EXPECT_NE(session_ids()[0], session_ids()[1]);
}

// A `result` line past the most an answer keeps is cut as streamed text
// is, and told the same way: its turn says the agent was ended, and it was.
TEST_F(AskTurnTest, AResultPastItsMostIsCautionedAsStreamedTextIs) {
  Workspace& ws = fx->app.workspaces.front();
  ws.ask.answer_max_bytes = 128 << 10;
  scratch::write_program(dir.path() / "big_result", "");
  ask(ws, "one long result");
  serve_until([&] { return answered(ws); });
  const panes::AskQuestion& capped = *panes::newest_question(ws.ask);
  EXPECT_EQ(capped.error, std::string(kOvergrownClaude));
  EXPECT_EQ(capped.answer.size(), ws.ask.answer_max_bytes);
  EXPECT_FALSE(ws.ask_session.has_value());

  fs::remove(dir.path() / "big_result");
  ask(ws, "and now?");
  serve_until([&] { return answered(ws); });
  EXPECT_EQ(panes::newest_question(ws.ask)->error, std::nullopt);
  EXPECT_EQ(session_ids().size(), 2u);
}

TEST_F(AskTurnTest, AQuestionThatCannotBeAskedIsToldAndItsTurnEnds) {
  struct Case {
    const char* name;
    panes::AskAgentSlot agent;
    std::string notice_start;
  } cases[] = {
      {"nothing to ask", std::string("nolva is hosting `sh`"), std::string(kNothingToAsk)},
      {"the agent cannot start",
       ask::AskAgent{ask::AskKind::Claude, LaunchCommand{"/nonexistent/claude", "/nonexistent/claude", {}, {}}},
       "nolva could not start `/nonexistent/claude` to ask it a question: "},
  };
  for (Case& c : cases) {
    Workspace& ws = fx->app.workspaces.front();
    ws.ask = panes::AskPane(dir.path(), "claude");
    ws.ask.agent = c.agent;
    ws.ask.pending_question = "q";
    ws.ask.turns.push_back(panes::AskQuestion{.question = "q"});
    EXPECT_TRUE(serve_ask_sessions(fx->app)) << c.name;
    EXPECT_FALSE(ws.ask_session.has_value()) << c.name;
    ASSERT_EQ(ws.ask.notices().size(), 1u) << c.name;
    EXPECT_TRUE(ws.ask.notices()[0].text.starts_with(c.notice_start)) << ws.ask.notices()[0].text;
    // The next question is taken rather than held in the composer.
    EXPECT_FALSE(panes::question_running(ws.ask)) << c.name;
    EXPECT_EQ(ws.ask.pending_question, std::nullopt) << c.name;
  }
}

}  // namespace
}  // namespace nolva::app
