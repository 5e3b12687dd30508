// The ask view's model and keys: the transcript the session's events build,
// the composer, the context, the offered commands and the second agent.
#include "panes/ask.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "agents.hpp"
#include "panes/key_chords.hpp"
#include "panes/viewer/markdown/events.hpp"
#include "panes/viewer/markdown/growing.hpp"
#include "platform/path_text.hpp"
#include "text.hpp"
#include "text/scroll.hpp"
#include "tui/buffer.hpp"
#include "white_space.hpp"

namespace nolva::panes {

namespace {

constexpr std::string_view kReaderGone =
    "the reader has gone. Asking again starts a fresh one, which will not remember this conversation — nothing "
    "here is persisted, by design.";
// Notices that quote agent text collapse its white space and cut it to this many columns.
constexpr std::size_t kNoticeColumns = 200;

bool holds_more_than_white_space(std::string_view s) { return !trim_white_space(s).empty(); }

// Walks the text one UTF-8 scalar at a time and tests each decoded scalar, not each byte.
bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (tui::is_control(tui::next_scalar(s, i))) return true;
  return false;
}

// The newest question is the last AskQuestion in turns, whatever notices follow it; null when
// there is none.
AskQuestion* newest_question_mut(AskPane& pane) {
  for (auto it = pane.turns.rbegin(); it != pane.turns.rend(); ++it)
    if (auto* q = std::get_if<AskQuestion>(&*it)) return q;
  return nullptr;
}

// Tools and Thinking events go only to an unfinished newest question, so any that arrive after its
// Finish are dropped.
AskQuestion* running_question(AskPane& pane) {
  AskQuestion* q = newest_question_mut(pane);
  return q && !q->finished ? q : nullptr;
}

// Answer text, as far as the answer keeps it: text past the pane's most is
// dropped, cut at a character's start so that the answer stays whole UTF-8,
// and the turn marked.
void append_answer(const AskPane& pane, AskQuestion& q, std::string_view text) {
  // The cut keeps whole characters. With room for 2 more bytes, text "é!" keeps "é"; with "aé",
  // the byte at 2 is é's second, so keep drops back to 1 and only "a" is added. keep is always
  // below text.size() here, so text[keep] is in range. Once overflowed is set, later Text events
  // are ignored.
  if (const std::size_t most = pane.answer_max_bytes; q.answer.size() + text.size() > most) {
    std::size_t keep = most > q.answer.size() ? most - q.answer.size() : 0;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    text = text.substr(0, keep);
    q.overflowed = true;
  }
  q.answer += text;
}

// The version bump makes extract_offered_commands read the answers again; dirty makes the next
// tick report a redraw.
void changed(AskPane& pane) {
  ++pane.version;
  pane.dirty = true;
}

std::string cut_notice(std::string_view text) { return fit_to_width(collapse_whitespace(text), kNoticeColumns); }

// Up, Down, Home, End, PageUp, PageDown, Ctrl+D and Ctrl+U; the letters the
// shared scroll keys also take are text in the composer.
bool is_transcript_key(const pty::KeyEvent& key) {
  using pty::KeyCode;
  switch (key.code) {
    case KeyCode::Up:
    case KeyCode::Down:
    case KeyCode::Home:
    case KeyCode::End:
    case KeyCode::PageUp:
    case KeyCode::PageDown: return true;
    case KeyCode::Char:
      return pty::has(key.modifiers, pty::KeyModifiers::Control) && (key.ch == 'd' || key.ch == 'u');
    default: return false;
  }
}

// follow is true when the view stands at or past the last top row.
void update_follow(AskPane& pane) { pane.follow = pane.scroll.top >= pane.scroll.max_top(); }

KeyOutcome scroll_transcript(AskPane& pane, const pty::KeyEvent& key) {
  pty::KeyEvent plain = key;
  // Ctrl+Alt (AltGr) d and u scroll as Ctrl+D and Ctrl+U.
  if (key.code == pty::KeyCode::Char) plain.modifiers = pty::KeyModifiers::Control;
  ScrollMove move = scroll_by_key(pane.scroll, plain);
  update_follow(pane);
  return move == ScrollMove::Moved ? KeyOutcome::Handled : KeyOutcome::Ignored;
}

// Runs on Ctrl+L. Bumping conversation forces the offered-command cache to rebuild, and
// clear_requested is left set for whatever reads it.
void fresh_conversation(AskPane& pane) {
  pane.turns.clear();
  pane.offered.clear();
  pane.tools.reset();
  pane.handoff_request.reset();
  pane.offered_version.reset();
  pane.not_offered = 0;
  pane.selection = 0;
  pane.scroll = ScrollState{};
  pane.reader_gone = false;
  pane.clear_requested = true;
  pane.follow = true;
  ++pane.conversation;
  changed(pane);
}

// Steps back over continuation bytes to the character's lead byte and erases from there. Example:
// "aé" (61 C3 A9) stops at C3 and leaves "a". A plain ASCII last byte, or continuation bytes with
// no lead byte before them, lose just one byte.
void remove_last_character(std::string& s) {
  std::size_t i = s.size();
  while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i;
  // A stray continuation byte alone goes by itself.
  if (i == 0 || (static_cast<unsigned char>(s[i - 1]) & 0x80) == 0) {
    s.pop_back();
    return;
  }
  s.erase(i - 1);
}

// A fenced block's text to the command it offers; none when it offers nothing,
// and `counted` set when the block is one the pane must say it did not offer.
std::optional<std::string> block_command(std::string_view text, bool& counted) {
  // Lines are split on line feeds, with a trailing carriage return dropped, and blank lines are
  // skipped. Exactly one line with no control characters offers itself trimmed, so "\n  ls -la
  // \n" offers "ls -la". More lines, or a control character, count the block as not offered; a
  // blank block does neither.
  counted = false;
  std::vector<std::string_view> kept;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (holds_more_than_white_space(line)) kept.push_back(line);
  }
  if (kept.empty()) return std::nullopt;
  if (kept.size() > 1 || has_control(kept.front())) {
    counted = true;
    return std::nullopt;
  }
  return std::string(trim_white_space(kept.front()));
}

}  // namespace

