// The ask view: a workspace's conversation with a second copy of the hosted
// agent, its composer, the context of the next question and the one-line
// commands offered in answers. It starts no process and writes to no pipe:
// the service turn takes what it leaves in `pending_question`,
// `clear_requested` and `handoff_request`, and hands it the session's events.
// Drawing lives in panes/ask/render.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agent_launch.hpp"
#include "ask/agent.hpp"
#include "ask/proto.hpp"
#include "config/settings.hpp"
#include "panes/pane.hpp"
#include "panes/viewer/markdown/growing.hpp"
#include "sync/clock.hpp"
#include "text/scroll.hpp"
#include "tui/text.hpp"

namespace nolva::panes {

// What the user is looking at, sent once before the next question.
struct AskContext {
  std::string label;
  std::filesystem::path path;
  friend bool operator==(const AskContext&, const AskContext&) = default;
};

// One transcript entry that is not a question: a failure or a message told
// to the user, counted up when it repeats. An entry with `dropped` above 0
// stands first in a row of notices and tells how many earlier ones of that
// row were dropped; its text is empty.
struct AskNotice {
  std::string text;
  std::uint64_t repeats = 1;
  std::uint64_t dropped = 0;
  friend bool operator==(const AskNotice&, const AskNotice&) = default;
};

// The most notices a row of them keeps (between two questions, or after the
// last), and the most bytes of text they keep together (the newest is kept
// whatever its size): a child that floods its standard error shows its
// newest lines, and each line costs the view the same, however many came.
inline constexpr std::size_t kAskNoticesInARow = 100;
inline constexpr std::size_t kAskNoticeBytesInARow = 256 << 10;

// The most answer text one question keeps. Text past it is dropped and the
// turn marked `overflowed`, on which the service turn ends the second agent.
inline constexpr std::size_t kAskAnswerMaxBytes = ask::kAnswerMaxBytes;

// One question and what came back for it.
struct AskQuestion {
  std::optional<double> cost;
  std::optional<std::uint64_t> duration_ms;
  std::string question;  // as typed, trimmed, without the context
  std::string answer;
  std::vector<ask::ToolUse> tools;
  std::optional<std::string> context;  // the context's path, when one was sent
  std::optional<std::string> error;
  std::optional<sync::Instant> started;
  bool got_text = false;
  bool thinking = false;
  bool needs_break = false;
  bool finished = false;
  bool overflowed = false;  // the answer reached kAskAnswerMaxBytes
};

using AskTurn = std::variant<AskNotice, AskQuestion>;

// The one-line commands a stretch of answers offers, and the fenced blocks
// it does not offer.
struct OfferedPart {
  std::vector<std::string> commands;
  std::uint64_t not_offered = 0;
};

// The second agent, resolved once: not yet, an agent, or why there is none.
using AskAgentSlot = std::variant<std::monostate, ask::AskAgent, std::string>;

class AskPane final : public Pane {
 public:
  AskPane() : AskPane({}, {}) {}
  AskPane(std::filesystem::path dir, std::string host, const sync::Clock& clock = sync::SteadyClock::instance())
      : workspace_dir(std::move(dir)), agent_name(std::move(host)), clock_(&clock) {}

  std::string title() const override;
  void render(tui::Frame& frame, tui::Rect area) override;
  bool tick() override;
  PaneResult<KeyOutcome> handle_key(const pty::KeyEvent& key) override;
  PaneResult<KeyOutcome> handle_mouse(const pty::MouseEvent& mouse) override;
  PaneResult<KeyOutcome> scroll_key(const pty::KeyEvent& key) override;
  bool takes_typing() const override;
  std::string_view esc_hint() const override;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> caret() const override;
  PaneResult<KeyOutcome> paste(std::string_view text) override;

  // The theme the pane draws in; a change rebuilds the transcript's lines.
  void set_theme(Theme theme);
  // The shorter names the application core has used all along.
  void add_notice(std::string text);
  void set_context(std::optional<AskContext> context);
  // The chosen command for the shell, taken (the slot is left empty).
  std::optional<std::string> take_handoff_request() { return std::exchange(handoff_request, std::nullopt); }
  std::optional<std::string> take_pending_question() { return std::exchange(pending_question, std::nullopt); }
  bool take_clear_request() { return std::exchange(clear_requested, false); }

  // Resolves the second agent when it is still unresolved; the agent, or
  // none when the pane is unavailable.
  const ask::AskAgent* resolved_agent() const;
  // The unavailability text, when the pane has no second agent.
  const std::string* unavailable() const;

