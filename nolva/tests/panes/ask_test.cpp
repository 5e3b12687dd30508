/*
 * Tests the ask pane's behaviour apart from drawing. It covers resolving the second agent to ask
 * and how notices, context, composer keys, pastes and Ctrl+L change the pane. It also covers how
 * streamed events build each answer, how fenced commands are offered and handed off, and how keys
 * and the wheel scroll the transcript. The fixture holds a fake clock and a Claude pane: press
 * sends one key and unwraps its outcome, type presses each byte and expects it handled, ask types
 * and presses Enter, and answer streams text and then finishes. Tests mostly inspect public fields
 * such as turns, input, version, offered and scroll after each step.
 */
#include "panes/ask.hpp"
#include "../key_events.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <chrono>

#include <fmt/format.h>

namespace nolva::panes {
namespace {

using namespace std::chrono_literals;
using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;
namespace ev = ask::event;

using key_events::ch;
using key_events::key;

// Builds a Claude agent whose launch command names /bin/claude in its first two fields.
ask::AskAgent claude_agent() { return ask::AskAgent{ask::AskKind::Claude, LaunchCommand{"/bin/claude", "/bin/claude", {}, {}}}; }

class AskPaneTest : public ::testing::Test {
 protected:
  sync::FakeClock clock;
  AskPane pane{"/work/repo", "claude", clock};
  void SetUp() override { pane.agent = claude_agent(); }

