/*
 * Tests how the ask pane renders: the markdown transcript document built from its turns, the
 * status and context rows, the offered-command row, the composer, the scrollbar and the line
 * cache. The fixture owns a fake clock and a pane rooted at /work/repo with a Claude agent. draw
 * renders into a fresh buffer of the given size and returns it as a Screen whose rows read back as
 * text. ask fills the input and calls submit_question. Drawing updates the pane's scroll state and
 * line cache, so tests read those fields only after a draw.
 */
#include "panes/ask/render.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>

#include "panes/viewer/markdown.hpp"
#include "panes/viewer/markdown_palette.hpp"
#include "../../drawn_text.hpp"

namespace nolva::panes {
namespace {

using namespace std::chrono_literals;
using pty::KeyCode;
using pty::KeyEvent;
namespace ev = ask::event;

using drawn::Screen;

// Builds an agent of the given kind around a default-constructed LaunchCommand.
ask::AskAgent agent_of(ask::AskKind kind) { return ask::AskAgent{kind, LaunchCommand{}}; }

class AskRenderTest : public ::testing::Test {
 protected:
  sync::FakeClock clock;
  AskPane pane{"/work/repo", "claude", clock};
  void SetUp() override { pane.agent = agent_of(ask::AskKind::Claude); }

  // Each draw writes into a new buffer, so a Screen holds only this render, while the pane carries
  // its scroll state and line cache from one draw to the next.
  Screen draw(std::uint16_t width = 40, std::uint16_t height = 12) {
    Screen s{tui::Buffer(tui::Rect{0, 0, width, height})};
    tui::Frame frame{s.buffer};
    pane.render(frame, tui::Rect{0, 0, width, height});
    return s;
  }
  void ask(std::string q) {
    pane.input = std::move(q);
    submit_question(pane);
  }
};

// Before any question the document is an introduction naming the agent's kind, then the key help
// as a list, then the pane's root directory in code.
TEST_F(AskRenderTest, BeforeTheFirstQuestionTheIntroductionOfTheAgentsKindAndTheKeyHelpShow) {
  std::string claude = transcript_document(pane);
  EXPECT_TRUE(claude.starts_with("Ask a second Claude about what is in front of you."));
  EXPECT_NE(claude.find("\n\n- `enter` sends what you have typed;"), std::string::npos);
  EXPECT_TRUE(claude.ends_with("closing nolva ends the conversation.\n\nIt reads `/work/repo`\n"));
  pane.agent = agent_of(ask::AskKind::Copilot);
  std::string copilot = transcript_document(pane);
  EXPECT_TRUE(copilot.starts_with("Ask a second Copilot about what is in front of you. Each question is one "));
  EXPECT_NE(copilot.find("under `nolva-ask-`.\n\n- `enter`"), std::string::npos);

  // Following the end from the start, a pane too short for all of it shows
  // the key help's end; a tall one the whole from its first row.
  Screen s = draw(60, 60);
  // In 60 rows, the last two are the status row and the composer prompt.
  EXPECT_EQ(s.row(0), "Ask a second Copilot about what is in front of you. Each");
  EXPECT_EQ(s.row(58), " copilot · no tool list to show");
  EXPECT_EQ(s.row(59), "›");
  Screen shortened = draw(60, 14);
  // At 14 rows the root line lands on row 11, with its code span drawn without backticks.
  EXPECT_EQ(shortened.row(11).substr(0, 16), "It reads /work/r");
}

// Two equal notices merge into one WARNING callout counted "(×2)". The question's CRLF becomes a
// hard break of two trailing spaces, and the context path follows after an empty quote line. Tool
// arguments under the root are shown relative to it, with backticks turned into apostrophes and
// whitespace runs into one blank. While the turn runs, its tools row starts with "⋯" and ends with
// the thinking mark, and "*…*" stands for the answer not yet come.
TEST_F(AskRenderTest, TheTranscriptDocumentQuotesQuestionsAndLabelsFinishedTurns) {
  add_ask_notice(pane, "twice");
  add_ask_notice(pane, "twice");
  pane.context = AskContext{"a.cpp", "/work/repo/a.cpp"};
  ask("what is\r\nthis?");
  apply_ask_event(pane, ev::Tools{{{"Read", "/work/repo/src/a.cpp"}, {"Gr`ep", "a  `b`\nc"}}});
  apply_ask_event(pane, ev::Thinking{});
  EXPECT_EQ(transcript_document(pane),
            "> [!WARNING]\n> twice (×2)\n\n"
            "> what is  \n> this?\n>\n> ▸ `/work/repo/a.cpp`\n\n"
            "⋯ `Read src/a.cpp` · `Gr'ep a 'b' c` · *thinking…*\n\n"
            "*…*\n\n");
  // Once the turn is finished, the prefix and thinking mark go. A blank result gives "*nothing
  // came back*", the error is collapsed into a CAUTION callout, and a label gives duration and
  // cost.
  apply_ask_event(pane, ev::Finish{.total_cost_usd = 0.5, .duration_ms = 4000, .result = " \n", .error = "bad\n  news"});
  EXPECT_EQ(transcript_document(pane),
            "> [!WARNING]\n> twice (×2)\n\n"
            "> what is  \n> this?\n>\n> ▸ `/work/repo/a.cpp`\n\n"
            "`Read src/a.cpp` · `Gr'ep a 'b' c`\n\n"
            "*nothing came back*\n\n"
            "> [!CAUTION]\n> bad news\n\n"
            "`4s · $0.5000`\n\n");
  // A Finish with no cost or duration adds no label line, and the answer's trailing spaces and
  // blank lines are dropped.
  ask("next");
  apply_ask_event(pane, ev::Text{"Answer.  \n\n"});
  apply_ask_event(pane, ev::Finish{});
  EXPECT_TRUE(transcript_document(pane).ends_with("> next\n\nAnswer.\n\n"));
}

TEST_F(AskRenderTest, AQuestionKeepsItsLineBreaksInItsQuote) {
  pane.context = AskContext{"a.cpp", "/work/repo/a.cpp"};
  ask("first line\nsecond line\r\nthird");
  Screen s = draw(40, 14);
  std::vector<std::string> rows = s.rows();
  auto first = std::ranges::find_if(rows, [](const std::string& r) { return r.ends_with("first line"); });
  ASSERT_NE(first, rows.end()) << ::testing::PrintToString(rows);
  // Whatever precedes "first line" on its row is the quote's bar, which each following line of the
  // quote repeats.
  const std::string bar = first->substr(0, first->size() - std::string("first line").size());
  ASSERT_GE(rows.end() - first, 5);
  EXPECT_EQ(first[1], bar + "second line") << ::testing::PrintToString(rows);
  EXPECT_EQ(first[2], bar + "third");
  // The context row comes two rows below the question's last line.
  EXPECT_TRUE(first[4].ends_with("▸ /work/repo/a.cpp")) << ::testing::PrintToString(rows);
}

// Durations are cut to whole seconds, so 999 ms gives "0s". From a minute on they read "Nm SSs"
// with zero-padded seconds and never roll into hours: 3,725,000 ms is 62m 05s. A cost has four
// decimals and follows a duration after " · ".
TEST(AskTurnLabel, DurationsAndCosts) {
  struct Case {
    std::optional<std::uint64_t> ms;
    std::optional<double> cost;
    const char* label;
  } cases[] = {
      {61500, std::nullopt, "1m 01s"}, {59999, std::nullopt, "59s"},  {4000, 0.5, "4s · $0.5000"},
      {std::nullopt, 0.1, "$0.1000"},  {3'725'000, std::nullopt, "62m 05s"}, {std::nullopt, std::nullopt, ""},
      {999, std::nullopt, "0s"},
  };
  for (const Case& c : cases) EXPECT_EQ(turn_label(c.ms, c.cost), c.label);
}

// Two columns go to the prompt and one to the caret. Width 8 leaves 5 cells for "…ghij" and puts
// the caret at 2 + 5 = 7. 字 is two cells wide, so at width 7 only "…字" fits in 4. Tabs are
// expanded before the cut: "abcdefgh\tij" becomes 14 cells, and the ellipsis is followed by the
// last 4, "  ij".
TEST(AskInputRow, TheComposerRowShowsTheEndOfItsLastLine) {
  struct Case {
    std::string input;
    std::size_t width;
    std::string shown;
    std::uint16_t caret;
  } cases[] = {
      {"abc\nde", 40, "de", 4},
      {"", 40, "", 2},
      {"abcdefghij", 8, "…ghij", 7},
      {"字字字", 7, "…字", 5},
      {"abc", 2, "", 2},
      // A pasted tab goes to the next stop of 4; the caret follows it.
      {"x\n\tif", 40, "    if", 8},
      {"ab\tc", 40, "ab  c", 7},
      {"abcdefgh\tij", 8, "…  ij", 7},
  };
  for (const Case& c : cases) {
    auto [shown, caret] = input_row(c.input, c.width);
    EXPECT_EQ(shown, c.shown) << c.input;
    EXPECT_EQ(caret, c.caret) << c.input;
  }
}

// In 8 rows, the transcript gets rows 0 to 3 and the next four hold the tools, the running status,
// the context and the composer. The fake clock at 3.5 s shows "3s". The caret (4, 7) sits after
// "de" on the last row.
TEST_F(AskRenderTest, TheStackBelowTheTranscriptAndTheCaret) {
  pane.tools = std::vector<std::string>{"Read", "Grep", "Glob"};
  ask("q");
  pane.input = "abc\nde";
  pane.context = AskContext{"main.cpp", "/work/repo/main.cpp"};
  clock.advance(3500ms);
  Screen s = draw(40, 8);
  EXPECT_EQ(s.row(4), " Read Grep Glob · ctrl+l clears");
  EXPECT_EQ(s.row(5), " answering 3s · enter waits · draft kept");
  EXPECT_EQ(s.row(6), " ▸ main.cpp");
  EXPECT_EQ(s.row(7), "› de");
  EXPECT_EQ(pane.caret(), (std::pair<std::uint16_t, std::uint16_t>{4, 7}));
  const auto& dark = viewer::kDarkPalette;
  EXPECT_EQ(s.buffer.at(1, 4).fg, dark.green);
  EXPECT_EQ(s.buffer.at(1, 5).fg, dark.accent);
  EXPECT_EQ(s.buffer.at(3, 6).fg, dark.accent);
  EXPECT_EQ(s.buffer.at(0, 7).fg, dark.muted);
  EXPECT_EQ(s.buffer.at(2, 7).fg, dark.text);
  EXPECT_EQ(s.buffer.at(30, 0).bg, dark.background);

  // Three rows: the answering row, the context and the composer, no transcript.
  Screen small = draw(40, 3);
  // With 3 rows, the tools row is the first to go and the transcript gets no rows.
  EXPECT_EQ(small.rows(), (std::vector<std::string>{" answering 3s · enter waits · draft kept", " ▸ main.cpp", "› de"}));
  EXPECT_EQ(pane.scroll.height, 0u);

  apply_ask_event(pane, ev::End{});
  // After End, the tools row says the reader ended.
  EXPECT_EQ(draw(50, 8).row(4), " ended · ask again to restart · ctrl+l clears");
}

// The three one-line blocks are offered and the two-line block is counted as not offered. The row
// starts at the newest, 3/3, and each Tab steps one older, wrapping from 1/3 back to 3/3.
TEST_F(AskRenderTest, TheOfferedRowNumbersCommandsFromTheOldestAndTheRestAreExplained) {
  ask("q");
  apply_ask_event(pane, ev::Text{"```\nls\n```\n\n```\nmake\n```\n\n```\nmake test\n```\n\n```\na\nb\n```\n"});
  apply_ask_event(pane, ev::Finish{});
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    seen.push_back(draw(60, 10).row(8));
    pane.handle_key(KeyEvent::key(KeyCode::Tab)).value();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{" ⌘ make test · 3/3 · 1 not offered", " ⌘ make · 2/3 · 1 not offered",
                                            " ⌘ ls · 1/3 · 1 not offered", " ⌘ make test · 3/3 · 1 not offered"}));
  Screen s = draw(60, 10);
  EXPECT_EQ(s.buffer.at(3, 8).bg, viewer::kDarkPalette.code_background);
  // A narrow row cuts the command, never the count.
  EXPECT_EQ(draw(28, 10).row(8), " ⌘ ma… · 2/3 · 1 not offered");

