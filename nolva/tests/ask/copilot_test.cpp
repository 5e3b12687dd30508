/*
 * Tests the Copilot side of ask sessions: turning terminal output lines into answer text, building
 * the argument lists that name a session on its first run and resume it later, and running a
 * session against fake `copilot` scripts written by `fake_program`. Each session test starts a
 * session, asks questions, drains events until a condition holds, then checks the arguments,
 * working directory and pids the script noted. After the session is dropped at the end of its
 * scope, `expect_everything_ended` checks that every noted process and every reader thread has
 * stopped.
 */
#include "ask/copilot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ask/mod.hpp"
#include "ask_children.hpp"
#include "ask_events.hpp"
#include "../skip.hpp"

namespace nolva::ask {
namespace {

using namespace testing;
using scratch::ScratchDir;

// In each case `want` is the line's cleaned text plus a line feed. A line whose escape sequences
// leave nothing yields no event, while an empty line or one of bare controls still yields a blank
// line.
TEST(CleanCopilotLine, EscapeSequencesAndControlsGo) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<AskEvent> want;
  };
  const Case cases[] = {
      {"a coloured word", "\x1B[1;32mword\x1B[0m", text("word\n")},
      {"a control sequence without its final character drops the rest", "keep\x1B[12;", text("keep\n")},
      {"an OSC ended by BEL leaves nothing", "\x1B]0;title\x07", std::nullopt},
      {"an OSC ended by ESC \\ leaves nothing", "\x1B]8;;http://x\x1B\\", std::nullopt},
      {"inside an OSC an ESC and another character do not end it", "\x1B]0;a\x1Bxb\x07" "after", text("after\n")},
      {"an unended OSC drops the rest", "before\x1B]0;title", text("before\n")},
      {"ESC ( B loses only the ESC", "\x1B(Bok", text("(Bok\n")},
      {"a lone ESC at the end goes", "end\x1B", text("end\n")},
      {"a tab stays, a carriage return and other controls go", "a\tb\rc\x01\x7F", text("a\tbc\n")},
      {"C1 controls go", "x\u0085y\u009Bz", text("xyz\n")},
      {"an empty line is a blank line of the answer", "", text("\n")},
      {"a line of controls alone without ESC still leaves its line feed", "\r", text("\n")},
      {"non-ASCII text stays", "naïve — ok", text("naïve — ok\n")},
  };
  // `name` is streamed so a failure names its case.
  for (const auto& c : cases) EXPECT_EQ(clean_copilot_line(c.line), c.want) << c.name;
}

TEST(CopilotArguments, TheFirstRunNamesTheSessionLaterRunsResumeIt) {
  // These are the thirteen arguments both run forms share. They end in `-p`, so the question
  // always follows as the last argument.
  const std::vector<std::string> denied{"-s",          "--no-ask-user", "--deny-tool", "shell",      "--deny-tool",
                                        "write",       "--deny-tool",   "edit",        "--deny-tool", "web_fetch",
                                        "--deny-tool", "web_search",    "-p"};
  auto first = copilot_arguments("ID", 0, "why?");
  std::vector<std::string> want{"--name", "nolva-ask-ID"};
  want.insert(want.end(), denied.begin(), denied.end());
  want.push_back("why?");
  EXPECT_EQ(first, want);
  // The count is the two naming arguments, the thirteen shared ones and the question: 2 + 13 + 1 =
  // 16.
  EXPECT_EQ(first.size(), 16u);

  auto later = copilot_arguments("ID", 3, "and?");
  // Any run after the first (here count 3) swaps the `--name` pair for one `--resume=` argument,
  // giving 15 arguments.
  want = {"--resume=nolva-ask-ID"};
  want.insert(want.end(), denied.begin(), denied.end());
  want.push_back("and?");
  EXPECT_EQ(later, want);
}

// A fake `copilot` that prints terminal output and says something on
// standard error, and exits with the code in the file "code" (0 without).
std::filesystem::path fake_copilot(const ScratchDir& dir) {
  // The first printf is one line carrying bold codes, an OSC title ended by BEL and a carriage
  // return, which cleans to "Hello world". The second printf gives an empty line, then a line of
  // CSI sequences alone that leaves nothing. The standard-error line becomes a trimmed notice.
  return fake_program(dir, "copilot",
                      "printf '\\033[1mHello\\033[0m \\033]0;title\\007world\\r\\n'\n"
                      "printf '\\n\\033[2K\\033[1G\\n'\n"
                      "printf '\\tdone\\n'\n"
                      "echo ' thinking hard ' >&2\n"
                      "code=$(cat \"$note/code\" 2>/dev/null || echo 0)\n"
                      "exit $code\n");
}