  KeyOutcome press(const KeyEvent& k) { return pane.handle_key(k).value(); }
  void type(std::string_view text) {
    // Each byte is sent as its own character event; the cast keeps bytes from 0x80 up from turning
    // negative.
    for (char c : text) ASSERT_EQ(press(ch(static_cast<unsigned char>(c))), KeyOutcome::Handled);
  }
  void ask(std::string_view question) {
    type(question);
    ASSERT_EQ(press(key(KeyCode::Enter)), KeyOutcome::Handled);
  }
  // Streams the text as one event and then ends the turn.
  void answer(std::string text) {
    apply_ask_event(pane, ev::Text{std::move(text)});
    apply_ask_event(pane, ev::Finish{});
  }
  // Dereferences without a check, so it may only be called after a question has been asked.
  const AskQuestion& newest() const { return *newest_question(pane); }
};

// ---- resolving the second agent ----

ProgramPlanner planner_finding(std::vector<std::string> found) {
  // Finds a name only if it is in the given list, at /usr/bin/<name>, and otherwise fails with
  // "`<name>` is not on PATH.". Planning returns a LaunchCommand with the found path in both of
  // its first two fields and the arguments after them.
  return ProgramPlanner{
      .find = [found](std::string_view name) -> std::expected<std::filesystem::path, std::string> {
        if (std::ranges::find(found, name) != found.end()) return std::filesystem::path("/usr/bin") / name;
        return std::unexpected(fmt::format("`{}` is not on PATH.", name));
      },
      .plan = [](const std::filesystem::path& file,
                 const std::vector<std::string>& args) -> std::expected<LaunchCommand, std::string> {
        return LaunchCommand{file, file, args, {}};
      },
  };
}

// "Claude" resolves like "claude", with the found path as its launch target. codex is on PATH but
// is neither known kind, so the result is a reason string naming the two known ones.
TEST(ResolveAskAgent, BuiltInClaudeAndCopilotAreAskedAndAnythingElseIsNamed) {
  auto claude = resolve_ask_agent("Claude", planner_finding({"claude", "copilot"}));
  ASSERT_TRUE(std::holds_alternative<ask::AskAgent>(claude));
  EXPECT_EQ(std::get<ask::AskAgent>(claude).kind, ask::AskKind::Claude);
  EXPECT_EQ(std::get<ask::AskAgent>(claude).launch.target, "/usr/bin/claude");

  auto copilot = resolve_ask_agent("copilot", planner_finding({"claude", "copilot"}));
  ASSERT_TRUE(std::holds_alternative<ask::AskAgent>(copilot));
  EXPECT_EQ(std::get<ask::AskAgent>(copilot).kind, ask::AskKind::Copilot);

  auto codex = resolve_ask_agent("codex", planner_finding({"codex"}));
  ASSERT_TRUE(std::holds_alternative<std::string>(codex));
  EXPECT_TRUE(std::get<std::string>(codex).starts_with("nolva is hosting `codex`, and this pane is a second copy"));
  EXPECT_NE(std::get<std::string>(codex).find("nolva knows two: `claude` and `copilot`. `codex` is neither"),
            std::string::npos);
}

// When nothing is found, the reason names what was tried, carries the planner's own error and ends
// with the install command.
TEST(ResolveAskAgent, AHostedClaudeNoLongerOnPathSaysWhatWasTriedAndHowToInstall) {
  auto missing = resolve_ask_agent("claude", planner_finding({}));
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  const std::string& text = std::get<std::string>(missing);
  EXPECT_TRUE(text.starts_with("nolva has nothing to ask: it looked for the `claude` it is hosting and did not "
                               "find one. Tried: `claude`. `claude` is not on PATH.\n\nThat is odd rather than "
                               "ordinary"))
      << text;
  EXPECT_TRUE(text.ends_with("`npm i -g @anthropic-ai/claude-code`.")) << text;
}

// With a reason string in place of an agent, the pane takes no typing and ignores keys, pastes,
// the wheel and scroll keys. Its title says unavailable, and Esc still points back to the agent.
TEST_F(AskPaneTest, AnUnavailablePaneIgnoresEverythingAndSaysSoInItsTitle) {
  pane.agent = std::string("no agent");
  EXPECT_EQ(pane.title(), "ask · unavailable");
  EXPECT_FALSE(pane.takes_typing());
  EXPECT_EQ(press(ch('a')), KeyOutcome::Ignored);
  EXPECT_EQ(pane.paste("text").value(), KeyOutcome::Ignored);
  EXPECT_EQ(pane.handle_mouse(pty::MouseEvent{.kind = pty::MouseEventKind::ScrollUp}).value(), KeyOutcome::Ignored);
  EXPECT_EQ(pane.scroll_key(key(KeyCode::Up)).value(), KeyOutcome::Ignored);
  EXPECT_EQ(pane.esc_hint(), "esc→agent");
  EXPECT_EQ(pane.input, "");
}

// ---- notices and context ----

TEST_F(AskPaneTest, ARepeatedNoticeCountsUpAndAnyOtherBetweenStartsAnew) {
  // Notice events get the prefix "nolva could not read a line: ", and three equal ones in a row
  // merge into one turn with repeats 3 while still bumping the version each time.
  for (int i = 0; i < 3; ++i) apply_ask_event(pane, ev::Notice{"bad line"});
  ASSERT_EQ(pane.turns.size(), 1u);
  EXPECT_EQ(std::get<AskNotice>(pane.turns[0]), (AskNotice{"nolva could not read a line: bad line", 3}));
  EXPECT_EQ(pane.version, 3u);

  AskPane other{"/w", "claude", clock};
  // add_ask_notice keeps the text as given, and only adjacent equal notices merge, so a, b, a
  // stays three entries. tick is true once for the change and false when nothing new has come
  // since.
  add_ask_notice(other, "a");
  add_ask_notice(other, "b");
  add_ask_notice(other, "a");
  EXPECT_EQ(other.notices(), (std::vector<AskNotice>{{"a", 1}, {"b", 1}, {"a", 1}}));
  EXPECT_TRUE(other.tick());
  EXPECT_FALSE(other.tick());
}

TEST_F(AskPaneTest, AContextIsKeptUntilItChangesAndIsSentOnceWithTheNextQuestion) {
  set_ask_context(pane, AskContext{"main.cpp", "/work/repo/src/main.cpp"});
  EXPECT_TRUE(pane.tick());
  // The doubled slash names the same path, so the context is unchanged and tick has nothing to
  // report.
  set_ask_context(pane, AskContext{"main.cpp", "/work/repo/src//main.cpp"});  // same path, component by component
  EXPECT_FALSE(pane.tick());
  // The question is trimmed. The text sent is the question, a blank line and the context path,
  // while the turn keeps the two apart. The context is used once and then cleared, and so is the
  // composer.
  ask("  what does it do?  ");
  EXPECT_EQ(pane.pending_question, "what does it do?\n\n/work/repo/src/main.cpp");
  EXPECT_EQ(newest().question, "what does it do?");
  EXPECT_EQ(newest().context, "/work/repo/src/main.cpp");
  EXPECT_EQ(pane.context, std::nullopt);
  EXPECT_EQ(pane.input, "");

  set_ask_context(pane, AskContext{"a", "/a"});
  // Setting no context clears the one that was set.
  set_ask_context(pane, std::nullopt);
  EXPECT_EQ(pane.context, std::nullopt);
}

// ---- the composer ----

TEST_F(AskPaneTest, EnterWhileTheNewestQuestionRunsKeepsTheDraftAndSendsNothing) {
  // take_pending_question hands out the question and clears it. Enter while that question runs
  // neither sends nor clears the draft; only after the Finish does Enter send it.
  ask("first");
  EXPECT_EQ(pane.take_pending_question(), "first");
  type("second");
  EXPECT_EQ(press(key(KeyCode::Enter)), KeyOutcome::Handled);
  EXPECT_EQ(pane.input, "second");
  EXPECT_EQ(pane.pending_question, std::nullopt);
  // A notice after the question does not end it.
  add_ask_notice(pane, "something");
  EXPECT_TRUE(question_running(pane));
  apply_ask_event(pane, ev::Finish{.result = "done"});
  EXPECT_EQ(press(key(KeyCode::Enter)), KeyOutcome::Handled);
  EXPECT_EQ(pane.pending_question, "second");
}

// Each case starts from a fresh pane, and only the last key's outcome is checked. Letters are text
// here, and Ctrl or Alt alone is not text, but both together (AltGr) are. Ctrl+Enter and Alt+Enter
// add a line feed, Backspace removes a whole UTF-8 character, and Esc clears a draft but is
// Ignored on an empty one. No case adds a turn.
TEST_F(AskPaneTest, ComposerKeysTypeEditAndClear) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> keys;
    std::string input;
    KeyOutcome last;
  } cases[] = {
      {"letters the other views take are text", {ch('j'), ch('k'), ch('q'), ch('G', KeyModifiers::Shift)}, "jkqG",
       KeyOutcome::Handled},
      {"ctrl+enter and alt+enter start a line",
       {ch('a'), key(KeyCode::Enter, KeyModifiers::Control), key(KeyCode::Enter, KeyModifiers::Alt)},
       "a\n\n",
       KeyOutcome::Handled},
      {"backspace takes a whole character", {ch(U'é'), ch(U'字'), key(KeyCode::Backspace)}, "é",
       KeyOutcome::Handled},
      {"backspace on nothing", {key(KeyCode::Backspace)}, "", KeyOutcome::Ignored},
      {"ctrl alone is no text", {ch('x', KeyModifiers::Control)}, "", KeyOutcome::Ignored},
      {"alt alone is no text", {ch('x', KeyModifiers::Alt)}, "", KeyOutcome::Ignored},
      {"altgr is text", {ch('@', KeyModifiers::Control | KeyModifiers::Alt)}, "@", KeyOutcome::Handled},
      {"esc clears", {ch('a'), key(KeyCode::Esc)}, "", KeyOutcome::Handled},
      {"esc on nothing hands focus back", {key(KeyCode::Esc)}, "", KeyOutcome::Ignored},
      {"function keys do nothing", {KeyEvent::function(5)}, "", KeyOutcome::Ignored},
  };
  for (const Case& c : cases) {
    AskPane p{"/w", "claude", clock};
    p.agent = claude_agent();
    KeyOutcome last = KeyOutcome::Ignored;
    for (const KeyEvent& k : c.keys) last = p.handle_key(k).value();
    EXPECT_EQ(p.input, c.input) << c.name;
    EXPECT_EQ(last, c.last) << c.name;
    EXPECT_TRUE(p.turns.empty()) << c.name;
  }
}