  // With nothing offered, the not-offered count is explained in a paragraph wrapped over rows 4 to
  // 10, between the "no reader yet" status row and the composer.
  AskPane other{"/w", "claude", clock};
  other.agent = agent_of(ask::AskKind::Claude);
  other.input = "q";
  submit_question(other);
  apply_ask_event(other, ev::Text{"```\na\nb\n```\n\n```\nc\td\n```\n"});
  apply_ask_event(other, ev::Finish{});
  Screen o{tui::Buffer(tui::Rect{0, 0, 40, 12})};
  tui::Frame frame{o.buffer};
  other.render(frame, tui::Rect{0, 0, 40, 12});
  EXPECT_EQ(o.row(3), " no reader yet · ctrl+l clears");
  EXPECT_EQ(o.row(4), "⌘ 2 blocks are not offered: a block");
  EXPECT_EQ(o.row(10), "read — copy it out of the answer above.");
  EXPECT_EQ(o.row(11), "›");
}

// Below 24 columns the text takes every column and no bar is drawn. From 24 columns, one column
// goes to the bar, so lines_width stays 23 and 8 of the 10 rows are transcript. Following the end
// puts top at len minus 8, so the last row is the last word.
TEST_F(AskRenderTest, TheScrollbarColumnIsKeptFrom24ColumnsOn) {
  ask("q");
  std::string lots;
  for (int i = 0; i < 40; ++i) lots += "word" + std::to_string(i) + "\n\n";
  apply_ask_event(pane, ev::Text{lots});
  apply_ask_event(pane, ev::Finish{});

  Screen narrow = draw(23, 10);
  EXPECT_EQ(pane.lines_width, 23u);
  for (std::uint16_t y = 0; y < 8; ++y) EXPECT_NE(narrow.buffer.at(22, y).symbol(), "║");

  Screen wide = draw(24, 10);
  EXPECT_EQ(pane.lines_width, 23u);
  EXPECT_EQ(pane.scroll.height, 8u);
  EXPECT_EQ(pane.scroll.top, pane.scroll.len - 8);  // following the end
  EXPECT_TRUE(wide.row(7).starts_with("word39 ")) << wide.row(7);
  bool bar = true;
  for (std::uint16_t y = 0; y < 8; ++y)
    bar = bar && (wide.buffer.at(23, y).symbol() == "║" || wide.buffer.at(23, y).symbol() == "█");
  EXPECT_TRUE(bar);

  // Scrolled up, a new answer line does not pull the view down.
  pane.handle_key(KeyEvent::key(KeyCode::Home)).value();
  apply_ask_event(pane, ev::Text{"tail"});
  // After Home the first row is still the top of the quoted question.
  EXPECT_TRUE(draw(24, 10).row(0).starts_with("▏ q ")) << pane.scroll.top;
}

