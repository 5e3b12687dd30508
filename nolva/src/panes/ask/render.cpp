// The ask view's drawing: transcript document, status rows, composer and caret.
#include "panes/ask/render.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "panes/viewer/markdown.hpp"
#include "panes/viewer/markdown_palette.hpp"
#include "platform/path_text.hpp"
#include "text.hpp"
#include "text/scroll.hpp"
#include "white_space.hpp"

namespace nolva::panes {

namespace {

// The widest, in columns, a tool's detail is shown in its label, measured after its white space is
// collapsed and the workspace prefix is taken off; longer detail is cut by fit_to_width.
constexpr std::size_t kToolDetailColumns = 80;

// The empty transcript's opening for every agent not of the Copilot kind, and also when no agent
// resolved or none is available; kKeyHelp always follows it.
constexpr std::string_view kClaudeIntro =
    "Ask a second Claude about what is in front of you. It can read this repository — `Read`, `Grep` and `Glob`, "
    "and the row along the bottom is the list it actually got — and it has no tool that can change a file.";

constexpr std::string_view kCopilotIntro =
    "Ask a second Copilot about what is in front of you. Each question is one `copilot -p`, resuming a session of "
    "its own so that it remembers the last, and nolva refuses it `shell`, `write`, `edit`, `web_fetch` and "
    "`web_search` — so it has no tool that can change a file and none that reaches the network.\n\n**Three things "
    "are weaker here than in the Claude version of this pane, and they are worth knowing before you lean on it.** "
    "Copilot publishes no line announcing what it was given, so the row along the bottom cannot show you the tools "
    "it actually got — nolva can tell you what it asked for and not what was granted. It publishes no cost or "
    "duration either, so a finished turn is not labelled with what it cost. And **none of this has ever been "
    "run**: the flags come from GitHub's documentation rather than from a session anybody watched. A repository's "
    "own instructions file, and any MCP server you have configured, still load.\n\nThe conversation is a named "
    "session, so it is in your own `copilot --resume` list afterwards, under `nolva-ask-`.";

// Used as a runtime format string with one placeholder, filled with the workspace directory, so
// any literal brace added to this text has to be doubled or formatting fails at run time.
constexpr std::string_view kKeyHelp =
    "\n\n- `enter` sends what you have typed; `ctrl+enter` starts a new line inside it.\n- `ctrl+l` ends the "
    "conversation and starts a fresh one. Worth doing when you move to another file: everything said so far is "
    "sent again as context on the next question, so a conversation left open is one you keep paying for.\n- `tab` "
    "picks a command out of an answer, and `enter` on an empty box types it into the shell **without running "
    "it**. A block of more than one line, or one carrying a control character, is never offered: a command nolva "
    "had to rewrite to send is a command nobody read.\n- `esc` clears what you have typed, and hands focus back "
    "once there is nothing left to clear.\n- `↑ ↓ pgup pgdn home end` move the transcript. The letters are letters "
    "in here, because this is a box you type into.\n\nNothing is remembered between sessions, and closing nolva "
    "ends the conversation.\n\nIt reads `{}`\n";

// One block is singular; zero and two or more take the plural.
std::string_view not_offered_text(std::uint64_t k) {
  return k == 1 ? "block is not offered" : "blocks are not offered";
}

// The foreground of palette entry `entry`, taken from the light or dark markdown palette by
// `pane.light`; the bottom rows use 1 for text, 2 for muted, 5 for accent and 6 for the tool list.
tui::Style colour(const AskPane& pane, std::size_t entry) {
  return tui::fg(viewer::markdown_palette(pane.light).entry(entry));
}

// Each label is wrapped in one backtick code span, so a backtick of its own would close that span
// early; it becomes an apostrophe instead.
std::string no_backticks(std::string s) {
  std::ranges::replace(s, '`', '\'');
  return s;
}

// A question turn's quote, context and tool row: what comes before its answer.
void append_question_head(std::string& doc, const AskPane& pane, const AskQuestion& q) {
  // Every line of the question becomes a quoted line, the last included even when empty: "a\r\nb"
  // gives "> a  \n> b\n". A carriage return is dropped only when a newline follows it.
  std::string_view rest = q.question;
  while (true) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) line.remove_suffix(1);
    doc += "> ";
    doc += line;
    // A hard break keeps the user's line break, which markdown would join.
    if (nl != std::string_view::npos) doc += "  ";
    doc += '\n';
    if (nl == std::string_view::npos) break;
    rest = rest.substr(nl + 1);
  }
  // The blank quoted line keeps the context path as its own paragraph inside the quote.
  if (q.context) doc += fmt::format(">\n> ▸ `{}`\n", *q.context);
  doc += '\n';
  // The row appears only once a tool was used or the agent is thinking; the leading "⋯ " marks a
  // turn that has not finished.
  if (!q.tools.empty() || q.thinking) {
    std::vector<std::string> items;
    for (const auto& use : q.tools) items.push_back(tool_use_label(pane, use));
    if (q.thinking) items.emplace_back("*thinking…*");
    if (!q.finished) doc += "⋯ ";
    doc += fmt::format("{}\n\n", fmt::join(items, " · "));
  }
}