// ---- the second agent ----

std::variant<ask::AskAgent, std::string> resolve_ask_agent(std::string_view host, const ProgramPlanner& planner) {
  // Only the built-in agents named claude and copilot can serve. Their programs are tried in
  // order, and the first that is both found and planned wins. The refusal names every program
  // tried, as "`a`, `b`", along with the last error met.
  const AgentEntry* entry = find_builtin_agent(host);
  if (!entry || (entry->name != "claude" && entry->name != "copilot"))
    return fmt::format(
        "nolva is hosting `{0}`, and this pane is a second copy of the agent you are already talking to — started "
        "in whatever print mode that agent publishes, with its writing tools taken away. nolva knows two: `claude` "
        "and `copilot`. `{0}` is neither, and nolva will not quietly start an agent you did not ask for — it hosts "
        "the one you named. The question can still be asked of the session in the left pane, which is the agent "
        "you chose.",
        host);
  const ask::AskKind kind = entry->name == "claude" ? ask::AskKind::Claude : ask::AskKind::Copilot;
  std::string last_error;
  std::string tried;
  for (const std::string& program : entry->programs) {
    if (!tried.empty()) tried += ", ";
    tried += fmt::format("`{}`", program);
    auto file = planner.find(program);
    if (!file) {
      last_error = file.error();
      continue;
    }
    auto launch = planner.plan(*file, {});
    if (!launch) {
      last_error = launch.error();
      continue;
    }
    return ask::AskAgent{kind, std::move(*launch)};
  }
  return fmt::format(
      "nolva has nothing to ask: it looked for the `{}` it is hosting and did not find one. Tried: {}. {}\n\nThat "
      "is odd rather than ordinary — this session started one, so there was one when it began. {}",
      entry->name, tried, last_error, entry->install);
}

const ask::AskAgent* AskPane::resolved_agent() const {
  // A monostate agent means not yet resolved. The first call stores either the agent or the
  // refusal text, and later calls return that stored result without resolving again.
  if (std::holds_alternative<std::monostate>(agent)) {
    auto found = resolve_ask_agent(agent_name);
    if (auto* a = std::get_if<ask::AskAgent>(&found))
      agent = std::move(*a);
    else
      agent = std::move(std::get<std::string>(found));
  }
  return std::get_if<ask::AskAgent>(&agent);
}