TEST_F(AskPaneTest, APasteEndsEveryLineWithALineFeedAndTheEscHintFollowsTheComposer) {
  EXPECT_EQ(pane.esc_hint(), "esc→agent");
  // CRLF and a lone CR each become a line feed. Once the draft is not empty the Esc hint switches
  // to clearing, and an empty paste is Ignored.
  EXPECT_EQ(pane.paste("a\r\nb\rc\n").value(), KeyOutcome::Handled);
  EXPECT_EQ(pane.input, "a\nb\nc\n");
  EXPECT_EQ(pane.esc_hint(), "esc→clear");
  EXPECT_EQ(pane.paste("").value(), KeyOutcome::Ignored);
}

TEST_F(AskPaneTest, CtrlLStartsAFreshConversationKeepingTheDraftAndTheContext) {
  // The setup answers and ends a turn, learns tools and picks a command, so every part Ctrl+L
  // resets has something in it.
  ask("q");
  apply_ask_event(pane, ev::Init{.tools = {"Read"}});
  answer("run `x`:\n\n```\nmake\n```\n");
  apply_ask_event(pane, ev::End{});
  set_ask_context(pane, AskContext{"f", "/f"});
  type("draft");
  ASSERT_EQ(press(ch('\t')), KeyOutcome::Handled);  // a tab character is not the Tab key
  EXPECT_EQ(pick_offered_command(pane), KeyOutcome::Handled);
  const std::uint64_t before = pane.version;

  // Ctrl+Shift+L clears the turns, offered commands, tools, the pending hand-off and the ended
  // reader, and raises a clear request and a newer version. The draft, tab included, and the
  // context are kept.
  EXPECT_EQ(press(ch('L', KeyModifiers::Control | KeyModifiers::Shift)), KeyOutcome::Handled);
  EXPECT_TRUE(pane.turns.empty());
  EXPECT_TRUE(pane.offered.empty());
  EXPECT_EQ(pane.tools, std::nullopt);
  EXPECT_EQ(pane.handoff_request, std::nullopt);
  EXPECT_FALSE(pane.reader_gone);
  EXPECT_TRUE(pane.take_clear_request());
  EXPECT_GT(pane.version, before);
  EXPECT_EQ(pane.input, "draft\t");
  EXPECT_EQ(pane.context, (AskContext{"f", "/f"}));
  // With Alt it is not Ctrl+L.
  EXPECT_EQ(press(ch('l', KeyModifiers::Control | KeyModifiers::Alt)), KeyOutcome::Handled);
  // Ctrl+Alt+l types "l" and raises no clear request.
  EXPECT_EQ(pane.input, "draft\tl");
  EXPECT_FALSE(pane.clear_requested);
}

// ---- events ----