// The answer as the transcript shows it: without its trailing white space,
// empty when it holds nothing else.
std::string_view shown_answer(const AskQuestion& q) { return trim_white_space_end(q.answer); }

// What follows the shown answer: the blank line after it (or the word for
// an answer with nothing in it), the error and the label.
void append_question_end(std::string& doc, const AskQuestion& q) {
  // A non-blank answer is closed with a blank line; an empty one shows a placeholder that tells a
  // finished turn with nothing in it from one still waiting.
  if (!shown_answer(q).empty())
    doc += "\n\n";
  else
    doc += q.finished ? "*nothing came back*\n\n" : "*…*\n\n";
  // Collapsing keeps an error of several lines on the one quoted line the callout is written as.
  if (q.error) doc += fmt::format("> [!CAUTION]\n> {}\n\n", collapse_whitespace(*q.error));
  // Empty when neither a duration nor a cost came back, and then no code span is written.
  std::string label = turn_label(q.duration_ms, q.cost);
  if (!label.empty()) doc += fmt::format("`{}`\n\n", label);
}

// A notice with `dropped` above 0 writes only the summary note, since its text is empty; the byte
// limit is shown in KiB, 256 for the current limit. Any other notice is a warning with its repeat
// count, such as " (×3)".
void append_turn(std::string& doc, const AskPane& pane, const AskTurn& turn) {
  if (const auto* n = std::get_if<AskNotice>(&turn)) {
    if (n->dropped > 0) {
      doc += fmt::format("> [!NOTE]\n> {} earlier {} dropped: a row of notices keeps its newest {} at most, and "
                         "{} KiB of their text.\n\n",
                         n->dropped, n->dropped == 1 ? "notice was" : "notices were", kAskNoticesInARow,
                         kAskNoticeBytesInARow >> 10);
      return;
    }
    doc += "> [!WARNING]\n> ";
    doc += collapse_whitespace(n->text);
    if (n->repeats > 1) doc += fmt::format(" (×{})", n->repeats);
    doc += "\n\n";
    return;
  }
  const auto& q = std::get<AskQuestion>(turn);
  append_question_head(doc, pane, q);
  doc += shown_answer(q);
  append_question_end(doc, q);
}

// Scans from the end, so notices after the newest question are passed over; none when the turns
// hold only notices.
std::optional<std::size_t> newest_question_index(const AskPane& pane) {
  for (std::size_t i = pane.turns.size(); i-- > 0;)
    if (std::holds_alternative<AskQuestion>(pane.turns[i])) return i;
  return std::nullopt;
}