  // The notices of the transcript, oldest first (what tests and callers read).
  std::vector<AskNotice> notices() const;

  // The rows the transcript was last drawn with.
  std::size_t transcript_rows() const;
  tui::Line transcript_row(std::size_t i) const;

  // What the rendered transcript's body was built from: while this holds,
  // the body differs from the last render only by what the newest answer
  // has gained since, so only that is rendered again.
  struct TranscriptShape {
    std::uint64_t conversation = 0;
    std::size_t question = 0;  // the newest question turn's index
    std::string head;          // its quote, context and tool row
    friend bool operator==(const TranscriptShape&, const TranscriptShape&) = default;
  };

  std::optional<std::uint64_t> offered_version;
  std::optional<std::uint64_t> lines_version;
  std::optional<std::uint64_t> shown_seconds;
  std::filesystem::path workspace_dir;
  std::string agent_name;
  std::vector<AskTurn> turns;
  std::string input;
  std::vector<std::string> offered;
  std::vector<tui::Line> lines;  // the unavailability text's rows
  viewer::GrowingMarkdown transcript;
  std::optional<TranscriptShape> transcript_shape;
  // What extracting the offered commands need not parse again: the answers
  // before the newest question's and the settled start of the newest, whose
  // commands lead `offered` and whose blocks not offered lead `not_offered`.
  struct OfferedCache {
    std::uint64_t conversation = 0;
    std::size_t question = 0;
    std::size_t settled = 0;  // bytes of the newest answer
    std::size_t kept = 0;     // commands of `offered` from what is parsed
    std::uint64_t kept_not_offered = 0;
    // A long fenced block cut at one of its lines: its fence line, read
    // before the rest, and the first lines of code it held before the cut
    // (two at most), which decide with the rest whether it is offered.
    std::string carry;
    std::string carried_code;
    // Bytes of the newest answer before which no fence opens past `settled`
    // (up to the first "```" or "~~~" found, or its end): with no fence open
    // at `settled` either, the rest offers nothing and is not parsed.
    std::size_t unfenced = 0;
  };
  std::optional<OfferedCache> offered_cache;
  std::size_t transcript_answer = 0;  // bytes of the newest answer in the transcript's body
  std::optional<AskContext> context;
  std::optional<std::vector<std::string>> tools;
  std::optional<std::string> pending_question;
  std::optional<std::string> handoff_request;
  // Resolved lazily, also from const operations such as the title.
  mutable AskAgentSlot agent;
  std::uint64_t not_offered = 0;
  std::uint64_t selection = 0;
  std::uint64_t version = 0;
  std::uint64_t conversation = 0;  // raised by each fresh conversation
  std::size_t answer_max_bytes = kAskAnswerMaxBytes;
  // The most of one block of the newest answer read again on every change.
  std::size_t long_block_bytes = viewer::kLongBlockBytes;
  std::uint64_t lines_width = 0;
  ScrollState scroll;
  tui::Rect area{};
  bool reader_gone = false;
  bool clear_requested = false;
  bool follow = true;
  bool dirty = false;
  bool light = false;

  const sync::Clock& clock() const { return *clock_; }

 private:
  const sync::Clock* clock_;
};

// The second agent for a hosted agent's host name: a built-in `claude` or
// `copilot` found on PATH and planned, or the text that says why not.
std::variant<ask::AskAgent, std::string> resolve_ask_agent(std::string_view host,
                                                           const ProgramPlanner& planner = native_planner());

void add_ask_notice(AskPane& pane, std::string text);
void set_ask_context(AskPane& pane, std::optional<AskContext> context);
KeyOutcome submit_question(AskPane& pane);
void apply_ask_event(AskPane& pane, ask::AskEvent event);
// Adds `text` to the newest question's error, after what it holds.
void caution_newest_question(AskPane& pane, std::string text);
void extract_offered_commands(AskPane& pane);
KeyOutcome pick_offered_command(AskPane& pane);

// The newest question turn (notices after it are skipped), and whether it is
// still waiting for its end.
const AskQuestion* newest_question(const AskPane& pane);
bool question_running(const AskPane& pane);

// The selected offered command; none when nothing is offered.
std::optional<std::string_view> selected_command(const AskPane& pane);

// Text split at Unicode white space and joined with single blanks.
std::string collapse_whitespace(std::string_view text);

}  // namespace nolva::panes