const std::string* AskPane::unavailable() const {
  // Resolves first, so any method that asks unavailable() also settles the agent.
  resolved_agent();
  return std::get_if<std::string>(&agent);
}

// ---- the transcript ----

std::string collapse_whitespace(std::string_view text) {
  // Each run of white space becomes one space, and runs at either end vanish: "  a \n b  " gives
  // "a b".
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    char32_t c = tui::next_scalar(text, i);
    if (is_whitespace(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out.append(text.substr(at, i - at));
  }
  return out;
}

const AskQuestion* newest_question(const AskPane& pane) {
  // The cast only lets the shared search run; nothing is changed through it.
  return newest_question_mut(const_cast<AskPane&>(pane));
}

bool question_running(const AskPane& pane) {
  const AskQuestion* q = newest_question(pane);
  return q && !q->finished;
}

namespace {

// The row of notices at the transcript's end keeps kAskNoticesInARow of them
// and kAskNoticeBytesInARow of their text: the oldest go, counted in the
// row's first entry.
void keep_notices_in_a_row(AskPane& pane) {
  // Finds where the trailing run of notices starts. turns[first] is a notice because
  // add_ask_notice calls this right after appending one.
  std::size_t first = pane.turns.size();
  while (first > 0 && std::holds_alternative<AskNotice>(pane.turns[first - 1])) --first;
  // An entry at the head of the run with dropped above zero is the counter of notices already
  // dropped; it stands outside both limits.
  const bool counted = std::get<AskNotice>(pane.turns[first]).dropped > 0;
  const std::size_t oldest = first + (counted ? 1 : 0);
  std::size_t kept = pane.turns.size() - oldest;
  std::size_t bytes = 0;
  for (std::size_t i = oldest; i < pane.turns.size(); ++i) bytes += std::get<AskNotice>(pane.turns[i]).text.size();
  std::uint64_t dropped = 0;
  std::size_t gone = 0;
  // The newest notice is always kept, whatever its size, and each dropped notice adds its repeats
  // to the count.
  while (kept > 1 && (kept > kAskNoticesInARow || bytes > kAskNoticeBytesInARow)) {
    const AskNotice& n = std::get<AskNotice>(pane.turns[oldest + gone]);
    dropped += n.repeats;
    bytes -= n.text.size();
    --kept;
    ++gone;
  }
  if (gone == 0) return;
  // With no counter yet, the oldest dropped notice's slot becomes the counter and the other
  // dropped notices are erased. Example: with no counter and one notice too many, that oldest
  // becomes {empty, 1, its repeats} and nothing is erased; the next notice over the limit then
  // adds to that counter and erases one.
  if (counted) {
    std::get<AskNotice>(pane.turns[first]).dropped += dropped;
    pane.turns.erase(pane.turns.begin() + std::ptrdiff_t(oldest), pane.turns.begin() + std::ptrdiff_t(oldest + gone));
  } else {
    pane.turns[first] = AskNotice{{}, 1, dropped};
    pane.turns.erase(pane.turns.begin() + std::ptrdiff_t(first + 1), pane.turns.begin() + std::ptrdiff_t(first + gone));
  }
}

}  // namespace

void add_ask_notice(AskPane& pane, std::string text) {
  // A notice equal to the last one raises that notice's repeats instead of adding a turn; a
  // counter entry never takes repeats.
  auto* last = pane.turns.empty() ? nullptr : std::get_if<AskNotice>(&pane.turns.back());
  if (last && last->dropped == 0 && last->text == text) {
    ++last->repeats;
  } else {
    pane.turns.emplace_back(AskNotice{std::move(text), 1});
    keep_notices_in_a_row(pane);
  }
  changed(pane);
}

void set_ask_context(AskPane& pane, std::optional<AskContext> context) {
  // Only marks dirty and does not bump version, since the context changes no answer and so no
  // offered command.
  if (pane.context == context) return;
  pane.context = std::move(context);
  pane.dirty = true;
}

KeyOutcome submit_question(AskPane& pane) {
  // Ignored while a question runs, so the composer keeps its text. A held context is sent once: it
  // is taken out of the pane, and its path is appended after a blank line to the text in
  // pending_question. The turn keeps the question and the path apart.
  if (question_running(pane)) return KeyOutcome::Handled;
  AskQuestion turn;
  turn.question = std::string(trim_white_space(pane.input));
  pane.input.clear();
  std::string to_send = turn.question;
  if (std::optional<AskContext> held = std::exchange(pane.context, std::nullopt)) {
    std::string path = platform::path_to_utf8(held->path);
    to_send += "\n\n" + path;
    turn.context = std::move(path);
  }
  pane.pending_question = std::move(to_send);
  turn.started = pane.clock().now();
  pane.turns.emplace_back(std::move(turn));
  pane.follow = true;
  changed(pane);
  return KeyOutcome::Handled;
}

void apply_ask_event(AskPane& pane, ask::AskEvent event) {
  namespace ev = ask::event;
  // Text and Finish go to the newest question even after it has finished; Tools and Thinking go
  // only to one still running.
  std::visit(
      [&](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::Init>) {
          pane.tools = std::move(e.tools);
          pane.reader_gone = false;
          pane.dirty = true;
        } else if constexpr (std::is_same_v<E, ev::Text>) {
          if (e.text.empty()) return;
          AskQuestion* q = newest_question_mut(pane);
          if (!q) {
            add_ask_notice(pane, "an answer arrived with no question above it: " + cut_notice(e.text));
            return;
          }
          if (q->overflowed) return;
          // After tools or thinking, the next text starts a new paragraph unless the answer
          // already ends in a line feed.
          if (q->needs_break && !q->answer.ends_with('\n')) q->answer += "\n\n";
          q->needs_break = false;
          append_answer(pane, *q, e.text);
          q->got_text = true;
          q->thinking = false;
          changed(pane);
        } else if constexpr (std::is_same_v<E, ev::Tools>) {
          AskQuestion* q = running_question(pane);
          if (!q) return;
          q->tools.insert(q->tools.end(), std::make_move_iterator(e.uses.begin()),
                          std::make_move_iterator(e.uses.end()));
          q->thinking = false;
          if (!q->answer.empty()) q->needs_break = true;
          changed(pane);
        } else if constexpr (std::is_same_v<E, ev::Thinking>) {
          AskQuestion* q = running_question(pane);
          if (!q || q->thinking) return;
          q->thinking = true;
          if (!q->answer.empty()) q->needs_break = true;
          changed(pane);
        } else if constexpr (std::is_same_v<E, ev::Finish>) {
          AskQuestion* q = newest_question_mut(pane);
          if (!q) {
            add_ask_notice(pane, "a turn ended with no question above it: " + cut_notice(e.result));
            return;
          }
          // When text was streamed, the result is added only if the trimmed answer does not
          // already end with it, so answer "Hello world\n" and result "world" add nothing. When no
          // text came, the answer is replaced by the untrimmed result.
          std::string_view result = trim_white_space(e.result);
          if (!result.empty() && !q->overflowed) {
            if (q->got_text) {
              if (!trim_white_space_end(q->answer).ends_with(result)) {
                if (holds_more_than_white_space(q->answer)) q->answer += "\n\n";
                append_answer(pane, *q, result);
              }
            } else {
              q->answer.clear();
              append_answer(pane, *q, e.result);
            }
          }
          q->cost = e.total_cost_usd;
          q->duration_ms = e.duration_ms;
          q->error = std::move(e.error);
          q->thinking = false;
          q->finished = true;
          changed(pane);
        } else if constexpr (std::is_same_v<E, ev::RateLimit>) {
          add_ask_notice(pane, std::move(e.text));
        } else if constexpr (std::is_same_v<E, ev::End>) {
          // Only the first End after an Init adds the reader-gone notice.
          if (pane.reader_gone) return;
          pane.reader_gone = true;
          add_ask_notice(pane, std::string(kReaderGone));
        } else if constexpr (std::is_same_v<E, ev::Notice>) {
          add_ask_notice(pane, "nolva could not read a line: " + e.text);
        }
      },
      event);
}

