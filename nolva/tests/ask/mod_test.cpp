#include "ask/mod.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>
#include <string>
#include <vector>

#include "ask_children.hpp"
#include "text.hpp"
#include "../skip.hpp"

namespace nolva::ask {
namespace {

using namespace testing;
using scratch::ScratchDir;

AskAgent agent(AskKind kind, const std::filesystem::path& file) { return AskAgent{kind, LaunchCommand{file, file, {}, {}}}; }

// The session as a workspace holds it, so that the test can drop it.
std::optional<AskSession> held(std::expected<AskSession, AskError> started) {
  if (!started) {
    ADD_FAILURE() << started.error().describe();
    return std::nullopt;
  }
  return std::move(*started);
}

std::string fixture_cat(const std::string& name) { return "cat '" + kFixtures + name + "'\n"; }

const AskEvent kTurnEvents[] = {
    event::Init{"s-1", "claude-x", {"Read", "Grep", "Glob"}},
    event::Thinking{},
    event::Tools{{ToolUse{"Read", "/w/src/main.cpp"}}},
    event::Text{"Run:\n\n```sh\nmake test\n```"},
    event::Text{"\nDone."},
    event::RateLimit{"Claude is close to a usage limit on the `five_hour` limit."},
    event::Finish{0.0125, 4200, "Run:\n\n```sh\nmake test\n```\nDone.", std::nullopt},
};

// ----- identifiers and arguments ------------------------------------------

TEST(AskSessionId, LayoutOfTheSixteenBytes) {
  EXPECT_EQ(format_ask_session_id(0x01020304, 0x0506070809101112, 0x13141516), "01020304-0506-4708-8910-111213141516");
  // Only the version nibble and the variant bits are forced.
  EXPECT_EQ(format_ask_session_id(0xFFFFFFFF, ~std::uint64_t(0), 0xFFFFFFFF), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(format_ask_session_id(0, 0, 0), "00000000-0000-4000-8000-000000000000");
}

TEST(AskSessionId, FreshIdentifiersCountUp) {
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::string a = new_ask_session_id(), b = new_ask_session_id();
  EXPECT_TRUE(std::regex_match(a, shape)) << a;
  EXPECT_TRUE(std::regex_match(b, shape)) << b;
  EXPECT_EQ(std::stoul(b.substr(28), nullptr, 16), std::stoul(a.substr(28), nullptr, 16) + 1);
  EXPECT_EQ(a.substr(0, 8), b.substr(0, 8));  // the same process
}

TEST(AskArguments, ClaudeGetsTheEighteenWithTheIdentifierSixteenth) {
  auto args = claude_arguments("ID");
  ASSERT_EQ(args.size(), 18u);
  EXPECT_EQ(args[15], "ID");
  EXPECT_EQ(args[8], "Read,Grep,Glob");
  EXPECT_EQ(args[17], "Write,Edit,NotebookEdit,Bash");
}

// ----- the command of a child ---------------------------------------------

// A planner that plans every file as a script run by an interpreter, as
// Windows does for a .cmd file.
struct ScriptPlanner {
  std::vector<std::string> looked_up;
  std::string find_error, plan_error;
  ProgramPlanner planner() {
    return ProgramPlanner{
        [this](std::string_view name) -> std::expected<std::filesystem::path, std::string> {
          looked_up.emplace_back(name);
          if (!find_error.empty()) return std::unexpected(find_error);
          return std::filesystem::path(name);
        },
        [this](const std::filesystem::path& file,
               const std::vector<std::string>& args) -> std::expected<LaunchCommand, std::string> {
          if (!plan_error.empty()) return std::unexpected(plan_error);
          std::vector<std::string> all{"/c", file.string()};
          all.insert(all.end(), args.begin(), args.end());
          return LaunchCommand{"/sys/cmd.exe", file, all, {{"PLANNED", "1"}}};
        }};
  }
};

TEST(AskCommand, AProgramStartsDirectlyAndAScriptIsPlannedAgain) {
  ScriptPlanner plans;
  auto direct = ask_command(LaunchCommand{"/bin/claude", "/bin/claude", {}, {}}, {"-p"}, plans.planner());
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->program, "/bin/claude");
  EXPECT_EQ(direct->args, std::vector<std::string>{"-p"});
  EXPECT_TRUE(direct->env.empty());
  EXPECT_TRUE(plans.looked_up.empty());

  auto script = ask_command(LaunchCommand{"/sys/cmd.exe", "/npm/claude.cmd", {"/c", "old"}, {}}, {"-p"}, plans.planner());
  ASSERT_TRUE(script);
  EXPECT_EQ(plans.looked_up, std::vector<std::string>{"/npm/claude.cmd"});
  EXPECT_EQ(script->program, "/sys/cmd.exe");
  EXPECT_EQ(script->args, (std::vector<std::string>{"/c", "/npm/claude.cmd", "-p"}));
  EXPECT_EQ(script->env, (std::vector<std::pair<std::string, std::string>>{{"PLANNED", "1"}}));
}

TEST(AskCommand, AScriptLineThatCannotBeBuiltStartsNothing) {
  const LaunchCommand script{"/sys/cmd.exe", "/npm/claude.cmd", {}, {}};
  ScriptPlanner gone;
  gone.find_error = "`/npm/claude.cmd` was not found";
  auto claude = start_ask_session(AskAgent{AskKind::Claude, script}, "/", "ID", gone.planner());
  ASSERT_FALSE(claude);
  EXPECT_EQ(claude.error().describe(),
            "nolva could not build a command line for `/npm/claude.cmd`, which is a script and has to be run by "
            "cmd.exe: `/npm/claude.cmd` was not found Nothing on that command line is yours — it is ten fixed flags "
            "and an identifier nolva generated — so this is a fault in nolva rather than in the question you asked.");

  ScriptPlanner refused;
  refused.plan_error = "a line feed cannot stand on a cmd.exe line";
  auto copilot = start_ask_session(AskAgent{AskKind::Copilot, script}, "/", "ID", refused.planner());
  ASSERT_TRUE(copilot);
  auto asked = ask_question(*copilot, "two\nlines");
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error().describe(),
            "nolva could not build a command line for `/npm/claude.cmd`, which is a script and has to be run by "
            "cmd.exe: a line feed cannot stand on a cmd.exe line\n\nYour question is on that command line, because "
            "Copilot CLI publishes no way to read one from anywhere else. A newline is what usually does this: ask "
            "it as one line, or install `copilot` as a program rather than through npm.");
  EXPECT_EQ(std::get<CopilotSession>(*copilot).questions_asked, 0u);
}

// ----- a Claude child ------------------------------------------------------

// Replays the recorded turn for every question it reads.
std::string replaying_claude() {
  return "echo '  warming up  ' >&2\n"
         "while IFS= read -r line; do\n"
         "  printf '%s\\n' \"$line\" >> \"$note/stdin\"\n  " +
         fixture_cat("claude_turn.jsonl") + "done\n";
}

TEST(ClaudeAskSession, AnswersStreamFromOneLongLivedChild) {
  NOLVA_SKIP_ON_WINDOWS("a #!/bin/bash script stands in for the second agent");
  ScratchDir dir;
  auto claude = fake_program(dir, "claude", replaying_claude());
  auto work = dir.path() / "work";
  std::filesystem::create_directories(work);
  const std::string id = new_ask_session_id();
  {
    auto session = start_ask_session(agent(AskKind::Claude, claude), work, id);
    ASSERT_TRUE(session) << session.error().describe();
    const std::string question = "what is \"this\"?\nand\\that";
    ASSERT_TRUE(ask_question(*session, question));
    auto first = drain_until(*session, [](auto& got) { return has<event::Finish>(got) && !notices(got).empty(); });
    EXPECT_EQ(without_notices(first), std::vector<AskEvent>(std::begin(kTurnEvents), std::end(kTurnEvents)));
    EXPECT_EQ(notices(first), std::vector<std::string>{"`claude` said on standard error: warming up"});

    // The second question is one more line to the same child.
    ASSERT_TRUE(ask_question(*session, "again"));
    auto second = drain_until(*session, [](auto& got) { return has<event::Finish>(got); });
    EXPECT_EQ(without_notices(second), std::vector<AskEvent>(std::begin(kTurnEvents), std::end(kTurnEvents)));
    EXPECT_TRUE(ask_session_usable(*session));

    EXPECT_EQ(read_file(dir.path() / "stdin"), user_line(question) + "\n" + user_line("again") + "\n");
    EXPECT_EQ(lines_of(read_file(dir.path() / "claude.args.0")), claude_arguments(id));
    EXPECT_EQ(read_file(dir.path() / "cwd"), std::filesystem::canonical(work).string() + "\n");
    EXPECT_EQ(lines_of(read_file(dir.path() / "pids")).size(), 1u);
  }
  expect_everything_ended(dir);
}

TEST(ClaudeAskSession, AChildThatDiesMidAnswerEndsTheTurnAndTheSession) {
  NOLVA_SKIP_ON_WINDOWS("a #!/bin/bash script stands in for the second agent");
  ScratchDir dir;
  // Eight lines of the turn (up to the first text), half of the ninth, then
  // a crash.
  auto claude = fake_program(dir, "claude",
                             "read -r line\nhead -n 8 '" + kFixtures +
                                 "claude_turn.jsonl'\nprintf '{\"type\":\"stream_event\",\"ev'\nkill -9 $$\n");
  auto session = held(start_ask_session(agent(AskKind::Claude, claude), dir.path(), new_ask_session_id()));
  ASSERT_TRUE(session);
  ASSERT_TRUE(ask_question(*session, "q"));
  auto got = drain_until(*session, [](auto& got) { return has<event::End>(got); });
  std::vector<AskEvent> want(std::begin(kTurnEvents), std::begin(kTurnEvents) + 4);
  want.push_back(event::Finish{.error = "`claude` stopped before it finished this answer. Asking again starts a fresh "
                                        "session, which will not remember this conversation."});
  want.push_back(event::End{});
  EXPECT_EQ(without_notices(got), want);
  ASSERT_EQ(notices(got).size(), 1u);
  EXPECT_TRUE(notices(got)[0].starts_with("`claude` printed a line nolva could not read as JSON (")) << notices(got)[0];
  EXPECT_TRUE(notices(got)[0].ends_with(R"(): {"type":"stream_event","ev)")) << notices(got)[0];
  EXPECT_TRUE(std::holds_alternative<event::Notice>(got[4]));  // read before the end was known
  EXPECT_FALSE(ask_session_usable(*session));
  session.reset();
  expect_everything_ended(dir);
}

// A session over a channel the test fills itself: what waits there is
// known exactly when each drain runs.
struct QueuedSession {
  AskSession session{ClaudeSession{}};
  sync::Sender<AskEvent> tx;
  ClaudeSession& claude() { return std::get<ClaudeSession>(session); }

  QueuedSession() {
    auto [sender, receiver] = ask_channel();
    tx = std::move(sender);
    claude().events = std::move(receiver);
  }
  // `n` answer pieces of `bytes` bytes, numbered from `from`.
  void queue_texts(int from, int n, std::size_t bytes = 8) {
    for (int i = from; i < from + n; ++i) {
      std::string text = std::to_string(i);
      text.resize(std::max(bytes, text.size()), '.');
      ASSERT_FALSE(tx.try_send(event::Text{std::move(text)}).has_value()) << "the channel refused piece " << i;
    }
  }
};

std::vector<int> text_numbers(const std::vector<AskEvent>& events) {
  std::vector<int> out;
  for (const auto& e : events)
    if (const auto* t = std::get_if<event::Text>(&e)) out.push_back(std::stoi(t->text));
  return out;
}

std::vector<int> numbers(int from, int n) {
  std::vector<int> out;
  for (int i = from; i < from + n; ++i) out.push_back(i);
  return out;
}

// One drain takes at most its budget of events or of text, leaving the rest
// in order for the next turn; the channel itself holds no more than its
// bound, so a reader waits rather than queueing without end.
TEST(AskDrain, TakesAtMostItsBudgetAndTheChannelHoldsAtMostItsBound) {
  {
    QueuedSession s;
    s.queue_texts(0, 100);
    EXPECT_EQ(text_numbers(drain_ask_events(s.session)), numbers(0, int(kAskDrainPerTurn.events)));
    EXPECT_EQ(text_numbers(drain_ask_events(s.session)), numbers(64, 100 - int(kAskDrainPerTurn.events)));
    EXPECT_TRUE(drain_ask_events(s.session).empty());
  }
  {
    QueuedSession s;
    s.queue_texts(0, 5, 100 << 10);  // 100 KiB each: three reach the byte budget
    EXPECT_EQ(text_numbers(drain_ask_events(s.session)), numbers(0, 3));
    EXPECT_EQ(text_numbers(drain_ask_events(s.session, {1, 1 << 30})), numbers(3, 1));
  }
  {
    QueuedSession s;
    s.queue_texts(0, int(kAskQueueEvents));
    EXPECT_EQ(s.tx.try_send(event::Text{"one more"}), sync::SendError::Full);
    QueuedSession heavy;
    heavy.queue_texts(0, 4, 300 << 10);  // 1.2 MiB: past the weight bound
    EXPECT_EQ(heavy.tx.try_send(event::Text{"one more"}), sync::SendError::Full);
  }
}

// A child that has exited while its output is still queued behind the
// drains' budget is not taken for one whose job holds its pipes: the grace
// counts from the last drain that left nothing waiting.
TEST(AskDrain, OutputHeldBackByTheBudgetDoesNotRunOutTheGrace) {
  NOLVA_SKIP_ON_WINDOWS("/bin/true stands in for an exited child");
  platform::ProcessSpec spec;
  spec.program = "/bin/true";
  auto child = platform::spawn_process(spec);
  ASSERT_TRUE(child) << child.error().describe();
  ASSERT_TRUE(eventually([&] {
    auto exited = child->has_exited();
    return exited && *exited;
  }));
  QueuedSession s;
  sync::FakeClock clock;
  s.claude().child = std::move(*child);
  s.claude().clock = &clock;
  s.claude().answering = true;
  s.queue_texts(0, 256);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(text_numbers(drain_ask_events(s.session)), numbers(64 * i, 64)) << "drain " << i;
    clock.advance(kAskExitedOutputGrace * 2);
  }
  // Nothing waits now, and the output never ended: the grace has run out.
  std::vector<AskEvent> last = drain_ask_events(s.session);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<event::Finish>(last[0]));
  EXPECT_EQ(last[1], AskEvent(event::End{}));
}