// Brings the rendered transcript up to date for `width`. While the newest
// question and everything before its answer stay as they were, its answer
// only grows: the body takes what it has gained, and the rendering keeps
// the blocks that have settled. Anything else starts the body afresh.
void update_transcript(AskPane& pane, std::size_t width) {
  viewer::GrowingMarkdown& t = pane.transcript;
  const std::optional<std::size_t> newest = newest_question_index(pane);
  // With no question there is nothing to grow, so the whole document, intro or notices, is
  // rendered over an empty body, and the shape is cleared so the next question starts afresh.
  if (!newest) {
    t.reset({}, width, pane.light);
    pane.transcript_shape.reset();
    t.render(transcript_document(pane));
    return;
  }
  const auto& q = std::get<AskQuestion>(pane.turns[*newest]);
  // The head holds the tool row, the thinking mark and the running "⋯", so any change to them
  // makes the shape differ and forces a rebuild.
  AskPane::TranscriptShape shape{pane.conversation, *newest, {}};
  append_question_head(shape.head, pane, q);
  const std::string_view answer = shown_answer(q);
  // Growth also needs the same width and theme, and a shown answer no shorter than before.
  // Trailing white space is held back by shown_answer: "Hi " shows 2 bytes, and once it is "Hi
  // there" the 6 bytes " there" are appended.
  const bool grows = pane.transcript_shape == shape && t.width() == width && t.light() == pane.light &&
                     answer.size() >= pane.transcript_answer;
  if (grows) {
    t.append(answer.substr(pane.transcript_answer));
  } else {
    std::string body;
    for (std::size_t i = 0; i < *newest; ++i) append_turn(body, pane, pane.turns[i]);
    body += shape.head;
    body += answer;
    t.reset(std::move(body), width, pane.light);
    // Set again on each rebuild, together with the body and shape.
    t.set_long_block_bytes(pane.long_block_bytes);
    pane.transcript_shape = std::move(shape);
  }
  // Recorded after both branches so the next call appends only what comes after it.
  pane.transcript_answer = answer.size();
  // The tail changes in place as the turn goes on (placeholder, error, label, later notices), so
  // it is built afresh each time and passed to render instead of going into the growing body.
  std::string tail;
  append_question_end(tail, q);
  for (std::size_t i = *newest + 1; i < pane.turns.size(); ++i) append_turn(tail, pane, pane.turns[i]);
  t.render(tail);
}

// The whole seconds the running turn has waited; none without a start.
std::optional<std::uint64_t> waited_seconds(const AskPane& pane, const AskQuestion& q) {
  // A clock earlier than the start reads as 0; the rest truncates, so 2.9 seconds shows as 2.
  if (!q.started) return std::nullopt;
  auto elapsed = pane.clock().now() - *q.started;
  if (elapsed.count() < 0) return 0;
  return std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

// Paints every cell of the area with blanks in `style`, so cells that nothing else draws keep the
// background.
void fill(tui::Buffer& buf, tui::Rect area, const tui::Style& style) {
  const std::string blank(area.width, ' ');
  for (std::uint16_t y = area.y; y < area.bottom(); ++y) buf.set_stringn(area.x, y, blank, area.width, style);
}

}  // namespace

// Only the text after the last newline is shown. Its tail is cut to width − 3 so that the "› "
// prefix (2 columns) plus the text leaves the caret inside the row: at width 10, 7 columns of text
// put the caret at most at column 9. A width of 2 or less shows no text.
std::pair<std::string, std::uint16_t> input_row(std::string_view input, std::size_t width) {
  std::size_t nl = input.rfind('\n');
  // Tabs go to their stops before the rest of the controls become U+FFFD.
  std::string last = shown_text(expand_tabs(nl == std::string_view::npos ? input : input.substr(nl + 1)));
  std::string cut = width > 2 ? fit_tail_to_width(last, width - 3) : std::string();
  std::size_t caret = 2 + str_width(cut);
  return {std::move(cut), std::uint16_t(std::min<std::size_t>(caret, 0xFFFF))};
}

// The workspace prefix is matched as text and then any separators are stripped, so "/ws/src/a.cpp"
// under "/ws" shows as "src/a.cpp".
std::string tool_use_label(const AskPane& pane, const ask::ToolUse& use) {
  std::string label = no_backticks(use.name);
  if (use.detail) {
    std::string_view detail = *use.detail;
    const std::string dir = platform::path_to_utf8(pane.workspace_dir);
    if (!dir.empty() && detail.starts_with(dir)) {
      detail.remove_prefix(dir.size());
      while (!detail.empty() && (detail.front() == '/' || detail.front() == '\\')) detail.remove_prefix(1);
    }
    label += ' ';
    label += no_backticks(fit_to_width(collapse_whitespace(detail), kToolDetailColumns));
  }
  return fmt::format("`{}`", label);
}