TEST_F(AskPaneTest, StreamedTextToolsAndThinkingBuildTheAnswer) {
  // Thinking sets the flag and the next text clears it. Text after a Tools event is set apart by a
  // blank line, so "Looking." and "It does X." join with "\n\n".
  ask("q");
  apply_ask_event(pane, ev::Thinking{});
  EXPECT_TRUE(newest().thinking);
  apply_ask_event(pane, ev::Text{"Looking."});
  EXPECT_FALSE(newest().thinking);
  apply_ask_event(pane, ev::Tools{{{"Read", "src/a.cpp"}}});
  apply_ask_event(pane, ev::Text{"It does X."});
  EXPECT_EQ(newest().answer, "Looking.\n\nIt does X.");
  apply_ask_event(pane, ev::Thinking{});
  apply_ask_event(pane, ev::Thinking{});  // already thinking: nothing
  apply_ask_event(pane, ev::Text{"\nMore."});  // starts with its own line feed: no break added
  EXPECT_EQ(newest().answer, "Looking.\n\nIt does X.\n\n\nMore.");
  EXPECT_EQ(newest().tools, (std::vector<ask::ToolUse>{{"Read", "src/a.cpp"}}));

  // The result "  More.\n", once trimmed, is how the streamed answer already ends, so the answer
  // stays as it was while cost and duration are recorded.
  apply_ask_event(pane, ev::Finish{.total_cost_usd = 0.25, .duration_ms = 4000, .result = "  More.\n"});
  EXPECT_EQ(newest().answer, "Looking.\n\nIt does X.\n\n\nMore.");  // the result is the streamed tail
  EXPECT_TRUE(newest().finished);
  EXPECT_EQ(newest().cost, 0.25);
  EXPECT_EQ(newest().duration_ms, 4000u);

  // After the end: text is still appended, tools and thinking are dropped.
  const std::uint64_t v = pane.version;
  // After the finish, Tools and Thinking change nothing, not even the version, while text is
  // appended with no break.
  apply_ask_event(pane, ev::Tools{{{"Grep", std::nullopt}}});
  apply_ask_event(pane, ev::Thinking{});
  EXPECT_EQ(pane.version, v);
  apply_ask_event(pane, ev::Text{" late"});
  EXPECT_EQ(newest().answer, "Looking.\n\nIt does X.\n\n\nMore. late");
  EXPECT_EQ(newest().tools.size(), 1u);
  EXPECT_FALSE(newest().thinking);
}

// An answer keeps at most kAskAnswerMaxBytes, cut where a character
// starts; the turn is marked so that the service turn ends the agent, and
// nothing more is added to it.
TEST_F(AskPaneTest, AnAnswerStopsAtItsMostBytesOnACharactersStart) {
  ask("q");
  apply_ask_event(pane, ev::Text{std::string(kAskAnswerMaxBytes - 2, 'a')});
  EXPECT_FALSE(newest().overflowed);
  apply_ask_event(pane, ev::Text{"é✓b"});  // two bytes fit: "é"; "✓" would pass the mark
  EXPECT_TRUE(newest().overflowed);
  EXPECT_EQ(newest().answer.size(), kAskAnswerMaxBytes);
  EXPECT_TRUE(newest().answer.ends_with("aé"));
  // Once overflowed, further text is dropped without a new version.
  const std::uint64_t v = pane.version;
  apply_ask_event(pane, ev::Text{"more"});
  EXPECT_EQ(pane.version, v);
  EXPECT_EQ(newest().answer.size(), kAskAnswerMaxBytes);

  apply_ask_event(pane, ev::Finish{});
  ask("next");
  // A single text three bytes past the most is cut to exactly the most.
  apply_ask_event(pane, ev::Text{std::string(kAskAnswerMaxBytes + 3, 'b')});
  EXPECT_TRUE(newest().overflowed);
  EXPECT_EQ(newest().answer, std::string(kAskAnswerMaxBytes, 'b'));
}

// A result longer than an answer keeps fills the answer to its most, as
// streamed text does.
TEST_F(AskPaneTest, AResultPastTheMostAnAnswerKeepsIsCut) {
  // With the most set to 1000, a result of 999 ASCII bytes plus the two-byte "é" is 1001 bytes, so
  // "é" is dropped. In the second turn, 600 streamed bytes, the two-byte break and 398 bytes of
  // the result make exactly 1000.
  pane.answer_max_bytes = 1000;
  ask("q");
  apply_ask_event(pane, ev::Finish{.result = std::string(999, 'r') + "é"});
  EXPECT_EQ(newest().answer, std::string(999, 'r'));
  EXPECT_TRUE(newest().finished);
  ask("again");
  apply_ask_event(pane, ev::Text{std::string(600, 's')});
  apply_ask_event(pane, ev::Finish{.result = std::string(600, 't')});
  EXPECT_EQ(newest().answer, std::string(600, 's') + "\n\n" + std::string(398, 't'));
}