void caution_newest_question(AskPane& pane, std::string text) {
  AskQuestion* q = newest_question_mut(pane);
  if (!q) return;
  // A second caution is joined to the first with a space.
  q->error = q->error ? *q->error + " " + text : std::move(text);
  changed(pane);
}

// ---- offered commands ----

namespace {

bool is_fenced_start(const viewer::markdown::Event& e) {
  // Only fenced code blocks offer commands; indented ones never do.
  return e.kind == viewer::markdown::EventKind::CodeBlock && !e.end && e.fenced;
}

// A fenced block's code offers its command or counts as not offered.
void offer_code(OfferedPart& part, std::string_view code) {
  bool counted = false;
  if (auto command = block_command(code, counted)) part.commands.push_back(std::move(*command));
  if (counted) ++part.not_offered;
}

// Takes one parse event: a fenced block's start offers its command or
// counts as not offered.
void offer_block(OfferedPart& part, const viewer::markdown::Event& e) {
  if (is_fenced_start(e)) offer_code(part, e.code);
}

// The first two lines of `code` that hold more than white space: all that
// block_command needs of a block's start to judge it with its rest.
std::string leading_lines(std::string_view code) {
  // block_command tells blocks apart by zero, one or more non-blank lines, so the first two such
  // lines from before a cut are enough to judge the whole block. Each kept line ends in a line
  // feed.
  std::string out;
  int kept = 0;
  while (!code.empty() && kept < 2) {
    const std::size_t nl = code.find('\n');
    const std::string_view line = code.substr(0, nl == std::string_view::npos ? code.size() : nl + 1);
    code.remove_prefix(line.size());
    if (!holds_more_than_white_space(line)) continue;
    out += line;
    if (!out.ends_with('\n')) out += '\n';
    ++kept;
  }
  return out;
}

// The offers of a parse whose first block may go on from a cut (`carried`
// its code before the cut); `last_code` gets the code of the last
// top-level block when it is a fenced one, whose offer is left out.
OfferedPart offers_before_cut(std::string_view doc, bool carries, std::string_view carried, std::string& last_code) {
  // Each top-level block records the counts before it. When the last block is fenced, its offers
  // are rolled back, because the parse after the cut reads that block again from its carried
  // start.
  OfferedPart part;
  std::size_t commands_before_last = 0;
  std::uint64_t not_offered_before_last = 0;
  bool last_fenced = false;
  viewer::TopLevelBlocks blocks;
  viewer::markdown::for_each_markdown_event(doc, [&](const viewer::markdown::Event& e) {
    const bool top = blocks.begins(e);
    const bool goes_on = top && carries && e.line == 0;
    if (top) {
      commands_before_last = part.commands.size();
      not_offered_before_last = part.not_offered;
      last_fenced = is_fenced_start(e);
      if (last_fenced) last_code = goes_on ? std::string(carried) + e.code : e.code;
    }
    if (goes_on)
      offer_code(part, last_code);
    else
      offer_block(part, e);
  });
  if (last_fenced) {
    part.commands.resize(commands_before_last);
    part.not_offered = not_offered_before_last;
  }
  return part;
}

// Whether a fence's "```" or "~~~" stands in `answer` past `settled`;
// `unfenced` (the bytes before which none stands) is moved on to the first
// found, or the end, so that each byte is looked at about once.
bool fence_opens_after(std::string_view answer, std::size_t settled, std::size_t& unfenced) {
  // A mark may have begun in the last two bytes looked at.
  std::size_t from = std::max(settled, unfenced > 2 ? unfenced - 2 : 0);
  // The ~~~ search stops at the first ``` found. Example: an answer of 100 bytes with no mark
  // leaves unfenced at 100; when the answer grows, the search starts again at 98, catching a mark
  // that began at byte 98 or 99.
  std::size_t found = std::min(answer.find("```", from), answer.size());
  found = std::min(found, answer.substr(0, found).find("~~~", from));
  unfenced = found;
  return found < answer.size();
}

void keep_selection_within(AskPane& pane) {
  // Keeps selection within the offers, and at zero when there are none.
  pane.selection = pane.offered.empty() ? 0 : std::min<std::uint64_t>(pane.selection, pane.offered.size() - 1);
}

}  // namespace