// Below one minute only whole seconds show (59999 → "59s"); from a minute on, 125400 → "2m 05s".
// Cost has four decimals, and when both are present they are joined by " · ".
std::string turn_label(std::optional<std::uint64_t> duration_ms, std::optional<double> cost) {
  std::string duration;
  if (duration_ms) {
    const std::uint64_t d = *duration_ms;
    duration = d > 59999 ? fmt::format("{}m {:02}s", d / 60000, (d / 1000) % 60) : fmt::format("{}s", d / 1000);
  }
  if (!cost) return duration;
  return duration.empty() ? fmt::format("${:.4f}", *cost) : fmt::format("{} · ${:.4f}", duration, *cost);
}

// Without turns, the intro is chosen by the resolved agent's kind and the key help names the
// workspace directory.
std::string transcript_document(const AskPane& pane) {
  if (pane.turns.empty()) {
    const ask::AskAgent* agent = pane.resolved_agent();
    std::string doc(agent && agent->kind == ask::AskKind::Copilot ? kCopilotIntro : kClaudeIntro);
    doc += fmt::format(fmt::runtime(kKeyHelp), platform::path_to_utf8(pane.workspace_dir));
    return doc;
  }
  std::string doc;
  for (const AskTurn& turn : pane.turns) append_turn(doc, pane, turn);
  return doc;
}

// Rows go top to bottom: status, offered command or why none was offered, running turn, context,
// input. The input row is last, and render keeps the bottom rows when the height is short.
std::vector<tui::Line> bottom_rows(const AskPane& pane, std::size_t width) {
  const tui::Style text = colour(pane, 1), muted = colour(pane, 2), accent = colour(pane, 5);
  std::vector<tui::Line> rows;
  auto push = [&](std::vector<tui::Span> spans) { rows.push_back(fit_line(tui::Line(std::move(spans)), width)); };

  // Status.
  std::vector<tui::Span> status{tui::Span(" ")};
  const ask::AskAgent* agent = pane.resolved_agent();
  // The first matching case wins: an ended reader, then the tool list received, then the Copilot
  // kind, which publishes none, else no reader yet.
  if (pane.reader_gone)
    status.emplace_back("ended · ask again to restart", muted);
  else if (pane.tools && !pane.tools->empty())
    status.emplace_back(fmt::format("{}", fmt::join(*pane.tools, " ")), colour(pane, 6));
  else if (agent && agent->kind == ask::AskKind::Copilot)
    status.emplace_back("copilot · no tool list to show", muted);
  else
    status.emplace_back("no reader yet", muted);
  if (!pane.turns.empty()) {
    status.emplace_back(" · ", muted);
    status.emplace_back("ctrl+l clears", muted);
  }
  push(std::move(status));

  // Offered commands.
  if (std::optional<std::string_view> command = selected_command(pane)) {
    const std::size_t n = pane.offered.size();
    // The selection counts back from the newest command: with 4 offered, selection 0 shows 4/4 and
    // 1 shows 3/4, and anything at 3 or more shows 1/4.
    const std::size_t place = n - std::min<std::size_t>(pane.selection, n - 1);
    std::string count = fmt::format(" · {}/{}", place, n);
    std::string skipped = pane.not_offered > 0 ? fmt::format(" · {} not offered", pane.not_offered) : std::string();
    // Saturating, so a narrow pane leaves the command 0 columns instead of wrapping round.
    const std::size_t room = sub_sat(width, str_width(" ⌘ ") + str_width(count) + str_width(skipped));
    std::vector<tui::Span> row{tui::Span(" ⌘ ", muted),
                               tui::Span(fit_to_width(*command, room),
                                         text.bg_(viewer::markdown_palette(pane.light).code_background)),
                               tui::Span(std::move(count), muted)};
    if (!skipped.empty()) row.emplace_back(std::move(skipped), muted);
    push(std::move(row));
  } else if (pane.not_offered > 0) {
    std::string why = fmt::format(
        "⌘ {} {}: a block travels only when it is one line and holds nothing but printable text. Joining lines, "
        "or typing an escape the screen does not show, would put something at your prompt that nobody read — copy "
        "it out of the answer above.",
        pane.not_offered, not_offered_text(pane.not_offered));
    // The explanation is wrapped over as many rows as it needs, with a width of at least 1.
    for (auto& line : split_lines(why, std::max<std::size_t>(width, 1), muted))
      rows.push_back(fit_line(std::move(line), width));
  }

  // The running turn.
  if (const AskQuestion* q = newest_question(pane); q && !q->finished) {
    std::optional<std::uint64_t> waited = waited_seconds(pane, *q);
    push({tui::Span(waited ? fmt::format(" answering {}s", *waited) : std::string(" answering"), accent),
          tui::Span(" · enter waits · draft kept", muted)});
  }

  if (pane.context) push({tui::Span(" ▸ ", muted), tui::Span(pane.context->label, accent)});

  push({tui::Span("› ", muted), tui::Span(input_row(pane.input, width).first, text)});
  return rows;
}