// With no streamed text, the result is taken whole and untrimmed. A result the answer already ends
// with adds nothing, a different one follows a blank line, and a blank one is dropped. The error
// is kept in every case.
TEST_F(AskPaneTest, AFinishFillsOrExtendsTheAnswerByWhatStreamedBeforeIt) {
  struct Case {
    const char* name;
    std::optional<std::string> streamed;
    std::string result;
    std::string answer;
  } cases[] = {
      {"no text streamed: the result is the answer, untrimmed", std::nullopt, " whole\n", " whole\n"},
      {"the streamed answer already ends with it", "Hello world\n", "world", "Hello world\n"},
      {"a different result follows a break", "Hello", "Summary", "Hello\n\nSummary"},
      {"an empty result keeps the answer", "Hello", "  ", "Hello"},
  };
  for (const Case& c : cases) {
    AskPane p{"/w", "claude", clock};
    p.agent = claude_agent();
    p.input = "q";
    submit_question(p);
    if (c.streamed) apply_ask_event(p, ev::Text{*c.streamed});
    apply_ask_event(p, ev::Finish{.result = c.result, .error = "boom"});
    EXPECT_EQ(newest_question(p)->answer, c.answer) << c.name;
    EXPECT_EQ(newest_question(p)->error, "boom") << c.name;
  }
}

TEST_F(AskPaneTest, EventsWithNoQuestionBecomeNoticesAndTheReaderEndsOnce) {
  // Without a question, these events become notices: stray text with its whitespace collapsed, a
  // result shortened with an ellipsis, the rate limit as given, and End as the reader having gone.
  // The Tools event leaves nothing, and the second End adds nothing because the reader is already
  // gone.
  apply_ask_event(pane, ev::Text{"stray   text\nhere"});
  apply_ask_event(pane, ev::Finish{.result = std::string(300, 'r')});
  apply_ask_event(pane, ev::Tools{{{"Read", std::nullopt}}});
  apply_ask_event(pane, ev::RateLimit{"limit reached"});
  apply_ask_event(pane, ev::End{});
  apply_ask_event(pane, ev::End{});
  auto notices = pane.notices();
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices[0].text, "an answer arrived with no question above it: stray text here");
  EXPECT_TRUE(notices[1].text.starts_with("a turn ended with no question above it: rrr"));
  EXPECT_TRUE(notices[1].text.ends_with("…"));
  EXPECT_EQ(notices[2].text, "limit reached");
  EXPECT_TRUE(notices[3].text.starts_with("the reader has gone."));
  EXPECT_TRUE(pane.reader_gone);

  const std::uint64_t v = pane.version;
  // Init clears the ended reader and records the tools, so a later End counts again. Since it
  // lands next to the same notice, it raises that notice's repeats to 2.
  apply_ask_event(pane, ev::Init{.tools = {"Read", "Grep"}});
  EXPECT_EQ(pane.version, v);  // the status row changes, not the transcript
  EXPECT_FALSE(pane.reader_gone);
  EXPECT_EQ(pane.tools, (std::vector<std::string>{"Read", "Grep"}));
  apply_ask_event(pane, ev::End{});
  EXPECT_EQ(pane.notices().back().repeats, 2u);
}

// A flood of distinct notices (a child writing line after line on standard
// error) keeps the newest of its row, the rest counted in the row's first
// entry, so each line costs the same however many came. The row before the
// question and the running turn are left as they were.
TEST_F(AskPaneTest, AFloodOfNoticesKeepsTheNewestOfItsRow) {
  // The earlier notice and the question fill turns 0 and 1. The flood's row starts at turn 2 with
  // its drop entry, followed by kAskNoticesInARow notices, for 3 + kAskNoticesInARow turns in all.
  add_ask_notice(pane, "before");
  ask("q");
  apply_ask_event(pane, ev::Text{"partial answer"});
  constexpr std::uint64_t kLines = 40'000;
  for (std::uint64_t i = 1; i <= kLines; ++i) apply_ask_event(pane, ev::Notice{fmt::format("err {}", i)});
  ASSERT_EQ(pane.turns.size(), 3 + kAskNoticesInARow);
  EXPECT_EQ(std::get<AskNotice>(pane.turns[0]), (AskNotice{"before", 1}));
  EXPECT_EQ(newest().answer, "partial answer");
  EXPECT_TRUE(question_running(pane));
  // The drop entry has no text and counts every dropped notice, 40,000 minus those kept. The
  // oldest kept notice is the one right after them.
  EXPECT_EQ(std::get<AskNotice>(pane.turns[2]), (AskNotice{"", 1, kLines - kAskNoticesInARow}));
  EXPECT_EQ(std::get<AskNotice>(pane.turns[3]).text,
            fmt::format("nolva could not read a line: err {}", kLines - kAskNoticesInARow + 1));
  EXPECT_EQ(std::get<AskNotice>(pane.turns.back()).text, "nolva could not read a line: err 40000");

  // A notice dropped counts every time it came; the newest is kept however
  // long, and the row keeps no more bytes than its most beside it.
  AskPane other{"/w", "claude", clock};
  // The three merged "again" notices are dropped once the row passes its count, adding 3. A notice
  // of kAskNoticeBytesInARow bytes fills the byte budget alone, so x pushes out every n and y
  // pushes out x. That leaves the drop entry and y, with 3 + kAskNoticesInARow + 1 dropped.
  for (int i = 0; i < 3; ++i) add_ask_notice(other, "again");
  for (std::size_t i = 0; i < kAskNoticesInARow; ++i) add_ask_notice(other, fmt::format("n{}", i));
  EXPECT_EQ(other.notices().front(), (AskNotice{"", 1, 3}));
  add_ask_notice(other, std::string(kAskNoticeBytesInARow, 'x'));
  add_ask_notice(other, std::string(kAskNoticeBytesInARow, 'y'));
  EXPECT_EQ(other.notices().size(), 2u);
  EXPECT_EQ(other.notices().front().dropped, 3 + kAskNoticesInARow + 1);
  EXPECT_EQ(other.notices().back().text, std::string(kAskNoticeBytesInARow, 'y'));
}