void extract_offered_commands(AskPane& pane) {
  // Nothing has changed since the last reading; changed() is what moves version on.
  if (pane.offered_version == pane.version) return;
  pane.offered_version = pane.version;
  std::optional<std::size_t> newest;
  for (std::size_t i = pane.turns.size(); i-- > 0;)
    if (std::holds_alternative<AskQuestion>(pane.turns[i])) {
      newest = i;
      break;
    }
  if (!newest) {
    pane.offered_cache.reset();
    pane.offered.clear();
    pane.not_offered = 0;
    pane.selection = 0;
    return;
  }
  const std::string& answer = std::get<AskQuestion>(pane.turns[*newest]).answer;
  auto& cache = pane.offered_cache;
  // Only the newest answer changes, and only at its end.
  if (!cache || cache->conversation != pane.conversation || cache->question != *newest ||
      cache->settled > answer.size()) {
    OfferedPart before;
    for (std::size_t i = 0; i < *newest; ++i)
      if (const auto* q = std::get_if<AskQuestion>(&pane.turns[i]))
        viewer::markdown::for_each_markdown_event(q->answer,
                                                  [&](const viewer::markdown::Event& e) { offer_block(before, e); });
    cache = AskPane::OfferedCache{pane.conversation, *newest, 0, before.commands.size(), before.not_offered};
    pane.offered = std::move(before.commands);
  }
  // Only a fenced block offers a command or is counted as not offered.
  if (cache->carry.empty() && !fence_opens_after(answer, cache->settled, cache->unfenced)) {
    pane.offered.resize(cache->kept);
    pane.not_offered = cache->kept_not_offered;
    return keep_selection_within(pane);
  }
  // The rest of the newest answer, cut again after its latest settled block,
  // read after the fence line of a long block cut before.
  std::string doc = cache->carry;
  doc += std::string_view(answer).substr(cache->settled);
  const bool carries = !cache->carry.empty();
  OfferedPart open;
  std::vector<std::uint64_t> starts;
  // What came before each block: commands offered and blocks not.
  std::vector<std::size_t> commands_before;
  std::vector<std::uint64_t> not_offered_before;
  viewer::TopLevelBlocks blocks;
  viewer::LatestBlock latest;
  viewer::markdown::for_each_markdown_event(doc, [&](const viewer::markdown::Event& e) {
    const bool top = blocks.begins(e);
    if (top) {
      starts.push_back(e.line);
      commands_before.push_back(open.commands.size());
      not_offered_before.push_back(open.not_offered);
    }
    latest.take(e, top);
    if (top && carries && e.line == 0) {
      // The carried block's offer is judged on carried_code plus the code seen now.
      if (is_fenced_start(e)) offer_code(open, cache->carried_code + e.code);
    } else {
      offer_block(open, e);
    }
  });
  // The offers are the kept prefix plus everything found in doc, recomputed on each call.
  pane.offered.resize(cache->kept);
  pane.offered.insert(pane.offered.end(), std::make_move_iterator(open.commands.begin()),
                      std::make_move_iterator(open.commands.end()));
  pane.not_offered = cache->kept_not_offered + open.not_offered;
  std::size_t from = 0;
  // latest_block_cut gives a cut at one of the recorded starts, named by cut->block, and
  // everything before it is final. settled advances by the cut's byte less the carry, because
  // carry bytes are not part of the answer. The counts recorded before that block join kept.
  if (auto cut = viewer::latest_block_cut(doc, doc.size(), starts)) {
    from = cut->byte;
    cache->settled += cut->byte - cache->carry.size();
    cache->kept += commands_before[cut->block];
    cache->kept_not_offered += not_offered_before[cut->block];
    cache->carry.clear();
    cache->carried_code.clear();
  }
  // A block too long to parse again on every change is cut at one of its
  // lines: the offers before the cut are kept, a fenced block's start carried.
  if (doc.size() - from > pane.long_block_bytes)
    if (auto cut = viewer::long_block_cut(doc, doc.size(), latest); cut && cut->byte > from) {
      const bool carried = from == 0 && carries;
      std::string last_code;
      OfferedPart before = offers_before_cut(std::string_view(doc).substr(from, cut->byte - from), carried,
                                             cache->carried_code, last_code);
      // When this cut follows straight on a carried start, the carry's bytes are again left out of
      // what settled advances.
      cache->settled += cut->byte - from - (carried ? cache->carry.size() : 0);
      cache->kept += before.commands.size();
      cache->kept_not_offered += before.not_offered;
      cache->carry = std::move(cut->carry);
      // The next parse judges its carried block with the first two non-blank lines of the fenced
      // code before the cut; with no carry there is nothing to judge.
      cache->carried_code = cache->carry.empty() ? std::string() : leading_lines(last_code);
    }
  keep_selection_within(pane);
}