// The question is changed in place without a new version, so a draw at the same width and theme
// reuses the cached row "q". Changing the theme rebuilds the cache, so "changed" appears in the
// light palette's colours.
TEST_F(AskRenderTest, TheLineCacheIsRebuiltOnlyForANewVersionWidthOrTheme) {
  ask("q");
  draw(40, 10);
  const auto version = pane.lines_version;
  std::get<AskQuestion>(pane.turns.back()).question = "changed";  // no new version: drawn as it was
  EXPECT_EQ(draw(40, 10).row(0), "▏ q");
  EXPECT_EQ(pane.lines_version, version);
  pane.set_theme(Theme::Light);
  Screen light = draw(40, 10);
  EXPECT_EQ(light.row(0), "▏ changed");
  EXPECT_EQ(light.buffer.at(30, 0).bg, viewer::kLightPalette.background);
  EXPECT_EQ(light.buffer.at(1, 7).fg, viewer::kLightPalette.muted);  // "no reader yet"
  EXPECT_EQ(light.buffer.at(1, 8).fg, viewer::kLightPalette.accent);  // "answering"
  EXPECT_EQ(light.buffer.at(0, 9).fg, viewer::kLightPalette.muted);
}

// The transcript drawn after every event, an answer arriving a few bytes at
// a time among tool rows, notices and a second question, has exactly the
// rows of its whole document rendered at once.
// A flood of notices is drawn as its newest under a note of how many went,
// in the same rows however long the flood ran.
TEST_F(AskRenderTest, AFloodOfNoticesDrawsItsNewestUnderANoteOfTheRest) {
  // The row count taken after 1,000 notices must equal the one after 20,000. The document holds a
  // NOTE with the dropped count, followed by the oldest kept notice, number 20,000 minus
  // kAskNoticesInARow plus one.
  ask("q");
  std::size_t rows = 0;
  for (int i = 1; i <= 20'000; ++i) {
    apply_ask_event(pane, ev::Notice{fmt::format("err {}", i)});
    if (i == 1'000) {
      draw(60, 20);
      rows = pane.transcript_rows();
    }
  }
  const Screen s = draw(60, 20);
  EXPECT_EQ(pane.transcript_rows(), rows);
  EXPECT_NE(transcript_document(pane).find(fmt::format(
                "> [!NOTE]\n> {} earlier notices were dropped: a row of notices keeps its newest {} at most, and 256 "
                "KiB of their text.\n\n> [!WARNING]\n> nolva could not read a line: err {}\n\n",
                20'000 - kAskNoticesInARow, kAskNoticesInARow, 20'000 - kAskNoticesInARow + 1)),
            std::string::npos);
  bool newest_shown = false;
  for (const std::string& row : s.rows()) newest_shown = newest_shown || row.find("err 20000") != std::string::npos;
  EXPECT_TRUE(newest_shown);
}