AskAgent copilot_agent(const std::filesystem::path& file) {
  // The program and the file are the same path, so `ask_command` starts it directly rather than
  // asking a planner to rebuild the line.
  return AskAgent{AskKind::Copilot, LaunchCommand{file, file, {}, {}}};
}

// There is only one blank line here because the CSI-only line of the second printf yields no
// event.
const std::vector<AskEvent> kAnswer = {event::Text{"Hello world\n"}, event::Text{"\n"}, event::Text{"\tdone\n"},
                                       event::Finish{}};

TEST(CopilotAskSession, OneRunPerQuestionResumedByItsName) {
  NOLVA_SKIP_ON_WINDOWS("a #!/bin/sh script stands in for copilot");
  ScratchDir dir;
  auto copilot = fake_copilot(dir);
  auto work = dir.path() / "work";
  std::filesystem::create_directories(work);
  const std::string id = new_ask_session_id();
  {
    auto started = start_ask_session(copilot_agent(copilot), work, id);
    ASSERT_TRUE(started);
    std::optional<AskSession> session(std::move(*started));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pids"));  // nothing runs before a question

    // The first run exits 1 so that its exit notice can be checked.
    dir.write("code", "1");
    ASSERT_TRUE(ask_question(*session, "what is\nthis?"));
    // One at a time: refused, and not kept.
    auto busy = ask_question(*session, "too soon");
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().describe(),
              "a question is still being answered, and `copilot` answers one at a time. Wait for this turn to finish.");

    const std::string exit_notice =
        "`copilot` exited 1 after that question. An answer above it, if there is one, is still whatever it said "
        "before it stopped.";
    // The exit notice can come after `Finish`, so the drain waits for that notice rather than for
    // the end of the turn.
    auto first = drain_until(*session, [&](auto& got) {
      auto n = notices(got);
      return std::find(n.begin(), n.end(), exit_notice) != n.end();
    });
    EXPECT_EQ(without_notices(first), kAnswer);
    EXPECT_EQ(notices(first),
              (std::vector<std::string>{"`copilot` said on standard error: thinking hard", exit_notice}));

    dir.write("code", "0");
    ASSERT_TRUE(ask_question(*session, "and then?"));
    // Exit 0 adds no notice, so the standard-error notice is what marks this run's output as
    // drained.
    auto second = drain_until(*session, [](auto& got) { return has<event::Finish>(got) && !notices(got).empty(); });
    EXPECT_EQ(without_notices(second), kAnswer);
    // An exit of 0 adds nothing once it is found.
    EXPECT_TRUE(eventually([&] {
      auto more = drain_ask_events(*session);
      EXPECT_TRUE(more.empty());
      // Each poll must drain nothing while waiting for the session to clear its child once the run
      // is reaped.
      return !std::get<CopilotSession>(*session).child;
    }));

    auto runs = std::vector{lines_of(read_file(dir.path() / "copilot.args.0")),
                            lines_of(read_file(dir.path() / "copilot.args.1"))};
    // The script writes one argument per line. The question's line feed turns 16 arguments into 17
    // lines, so the question sits at indexes 15 and 16.
    ASSERT_EQ(runs[0].size(), 17u);  // the question's line feed splits it here
    EXPECT_EQ(std::vector(runs[0].begin(), runs[0].begin() + 2),
              (std::vector<std::string>{"--name", "nolva-ask-" + id}));
    EXPECT_EQ(runs[0][15] + "\n" + runs[0][16], "what is\nthis?");
    // The second run has count 1, which gives the resume form.
    EXPECT_EQ(runs[1], copilot_arguments(id, 1, "and then?"));
    EXPECT_EQ(read_file(dir.path() / "cwd"), std::filesystem::canonical(work).string() + "\n");
    // There is one pid per question, because each question is its own run.
    EXPECT_EQ(lines_of(read_file(dir.path() / "pids")).size(), 2u);
  }
  expect_everything_ended(dir);
}

// The file at `bin/copilot` does not exist yet, so starting the session succeeds but the first
// question fails to spawn it.
TEST(CopilotAskSession, AFailedStartLeavesTheSessionAsItWas) {
  ScratchDir dir;
  const auto file = dir.path() / "bin" / "copilot";
  auto started = start_ask_session(copilot_agent(file), dir.path(), "ID");
  ASSERT_TRUE(started);
  auto failed = ask_question(*started, "first");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "nolva could not start `" + file.string() + "` to ask it a question");
  auto& session = std::get<CopilotSession>(*started);
  // The failed question is not counted and leaves no turn open, so the next question still takes
  // the `--name` form, as the last line checks.
  EXPECT_EQ(session.questions_asked, 0u);
  EXPECT_FALSE(session.answering);

  // Once it can start, the next question still names the session.
  NOLVA_SKIP_ON_WINDOWS("the copilot that then starts is a #!/bin/sh script");
  // This writes the script at the same `bin/copilot` path the agent already names.
  fake_copilot(dir);
  ASSERT_TRUE(ask_question(*started, "again"));
  drain_until(*started, [](auto& got) { return has<event::Finish>(got); });
  EXPECT_EQ(lines_of(read_file(dir.path() / "copilot.args.0"))[0], "--name");
}