std::optional<std::string_view> selected_command(const AskPane& pane) {
  // selection counts back from the newest offer. With offers a, b, c, selection 0 gives c and 1
  // gives b; any selection past the oldest gives a.
  if (pane.offered.empty()) return std::nullopt;
  const std::size_t len = pane.offered.size();
  if (pane.selection > len - 1) return pane.offered.front();
  return pane.offered[len - 1 - pane.selection];
}

KeyOutcome pick_offered_command(AskPane& pane) {
  std::optional<std::string_view> chosen = selected_command(pane);
  if (!chosen) return KeyOutcome::Ignored;
  // The chosen command is left in handoff_request; the pane itself runs nothing.
  pane.handoff_request = std::string(*chosen);
  return KeyOutcome::Handled;
}

// ---- the pane ----

void AskPane::set_theme(Theme theme) {
  bool next = theme == Theme::Light;
  if (next == light) return;
  light = next;
  // Resetting lines_version forces the lines to be built again for the new theme.
  lines_version.reset();
  dirty = true;
}

void AskPane::add_notice(std::string text) { add_ask_notice(*this, std::move(text)); }
void AskPane::set_context(std::optional<AskContext> c) { set_ask_context(*this, std::move(c)); }

std::vector<AskNotice> AskPane::notices() const {
  std::vector<AskNotice> out;
  for (const AskTurn& t : turns)
    if (const auto* n = std::get_if<AskNotice>(&t)) out.push_back(*n);
  return out;
}