TEST(ClaudeAskSession, AChildGoneWhileItsJobHoldsItsOutputEndsTheTurnAfterTheGrace) {
  NOLVA_SKIP_ON_WINDOWS("a #!/bin/bash script stands in for the second agent");
  ScratchDir dir;
  // Eight lines of the turn, then a job that inherits standard output and
  // error, and the child exits before its answer's end.
  auto claude = fake_program(dir, "claude",
                             "read -r line\nhead -n 8 '" + kFixtures +
                                 "claude_turn.jsonl'\nsleep 6097 &\necho $! >> \"$note/pids\"\nexit 0\n");
  sync::FakeClock clock;
  auto session = held(start_ask_session(agent(AskKind::Claude, claude), dir.path(), new_ask_session_id()));
  ASSERT_TRUE(session);
  std::get<ClaudeSession>(*session).clock = &clock;
  ASSERT_TRUE(ask_question(*session, "q"));
  std::vector<AskEvent> got;
  ASSERT_TRUE(eventually([&] {
    for (auto& e : drain_ask_events(*session)) got.push_back(std::move(e));
    return !ask_session_usable(*session) && got.size() >= 4;
  }));
  const std::string job = lines_of(read_file(dir.path() / "pids")).at(1);
  // Within the grace the pipes are still read, and the job still runs.
  clock.advance(kAskExitedOutputGrace - std::chrono::milliseconds(1));
  for (auto& e : drain_ask_events(*session)) got.push_back(std::move(e));
  EXPECT_FALSE(has<event::Finish>(got));
  EXPECT_TRUE(running(job));

  clock.advance(std::chrono::milliseconds(1));
  for (auto& e : drain_ask_events(*session)) got.push_back(std::move(e));
  std::vector<AskEvent> want(std::begin(kTurnEvents), std::begin(kTurnEvents) + 4);
  want.push_back(event::Finish{.error = "`claude` stopped before it finished this answer. Asking again starts a fresh "
                                        "session, which will not remember this conversation."});
  want.push_back(event::End{});
  EXPECT_EQ(got, want);
  // Ended with the turn, not only when the session is dropped.
  EXPECT_FALSE(running(job));
  EXPECT_TRUE(eventually([] { return running_ask_readers() == 0; }));
  EXPECT_TRUE(drain_ask_events(*session).empty());
  EXPECT_FALSE(ask_session_usable(*session));

  // The next question goes to a new child, which answers.
  auto fresh = fake_program(dir, "claude", replaying_claude());
  session = held(start_ask_session(agent(AskKind::Claude, fresh), dir.path(), new_ask_session_id()));
  ASSERT_TRUE(session);
  ASSERT_TRUE(ask_question(*session, "again"));
  auto answer = drain_until(*session, [](auto& got) { return has<event::Finish>(got); });
  EXPECT_EQ(without_notices(answer), std::vector<AskEvent>(std::begin(kTurnEvents), std::end(kTurnEvents)));
  session.reset();
  expect_everything_ended(dir);
}