TEST(CopilotAskSession, DroppingItWhileAnsweringKillsTheRun) {
  NOLVA_SKIP_ON_WINDOWS("a #!/bin/bash script stands in for the second agent");
  ScratchDir dir;
  // The run prints a partial answer, starts a noted background job, then stays alive through exec.
  // Dropping the session has to end both.
  auto copilot = fake_program(dir, "copilot", "echo partial\nsleep 6099 &\necho $! >> \"$note/pids\"\nexec sleep 30\n");
  {
    auto started = start_ask_session(copilot_agent(copilot), dir.path(), "ID");
    ASSERT_TRUE(started);
    std::optional<AskSession> session(std::move(*started));
    ASSERT_TRUE(ask_question(*session, "q"));
    auto got = drain_until(*session, [](auto& got) { return !got.empty(); });
    EXPECT_EQ(got, std::vector<AskEvent>{event::Text{"partial\n"}});
    // The drop waits until both the script's pid and its job's pid have been noted.
    ASSERT_TRUE(eventually([&] { return lines_of(read_file(dir.path() / "pids")).size() == 2; }));
  }
  expect_everything_ended(dir);
}

TEST(CopilotAskSession, ARunGoneWhileItsJobHoldsItsOutputFinishesItsTurnAfterTheGrace) {
  NOLVA_SKIP_ON_WINDOWS("a #!/bin/bash script stands in for the second agent");
  ScratchDir dir;
  // The first run leaves a job holding its output and exits 1; later runs
  // answer.
  auto copilot = fake_program(dir, "copilot",
                              "if [ \"$run\" = 0 ]; then\n"
                              "  echo partial\n  sleep 6096 &\n  echo $! >> \"$note/pids\"\n  exit 1\n"
                              "fi\necho second\n");
  // The session measures its grace with this clock, so the test moves time itself instead of
  // waiting.
  sync::FakeClock clock;
  {
    auto started = start_ask_session(copilot_agent(copilot), dir.path(), "ID");
    ASSERT_TRUE(started);
    std::optional<AskSession> session(std::move(*started));
    auto& copilot_session = std::get<CopilotSession>(*session);
    // The clock is swapped in before the question so that the recorded exit time comes from it.
    copilot_session.clock = &clock;
    ASSERT_TRUE(ask_question(*session, "q"));
    std::vector<AskEvent> got;
    ASSERT_TRUE(eventually([&] {
      for (auto& e : drain_ask_events(*session)) got.push_back(std::move(e));
      return copilot_session.exited_at.has_value() && !got.empty();
    }));
    const std::string job = lines_of(read_file(dir.path() / "pids")).at(1);
    EXPECT_EQ(got, std::vector<AskEvent>{event::Text{"partial\n"}});
    EXPECT_TRUE(running(job));
    // While the turn is open, another question is refused.
    EXPECT_FALSE(ask_question(*session, "too soon"));

    // Advancing by the whole grace ends the turn: `Finish`, then the exit notice, and the job
    // still holding the output is killed.
    clock.advance(kAskExitedOutputGrace);
    got = drain_ask_events(*session);
    EXPECT_EQ(got, (std::vector<AskEvent>{
                       event::Finish{},
                       event::Notice{"`copilot` exited 1 after that question. An answer above it, if there is one, is "
                                     "still whatever it said before it stopped."}}));
    EXPECT_FALSE(running(job));
    EXPECT_TRUE(eventually([] { return running_ask_readers() == 0; }));

    // The next question is the next run, resumed by its name.
    ASSERT_TRUE(ask_question(*session, "next"));
    auto next = drain_until(*session, [](auto& got) { return has<event::Finish>(got); });
    EXPECT_EQ(next, (std::vector<AskEvent>{event::Text{"second\n"}, event::Finish{}}));
    // The failed first run still counted as a question, so this run resumes by name.
    EXPECT_EQ(lines_of(read_file(dir.path() / "copilot.args.1"))[0], "--resume=nolva-ask-ID");
  }
  expect_everything_ended(dir);
}

}  // namespace
}  // namespace nolva::ask