// tick reports nothing without a question, and reports once when the question starts, with 0
// seconds shown. It reports nothing at 900 ms, once at 1100 ms with 1 second, and once more for
// the finish, after which no seconds are shown.
TEST_F(AskPaneTest, TickReportsTheRunningTurnsSecondsOncePerSecond) {
  EXPECT_FALSE(pane.tick());
  ask("q");
  EXPECT_TRUE(pane.tick());
  EXPECT_EQ(pane.shown_seconds, 0u);
  clock.advance(900ms);
  EXPECT_FALSE(pane.tick());
  clock.advance(200ms);
  EXPECT_TRUE(pane.tick());
  EXPECT_EQ(pane.shown_seconds, 1u);
  apply_ask_event(pane, ev::Finish{});
  EXPECT_TRUE(pane.tick());  // the finish itself
  EXPECT_EQ(pane.shown_seconds, std::nullopt);
  EXPECT_FALSE(pane.tick());
}

// Notices are not turns, and a zero cost adds nothing to the title. Costs are summed and shown to
// three decimals: 0.0126 gives $0.013, and 0.0126 + 1.5 gives $1.513.
TEST_F(AskPaneTest, TheTitleCountsQuestionTurnsAndTheirCost) {
  EXPECT_EQ(pane.title(), "ask");
  add_ask_notice(pane, "n");
  EXPECT_EQ(pane.title(), "ask");
  ask("a");
  EXPECT_EQ(pane.title(), "ask · answering");
  apply_ask_event(pane, ev::Finish{.total_cost_usd = 0.0});
  EXPECT_EQ(pane.title(), "ask · 1 turn");
  ask("b");
  apply_ask_event(pane, ev::Finish{.total_cost_usd = 0.0126});
  ask("c");
  EXPECT_EQ(pane.title(), "ask · answering · $0.013");
  apply_ask_event(pane, ev::Finish{.total_cost_usd = 1.5});
  EXPECT_EQ(pane.title(), "ask · 3 turns · $1.513");
}

// ---- offered commands ----

// Commands extracted after every few bytes of a streamed answer, keeping
// what the answer's settled blocks offered, are those a fresh extraction of
// the whole transcript finds.
TEST_F(AskPaneTest, OfferedCommandsOfAStreamedAnswerMatchAFreshExtraction) {
  const std::string answer =
      "Try:\n\n```sh\nmake\n```\n\n- item\n\n  ```\n  git status\n  ```\n\n```\nunclosed\n\nstill\n```\n\n"
      "> ```\n> ls -la\n> ```\n\n```\ntwo\nlines\n```\n\n    indented\n\n~~~\nlast one\n";
  // Compares the pane's incremental extraction with a new pane given the same turns, which
  // extracts from nothing.
  auto expect_fresh = [&](const std::string& when) {
    extract_offered_commands(pane);
    AskPane fresh{"/work/repo", "claude", clock};
    fresh.agent = claude_agent();
    fresh.turns = pane.turns;
    fresh.version = 1;
    extract_offered_commands(fresh);
    ASSERT_EQ(pane.offered, fresh.offered) << when;
    ASSERT_EQ(pane.not_offered, fresh.not_offered) << when;
  };
  for (const char* question : {"first", "second"}) {
    ask(question);
    // Chunk lengths cycle from 1 to 5 bytes, so fences and lines are cut at many points.
    for (std::size_t at = 0, step = 1; at < answer.size(); at += step, step = step % 5 + 1) {
      apply_ask_event(pane, ev::Text{answer.substr(at, step)});
      expect_fresh(std::string(question) + " after " + std::to_string(at + step) + " bytes");
    }
    apply_ask_event(pane, ev::Finish{});
    expect_fresh(std::string(question) + " finished");
  }
  // The same answer is given to both questions and yields the same commands each time, four per
  // answer.
  EXPECT_EQ(pane.offered.size(), 8u);
  // Ctrl+L empties the offered commands, and the fresh extraction must agree.
  pane.handle_key(ch('l', KeyModifiers::Control)).value();
  expect_fresh("a fresh conversation");
  EXPECT_TRUE(pane.offered.empty());
}