TEST(ClaudeAskSession, AHugeLineIsANoticeAndTheTurnStillFinishes) {
  NOLVA_SKIP_ON_WINDOWS("a #!/bin/bash script stands in for the second agent");
  ScratchDir dir;
  const std::size_t huge = kStreamLineMaxBytes + 1;  // one byte past the most a stream line holds
  auto claude = fake_program(dir, "claude",
                             "read -r line\nhead -c " + std::to_string(huge) + " /dev/zero | tr '\\0' x\necho\ntail -n 1 '" +
                                 kFixtures + "claude_turn.jsonl'\nexec sleep 30\n");
  auto session = held(start_ask_session(agent(AskKind::Claude, claude), dir.path(), new_ask_session_id()));
  ASSERT_TRUE(session);
  ASSERT_TRUE(ask_question(*session, "q"));
  auto got = drain_until(*session, [](auto& got) { return has<event::Finish>(got); });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(notices(got), std::vector<std::string>{
                              fmt::format("`claude` printed a line nolva could not read as JSON (the line is {} bytes "
                                          "long, more than the {} bytes nolva reads): ",
                                          huge, kStreamLineMaxBytes) +
                              fit_to_width(std::string(300, 'x'), 200)});
  EXPECT_EQ(got[1], kTurnEvents[6]);
  EXPECT_TRUE(ask_session_usable(*session));
  session.reset();
  expect_everything_ended(dir);
}