TEST_F(AskRenderTest, AStreamedTranscriptHasTheRowsOfItsWholeDocument) {
  const std::string answer =
      "# Plan\n\nFirst a paragraph\nover lines.\n\n- one\n- two\n\n  more two\n\n```sh\nmake test\n\nmake "
      "all\n```\n\n> quoted\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nSetext\n---\n\n    indented\n\nlast words  \n\n";
  // The expected rows come from rendering the whole document afresh at 35 columns, one less than
  // the draw, because from 24 columns on one column goes to the scrollbar.
  auto expect_whole = [&](const std::string& when) {
    Screen s = draw(36, 12);
    const std::vector<tui::Line> want = viewer::render_markdown(transcript_document(pane), 35, pane.light).lines;
    ASSERT_EQ(pane.transcript_rows(), want.size()) << when;
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(pane.transcript_row(i), want[i]) << when << ", row " << i;
  };
  for (int round = 0; round < 2; ++round) {
    ask(round == 0 ? "what now?" : "and then?");
    expect_whole("asked");
    apply_ask_event(pane, ev::Thinking{});
    expect_whole("thinking");
    // Chunk lengths cycle from 1 to 7 bytes, so blocks and markers are cut at many points. A tool
    // and a notice are added whenever the offset falls between 40 and 48.
    for (std::size_t at = 0, step = 1; at < answer.size(); at += step, step = step % 7 + 1) {
      apply_ask_event(pane, ev::Text{answer.substr(at, step)});
      expect_whole("after " + std::to_string(at + step) + " bytes");
      if (at > 40 && at < 48) {
        apply_ask_event(pane, ev::Tools{{{"Read", "/work/repo/src/a.cpp"}}});
        expect_whole("a tool");
        add_ask_notice(pane, "a line on standard error");
        expect_whole("a notice");
      }
    }
    apply_ask_event(pane, ev::Finish{.total_cost_usd = 0.5, .duration_ms = 4000, .result = "last words"});
    expect_whole("finished");
    // Text after Finish is still appended and must show in the rows.
    apply_ask_event(pane, ev::Text{" and late"});
    expect_whole("late text");
  }
  pane.set_theme(Theme::Light);
  expect_whole("light");
  // A fresh conversation whose first question reads as the last one's did
  // starts its transcript afresh too.
  for (const char* text : {"aaaa", "bbbbb"}) {
    // Both fresh conversations ask "fresh" but get different answers, so rows kept from the one
    // before would not match.
    pane.handle_key(KeyEvent::character('l', pty::KeyModifiers::Control)).value();
    ask("fresh");
    apply_ask_event(pane, ev::Text{text});
    expect_whole(std::string("a fresh conversation answered ") + text);
  }
}