// Blocks too long to read again whole are cut at their lines as the answer
// streams, and offer what they would read whole: a long block of many lines
// is counted once and offers nothing, one of a single line among many
// blank ones still offers it, and the one-line blocks of a long list's
// items are each offered once.
TEST_F(AskPaneTest, LongBlocksCutAsTheyStreamOfferWhatTheWholeOffers) {
  // Long blocks are cut at 64 bytes, and each step is compared with a pane that has no such limit.
  pane.long_block_bytes = 64;
  std::string answer = "```sh\n";
  for (int i = 0; i < 40; ++i) answer += "echo " + std::to_string(i) + "\n";
  answer += "```\n\n~~~\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nls -la\n";
  for (int i = 0; i < 40; ++i) answer += "\n";
  answer += "~~~\n\n";
  for (int i = 0; i < 12; ++i) answer += "- item " + std::to_string(i) + "\n  ```\n  make " + std::to_string(i) + "\n  ```\n";
  answer += "\n```\nopen and ";
  for (int i = 0; i < 30; ++i) answer += "long\n";
  ask("q");
  for (std::size_t at = 0; at < answer.size(); at += 3) {
    apply_ask_event(pane, ev::Text{answer.substr(at, 3)});
    extract_offered_commands(pane);
    AskPane whole{"/work/repo", "claude", clock};
    whole.agent = claude_agent();
    whole.turns = pane.turns;
    whole.long_block_bytes = std::numeric_limits<std::size_t>::max();
    extract_offered_commands(whole);
    ASSERT_EQ(pane.offered, whole.offered) << "after " << at + 3 << " bytes";
    ASSERT_EQ(pane.not_offered, whole.not_offered) << "after " << at + 3 << " bytes";
  }
  // The 13 offered are "ls -la" followed by the twelve list items' make commands. The cache's
  // settled point has advanced to within 100 bytes of the answer's end.
  EXPECT_EQ(pane.offered.size(), 13u);
  EXPECT_EQ(pane.offered.front(), "ls -la");
  EXPECT_EQ(pane.not_offered, 2u);
  EXPECT_GT(pane.offered_cache->settled, answer.size() - 100);
}

// Blank lines and spaces around the command are trimmed. A block is offered only if one line is
// left and it holds no tab, escape or C1 control; otherwise it counts as not offered, unless it is
// blank. Indented blocks and inline code are neither offered nor counted, and the offered commands
// keep the answer's order.
TEST_F(AskPaneTest, OnlyAFencedBlockOfOnePrintableLineIsOffered) {
  struct Case {
    const char* name;
    std::string answer;
    std::vector<std::string> offered;
    std::uint64_t not_offered;
  } cases[] = {
      {"one command, spaces around it", "Run:\n\n```sh\n\n   git status   \n\n```\n", {"git status"}, 0},
      {"two commands on two lines", "```\nmake\nmake test\n```\n", {}, 1},
      {"a tab inside the line", "```\nprintf 'a\tb'\n```\n", {}, 1},
      {"an escape inside the line", "```\necho \x1b[31m\n```\n", {}, 1},
      {"a C1 control", "```\necho \xc2\x9b\n```\n", {}, 1},
      {"a blank block", "```\n   \n```\n", {}, 0},
      {"an indented block", "Text\n\n    make install\n", {}, 0},
      {"a tilde fence with CRLF", "~~~\r\nls -la\r\n~~~\r\n", {"ls -la"}, 0},
      {"inline code", "Use `make` here.", {}, 0},
      {"in order", "```\none\n```\n\n```\na\nb\n```\n\n```\ntwo\n```\n", {"one", "two"}, 1},
  };
  for (const Case& c : cases) {
    AskPane p{"/w", "claude", clock};
    p.agent = claude_agent();
    p.input = "q";
    submit_question(p);
    apply_ask_event(p, ev::Text{c.answer});
    extract_offered_commands(p);
    EXPECT_EQ(p.offered, c.offered) << c.name;
    EXPECT_EQ(p.not_offered, c.not_offered) << c.name;
  }
}