std::string AskPane::title() const {
  // Example: two finished turns that cost 0.01 and 0.005 give "ask · 2 turns · $0.015". The costs
  // of all questions count, the running one included, and a zero sum is not shown.
  if (unavailable()) return "ask · unavailable";
  const AskQuestion* newest = newest_question(*this);
  if (!newest) return "ask";
  std::string out;
  if (!newest->finished) {
    out = "ask · answering";
  } else {
    std::size_t n = 0;
    for (const AskTurn& t : turns) n += std::holds_alternative<AskQuestion>(t) ? 1 : 0;
    out = fmt::format("ask · {} {}", n, n == 1 ? "turn" : "turns");
  }
  double sum = 0;
  for (const AskTurn& t : turns)
    if (const auto* q = std::get_if<AskQuestion>(&t); q && q->cost) sum += *q->cost;
  if (sum > 0) out += fmt::format(" · ${:.3f}", sum);
  return out;
}

bool AskPane::tick() {
  // Marks dirty when the running question's count of whole seconds changes, showing a negative
  // elapsed time as 0. The returned flag is cleared, so each change is reported once.
  const AskQuestion* q = newest_question(*this);
  if (q && !q->finished && q->started) {
    auto elapsed = clock_->now() - *q->started;
    std::uint64_t seconds =
        elapsed.count() < 0 ? 0 : std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    if (shown_seconds != seconds) {
      shown_seconds = seconds;
      dirty = true;
    }
  } else {
    shown_seconds.reset();
  }
  return std::exchange(dirty, false);
}