TEST(ClaudeAskSession, AChildThatDoesNotReadNeverHoldsUpTheQuestion) {
  NOLVA_SKIP_ON_WINDOWS("a #!/bin/bash script stands in for the second agent");
  ScratchDir dir;
  // It never reads its input, and a job of its own keeps its output open.
  auto claude = fake_program(dir, "claude", "sleep 6099 &\necho $! >> \"$note/pids\"\nexec sleep 30\n");
  auto session = held(start_ask_session(agent(AskKind::Claude, claude), dir.path(), new_ask_session_id()));
  ASSERT_TRUE(session);
  // Far more than a pipe holds: were the write to wait, this would hang.
  ASSERT_TRUE(ask_question(*session, std::string(8 << 20, 'q')));
  EXPECT_TRUE(drain_ask_events(*session).empty());
  auto& claude_session = std::get<ClaudeSession>(*session);
  EXPECT_FALSE(claude_session.unsent.empty());
  EXPECT_TRUE(ask_session_usable(*session));
  ASSERT_TRUE(eventually([&] { return lines_of(read_file(dir.path() / "pids")).size() == 2; }));
  session.reset();  // kills it and its job; the readers stop
  expect_everything_ended(dir);
}

TEST(ClaudeAskSession, AQuestionTheChildStopsTakingEndsTheTurnWithTheWriteFailure) {
  NOLVA_SKIP_ON_WINDOWS("a #!/bin/bash script stands in for the second agent");
  // The kernel can let go of an ending child's output a moment before its
  // input; the second body stretches that moment.
  for (const char* body : {"head -c 10 > /dev/null\nexit 3\n", "head -c 10 > /dev/null\nexec 1>&-\nsleep 0.3\nexit 3\n"}) {
    SCOPED_TRACE(body);
    ScratchDir dir;
    auto claude = fake_program(dir, "claude", body);
    auto session = held(start_ask_session(agent(AskKind::Claude, claude), dir.path(), new_ask_session_id()));
    ASSERT_TRUE(session);
    auto asked = ask_question(*session, std::string(1 << 20, 'q'));
    ASSERT_TRUE(asked) << asked.error().describe();
    auto got = drain_until(*session, [](auto& got) { return has<event::End>(got); });
    ASSERT_EQ(got.size(), 2u);
    const auto* finish = std::get_if<event::Finish>(&got[0]);
    ASSERT_TRUE(finish && finish->error);
    EXPECT_TRUE(finish->error->starts_with("nolva could not write the question to `claude`'s standard input: "))
        << *finish->error;
    EXPECT_TRUE(finish->error->ends_with(" The session has ended — that pipe fails when the other end of it is gone."));
    EXPECT_EQ(got[1], AskEvent(event::End{}));
    EXPECT_FALSE(ask_session_usable(*session));

    // The input is gone: a further question is refused at once.
    auto again = ask_question(*session, "q");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().describe(),
              "this session's standard input has been closed, so there is nowhere to put the question. The "
              "conversation is over; asking again needs a new session.");
  }
}