TEST_F(AskPaneTest, TabWalksTheOfferedCommandsAndEnterOnABlankComposerPicksOne) {
  ask("q1");
  answer("```\nls\n```\n");
  EXPECT_EQ(press(key(KeyCode::Tab)), KeyOutcome::Ignored);  // one command: nothing to walk
  ask("q2");
  EXPECT_EQ(pane.take_pending_question(), "q2");
  answer("```\nls\n```\n\n```\nmake\n```\n");
  extract_offered_commands(pane);
  EXPECT_EQ(pane.offered, (std::vector<std::string>{"ls", "ls", "make"}));  // the same block twice is offered twice
  // The newest offered command is selected first.
  EXPECT_EQ(selected_command(pane), "make");

  // Enter on a composer holding only spaces hands off the selected command instead of asking, and
  // the spaces stay.
  type("   ");
  EXPECT_EQ(press(key(KeyCode::Enter)), KeyOutcome::Handled);
  EXPECT_EQ(pane.take_handoff_request(), "make");
  EXPECT_EQ(pane.input, "   ");
  EXPECT_EQ(pane.pending_question, std::nullopt);

  // selection counts back from the newest. Tab steps from 0 ("make") to 1, then 2, then wraps to
  // 0. BackTab from 0 wraps to 2, so Enter hands off the oldest, "ls".
  EXPECT_EQ(press(key(KeyCode::Tab)), KeyOutcome::Handled);
  EXPECT_EQ(pane.selection, 1u);
  EXPECT_EQ(press(key(KeyCode::Tab)), KeyOutcome::Handled);
  EXPECT_EQ(press(key(KeyCode::Tab)), KeyOutcome::Handled);
  EXPECT_EQ(pane.selection, 0u);
  EXPECT_EQ(press(key(KeyCode::BackTab)), KeyOutcome::Handled);
  EXPECT_EQ(pane.selection, 2u);
  EXPECT_EQ(press(key(KeyCode::Enter)), KeyOutcome::Handled);
  EXPECT_EQ(pane.take_handoff_request(), "ls");

  // A fresh conversation offers nothing; Enter on a blank composer is then Ignored.
  press(ch('l', KeyModifiers::Control));
  // Ctrl+L keeps the draft, so the spaces are cleared by hand before Enter.
  pane.input.clear();
  EXPECT_EQ(press(key(KeyCode::Enter)), KeyOutcome::Ignored);
  EXPECT_EQ(pane.handoff_request, std::nullopt);
}

// ---- scrolling ----

TEST_F(AskPaneTest, ScrollingMovesTheTranscriptAndFollowsOnlyAtItsEnd) {
  // With 30 lines and 10 rows, the furthest top is 20. Up moves one row and stops following, while
  // "k" is only typed. Ctrl+D moves half a page down, from 9 to 14, and Ctrl+Alt+u half a page up,
  // back to 9. End reaches 20 and follows again, and Down there is Ignored.
  pane.scroll = ScrollState{.top = 10, .len = 30, .height = 10};
  pane.follow = true;
  EXPECT_EQ(press(key(KeyCode::Up)), KeyOutcome::Handled);
  EXPECT_EQ(pane.scroll.top, 9u);
  EXPECT_FALSE(pane.follow);
  EXPECT_EQ(press(ch('k')), KeyOutcome::Handled);  // a letter, typed
  EXPECT_EQ(pane.scroll.top, 9u);
  EXPECT_EQ(press(ch('d', KeyModifiers::Control)), KeyOutcome::Handled);
  EXPECT_EQ(pane.scroll.top, 14u);
  EXPECT_EQ(press(ch('u', KeyModifiers::Control | KeyModifiers::Alt)), KeyOutcome::Handled);  // AltGr u
  EXPECT_EQ(pane.scroll.top, 9u);
  EXPECT_EQ(pane.scroll_key(key(KeyCode::End)).value(), KeyOutcome::Handled);
  EXPECT_EQ(pane.scroll.top, 20u);
  EXPECT_TRUE(pane.follow);
  EXPECT_EQ(press(key(KeyCode::Down)), KeyOutcome::Ignored);
  // scroll_key ignores a plain letter.
  EXPECT_EQ(pane.scroll_key(ch('a')).value(), KeyOutcome::Ignored);

  auto wheel = [&](pty::MouseEventKind kind) { return pane.handle_mouse(pty::MouseEvent{.kind = kind}).value(); };
  // The wheel moves three rows, from 20 to 17 and back, and following resumes at the end. A
  // further step down is Ignored, a step up from 2 stops at 0, and a button press is Ignored
  // without touching follow.
  EXPECT_EQ(wheel(pty::MouseEventKind::ScrollUp), KeyOutcome::Handled);
  EXPECT_EQ(pane.scroll.top, 17u);
  EXPECT_FALSE(pane.follow);
  EXPECT_EQ(wheel(pty::MouseEventKind::ScrollDown), KeyOutcome::Handled);
  EXPECT_EQ(pane.scroll.top, 20u);
  EXPECT_TRUE(pane.follow);
  EXPECT_EQ(wheel(pty::MouseEventKind::ScrollDown), KeyOutcome::Ignored);
  pane.scroll.top = 2;
  EXPECT_EQ(wheel(pty::MouseEventKind::ScrollUp), KeyOutcome::Handled);
  EXPECT_EQ(pane.scroll.top, 0u);
  EXPECT_EQ(wheel(pty::MouseEventKind::Down), KeyOutcome::Ignored);
  EXPECT_FALSE(pane.follow);
}

TEST(CollapseWhitespace, JoinsWordsWithSingleBlanks) {
  // No-break and ideographic spaces count as whitespace too. The ends are trimmed, so a string of
  // only blanks gives "".
  EXPECT_EQ(collapse_whitespace("  a \t b\n\u00a0c\u3000 "), "a b c");
  EXPECT_EQ(collapse_whitespace(" \n "), "");
}

}  // namespace
}  // namespace nolva::panes