// The area is kept for the caret. An empty area draws nothing, but the scroll state is still
// brought in line with the transcript's length.
void AskPane::render(tui::Frame& frame, tui::Rect at) {
  area = at;
  if (at.is_empty()) {
    scroll.len = transcript_rows();
    scroll.height = 0;
    scroll.top = std::min(scroll.top, scroll.len);
    return;
  }
  // Runs before the bottom rows are built, since they read `offered`, `selection` and
  // `not_offered`.
  extract_offered_commands(*this);
  tui::Buffer& buf = frame.buffer;
  const auto& palette = viewer::markdown_palette(light);
  fill(buf, at, tui::fg(palette.text).bg_(palette.background));

  std::uint16_t top = at.y;
  std::uint16_t bottom = at.bottom();
  const std::string* why = unavailable();
  // When unavailable, one status row goes at the top and there are no bottom rows; the reason's
  // wrapped lines fill the space below it.
  if (why) {
    buf.set_line(at.x, top++,
                 fit_line(tui::Line(std::vector<tui::Span>{tui::Span(" ask unavailable · ", colour(*this, 8)),
                                                           tui::Span(collapse_whitespace(*why), colour(*this, 2))}),
                          at.width),
                 at.width);
  } else {
    std::vector<tui::Line> rows = bottom_rows(*this, at.width);
    const std::size_t shown = std::min<std::size_t>(rows.size(), at.height);
    // When the rows outnumber the height, the ones at the top are dropped, so the input row stays
    // on the pane's last line.
    bottom = std::uint16_t(at.bottom() - shown);
    std::uint16_t y = bottom;
    for (std::size_t i = rows.size() - shown; i < rows.size(); ++i) buf.set_line(at.x, y++, rows[i], at.width);
  }

  const std::uint16_t rows = bottom > top ? std::uint16_t(bottom - top) : 0;
  // One column is left for the scrollbar only when the pane is wide enough to carry one.
  const std::uint16_t width = at.width >= kNarrowestWithScrollbar ? std::uint16_t(at.width - 1) : at.width;
  // The lines are rebuilt only when the version or width changed, so every change to what the
  // transcript shows must raise `version`.
  if (lines_version != version || lines_width != width) {
    if (why)
      lines = split_lines(*why, width, colour(*this, 2));
    else
      update_transcript(*this, width);
    lines_version = version;
    lines_width = width;
  }

  scroll.len = transcript_rows();
  scroll.height = rows;
  // Following pins the view to the bottom; otherwise the top is pulled back when the content has
  // shrunk beneath it.
  if (follow || scroll.top > scroll.max_top()) scroll.top = scroll.max_top();
  for (std::uint16_t r = 0; r < rows && scroll.top + r < scroll.len; ++r)
    buf.set_line(at.x, std::uint16_t(top + r), transcript_row(scroll.top + r), width);
  draw_scrollbar(scroll, buf, tui::Rect{at.x, top, at.width, rows});
}

std::size_t AskPane::transcript_rows() const { return unavailable() ? lines.size() : transcript.size(); }

tui::Line AskPane::transcript_row(std::size_t i) const { return unavailable() ? lines[i] : transcript.row(i); }

// The caret sits on the pane's last row, where render puts the input row. An empty area returns
// first, so width − 1 cannot wrap, and the column is clamped to the last cell.
std::optional<std::pair<std::uint16_t, std::uint16_t>> AskPane::caret() const {
  if (unavailable() || area.is_empty()) return std::nullopt;
  const std::uint16_t column = std::min<std::uint16_t>(std::uint16_t(area.width - 1), input_row(input, area.width).second);
  return std::pair<std::uint16_t, std::uint16_t>{column, std::uint16_t(area.height - 1)};
}

}  // namespace nolva::panes