PaneResult<KeyOutcome> AskPane::handle_key(const pty::KeyEvent& key) {
  using pty::KeyCode;
  using pty::KeyModifiers;
  // Order matters here. Nothing works while the agent is unavailable. The offers are refreshed so
  // that Enter and Tab act on what is shown. Ctrl+L is checked before the transcript keys, and
  // both come before the composer.
  if (unavailable()) return KeyOutcome::Ignored;
  extract_offered_commands(*this);
  const bool ctrl = pty::has(key.modifiers, KeyModifiers::Control);
  const bool alt = pty::has(key.modifiers, KeyModifiers::Alt);
  if (ctrl && !alt && is_letter(key, 'l')) {
    fresh_conversation(*this);
    return KeyOutcome::Handled;
  }
  if (is_transcript_key(key)) return scroll_transcript(*this, key);
  switch (key.code) {
    case KeyCode::Enter:
      if (ctrl || alt) {
        input += '\n';
        return KeyOutcome::Handled;
      }
      // Enter submits a composer that holds more than white space; an empty or blank one picks the
      // selected offered command instead.
      return holds_more_than_white_space(input) ? submit_question(*this) : pick_offered_command(*this);
    case KeyCode::Backspace:
      if (input.empty()) return KeyOutcome::Ignored;
      remove_last_character(input);
      return KeyOutcome::Handled;
    case KeyCode::Tab:
    case KeyCode::BackTab: {
      const std::uint64_t len = offered.size();
      if (len < 2) return KeyOutcome::Ignored;
      // Tab moves the selection towards older offers and BackTab towards newer ones, wrapping
      // round: with 3 offers, BackTab from 0 gives 2.
      selection = key.code == KeyCode::Tab ? (selection + 1) % len : (selection + len - 1) % len;
      dirty = true;
      return KeyOutcome::Handled;
    }
    case KeyCode::Esc:
      if (input.empty()) return KeyOutcome::Ignored;
      input.clear();
      return KeyOutcome::Handled;
    case KeyCode::Char:
      // Ctrl alone and Alt alone are commands elsewhere; Ctrl with Alt is AltGr.
      if (ctrl != alt) return KeyOutcome::Ignored;
      if (pty::has(key.modifiers, KeyModifiers::Super) || pty::has(key.modifiers, KeyModifiers::Hyper) ||
          pty::has(key.modifiers, KeyModifiers::Meta))
        return KeyOutcome::Ignored;
      tui::append_utf8(input, key.ch);
      return KeyOutcome::Handled;
    default: return KeyOutcome::Ignored;
  }
}

PaneResult<KeyOutcome> AskPane::handle_mouse(const pty::MouseEvent& mouse) {
  if (unavailable()) return KeyOutcome::Ignored;
  // The wheel moves kWheelRows rows, held between 0 and the last top; any other mouse event only
  // refreshes follow.
  const std::size_t last = scroll.max_top();
  std::size_t top = scroll.top;
  if (mouse.kind == pty::MouseEventKind::ScrollDown)
    top = std::min(top + kWheelRows, last);
  else if (mouse.kind == pty::MouseEventKind::ScrollUp)
    top = top > kWheelRows ? top - kWheelRows : 0;
  else {
    update_follow(*this);
    return KeyOutcome::Ignored;
  }
  top = std::min(top, last);
  const bool moved = top != scroll.top;
  scroll.top = top;
  follow = scroll.top == last;
  return moved ? KeyOutcome::Handled : KeyOutcome::Ignored;
}

PaneResult<KeyOutcome> AskPane::scroll_key(const pty::KeyEvent& key) {
  if (unavailable() || !is_transcript_key(key)) return KeyOutcome::Ignored;
  return scroll_transcript(*this, key);
}

bool AskPane::takes_typing() const { return !unavailable(); }

std::string_view AskPane::esc_hint() const {
  // Offers clearing the composer while it holds text; otherwise shows the agent's own hint.
  return !unavailable() && !input.empty() ? std::string_view("esc→clear") : esc_hint_agent;
}

PaneResult<KeyOutcome> AskPane::paste(std::string_view text) {
  if (unavailable()) return KeyOutcome::Ignored;
  // Carriage returns become line feeds, and a CR LF pair becomes a single one, so "a\r\nb\rc"
  // pastes "a\nb\nc". An empty paste is ignored.
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      clean += text[i];
      continue;
    }
    clean += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  if (clean.empty()) return KeyOutcome::Ignored;
  input += clean;
  return KeyOutcome::Handled;
}

}  // namespace nolva::panes