TEST_F(AskRenderTest, AnUnavailablePaneSaysWhyAndDrawsNoComposer) {
  // A string in place of an agent makes the pane unavailable, with that text as its reason.
  pane.agent = std::string("nolva is hosting `codex`, and\n\nthis pane cannot ask it.");
  Screen s = draw(40, 6);
  // The status row cuts the reason to 40 columns. The body shows it line by line with its
  // backticks and a blank line kept blank, and no composer is drawn.
  EXPECT_EQ(s.row(0), " ask unavailable · nolva is hosting `co…");
  EXPECT_EQ(s.buffer.at(1, 0).fg, viewer::kDarkPalette.caution);
  EXPECT_EQ(s.row(1), "nolva is hosting `codex`, and");
  EXPECT_EQ(s.row(2), "");
  EXPECT_EQ(s.row(3), "this pane cannot ask it.");
  EXPECT_EQ(s.row(5), "");
  EXPECT_EQ(pane.caret(), std::nullopt);
}

TEST_F(AskRenderTest, AnEmptyAreaKeepsTheScrollInsideTheLines) {
  ask("q");
  draw(40, 10);
  // A top far past the lines, then an empty area: the draw sets the height to 0 and brings top
  // back to the row count.
  pane.scroll.top = 99;
  draw(0, 10);
  EXPECT_EQ(pane.scroll.height, 0u);
  EXPECT_EQ(pane.scroll.top, pane.transcript_rows());
  EXPECT_EQ(pane.caret(), std::nullopt);
}

TEST_F(AskRenderTest, AnswersRenderAsMarkdown) {
  ask("q");
  apply_ask_event(pane, ev::Text{"# Title\n\nSome **bold** text.\n\n```sh\nmake\n```\n"});
  apply_ask_event(pane, ev::Finish{.duration_ms = 1200});
  Screen s = draw(40, 16);
  std::vector<std::string> rows = s.rows();
  EXPECT_NE(std::ranges::find(rows, "Some bold text."), rows.end());
  auto title = std::ranges::find_if(rows, [](const std::string& r) { return r.find("Title") != std::string::npos; });
  ASSERT_NE(title, rows.end());
  // Heading and bold markers are not drawn, the title takes heading1's colour, and a single
  // offered block shows "1/1" with no not-offered count.
  EXPECT_EQ(title->find('#'), std::string::npos);
  std::uint16_t y = std::uint16_t(title - rows.begin());
  EXPECT_EQ(s.buffer.at(*s.find(y, "Title"), y).fg, viewer::kDarkPalette.heading1);
  EXPECT_NE(std::ranges::find(rows, " ⌘ make · 1/1"), rows.end());
}

}  // namespace
}  // namespace nolva::panes