TEST(ClaudeAskSession, WritingToAChildThatHasGoneFailsAtOnce) {
  NOLVA_SKIP_ON_WINDOWS("a #!/bin/bash script stands in for the second agent");
  ScratchDir dir;
  auto claude = fake_program(dir, "claude", "exit 0\n");
  auto session = held(start_ask_session(agent(AskKind::Claude, claude), dir.path(), new_ask_session_id()));
  ASSERT_TRUE(session);
  auto got = drain_until(*session, [&](auto& got) { return has<event::End>(got); });
  EXPECT_EQ(got, std::vector<AskEvent>{event::End{}});  // no question, so no turn to end
  EXPECT_FALSE(ask_session_usable(*session));
  // Its output can end a moment before its input has closed.
  const std::string pid = lines_of(read_file(dir.path() / "pids")).at(0);
  ASSERT_TRUE(eventually([&] { return !running(pid); }));
  auto asked = ask_question(*session, "q");
  ASSERT_FALSE(asked);
  EXPECT_TRUE(asked.error().describe().starts_with("nolva could not write the question to `claude`'s standard input: "))
      << asked.error().describe();
  EXPECT_TRUE(drain_ask_events(*session).empty());
}

TEST(ClaudeAskSession, AStartThatFailsNamesTheFile) {
  ScratchDir dir;
  const auto missing = dir.path() / "bin" / "claude";
  auto session = start_ask_session(agent(AskKind::Claude, missing), dir.path(), "ID");
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().message, "nolva could not start `" + missing.string() + "` to ask it a question");
  ASSERT_EQ(session.error().causes.size(), 1u);
  EXPECT_NE(session.error().causes[0].find("(os error 2)"), std::string::npos) << session.error().causes[0];
}

}  // namespace
}  // namespace nolva::ask
