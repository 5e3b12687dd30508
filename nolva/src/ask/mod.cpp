// The Claude ask session and the entry points for both flavours.
#include "ask/mod.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <utility>

#include "platform/files.hpp"
#include "platform/path_text.hpp"

namespace nolva::ask {
namespace {

std::atomic<std::uint32_t> g_session_counter{0};

std::string write_failure(std::string_view error) {
  return fmt::format(
      "nolva could not write the question to `claude`'s standard input: {} The session has ended — that pipe fails "
      "when the other end of it is gone.",
      error);
}

// A Claude child that is gone before its `result` leaves a turn nobody will
// finish; this ends it.
event::Finish stopped_mid_answer() {
  return event::Finish{
      .error = "`claude` stopped before it finished this answer. Asking again starts a fresh session, which will not "
               "remember this conversation."};
}

// Writes what the child's input takes of the unsent question; a failure
// closes the input and ends the session. The error text when it failed.
std::optional<std::string> flush_input(ClaudeSession& s) {
  if (s.unsent.empty() || !s.input) return std::nullopt;
  auto written = s.input->write_some(s.unsent);
  if (written) {
    s.unsent.erase(0, *written);
    return std::nullopt;
  }
  s.input.reset();
  s.unsent.clear();
  s.alive = false;
  return written.error();
}

std::expected<AskSession, AskError> start_claude(const AskAgent& agent, const std::filesystem::path& directory,
                                                 std::string session_id, const ProgramPlanner& planner) {
  const std::filesystem::path& file = agent.launch.target;
  auto command = ask_command(agent.launch, claude_arguments(session_id), planner);
  if (!command)
    return std::unexpected(AskError{
        fmt::format("nolva could not build a command line for `{}`, which is a script and has to be run by cmd.exe: "
                    "{} Nothing on that command line is yours — it is ten fixed flags and an identifier nolva "
                    "generated — so this is a fault in nolva rather than in the question you asked.",
                    platform::path_to_utf8(file), command.error()),
        {}});
  auto stop = platform::StopSignal::make();
  if (!stop) return std::unexpected(start_error(file, stop.error()));

  platform::ProcessSpec spec;
  spec.program = platform::path_to_utf8(command->program);
  spec.args = std::move(command->args);
  spec.cwd = directory;
  spec.env = std::move(command->env);
  spec.stdin_mode = platform::StdinMode::Pipe;
  // What it starts is ended with it, even once it has exited.
  spec.own_session = true;
  auto child = platform::spawn_process(spec);
  if (!child) return std::unexpected(start_error(file, child.error().describe()));

  platform::PipeWriter input = child->take_stdin();
  platform::PipeReader out = child->take_stdout();
  platform::PipeReader err = child->take_stderr();
  if (!input.is_open() || !out.is_open() || !err.is_open()) {
    input.close();
    out.close();
    err.close();
    child->kill();
    (void)child->wait();
    return std::unexpected(AskError{
        fmt::format("nolva started `{}` and was handed no pipes to it, so there is no way to ask it anything. The "
                    "child has been stopped.",
                    platform::path_to_utf8(file)),
        {}});
  }
  // Written as the child takes it, so a child that does not read never
  // holds up the screen loop.
  if (auto nonblocking = input.set_nonblocking(); !nonblocking)
    return std::unexpected(start_error(file, nonblocking.error()));

  ClaudeSession session;
  session.readers = ReadersStop(std::move(*stop));
  auto [tx, rx] = ask_channel();
  ReaderTask out_task{std::move(out), ReaderFlavour::ClaudeJson, "claude", tx, event::End{}};
  ReaderTask err_task{std::move(err), ReaderFlavour::StandardError, "claude", std::move(tx), std::nullopt};
  auto started = start_ask_reader(read_ask_stdout, std::move(out_task), session.readers.signal());
  if (started) started = start_ask_reader(read_ask_stderr, std::move(err_task), session.readers.signal());
  if (!started) return std::unexpected(start_error(file, started.error()));  // the child ends as it drops

  session.child = std::move(*child);
  session.input = std::move(input);
  session.events = std::move(rx);
  session.session_id = std::move(session_id);
  session.alive = true;
  return AskSession(std::move(session));
}

std::expected<void, AskError> ask_claude(ClaudeSession& s, std::string_view question) {
  if (!s.input)
    return std::unexpected(AskError{
        "this session's standard input has been closed, so there is nowhere to put the question. The conversation "
        "is over; asking again needs a new session.",
        {}});
  s.unsent += user_line(question);
  s.unsent += '\n';
  if (auto failed = flush_input(s)) return std::unexpected(AskError{write_failure(*failed), {}});
  s.answering = true;
  return {};
}

std::vector<AskEvent> drain_claude(ClaudeSession& s, DrainBudget budget) {
  std::vector<AskEvent> out;
  DrainUse use{budget};
  // A question the child stopped taking ends its turn with the write's
  // failure, rather than as an answer cut short.
  auto flush = [&] {
    if (auto failed = flush_input(s); failed && std::exchange(s.answering, false))
      out.push_back(event::Finish{.error = write_failure(*failed)});
  };
  // Until the child has been seen to exit (or a grace has passed), an input
  // that still takes part of the question is about to fail.
  auto input_closing = [&] {
    return s.end_held_since && s.answering && s.input && !s.unsent.empty() && s.child && !s.exited_at &&
           s.clock->now() - *s.end_held_since < kAskExitedOutputGrace;
  };
  auto stream_gone = [&] {
    s.alive = false;
    flush();
    if (input_closing()) return;
    if (std::exchange(s.answering, false)) out.push_back(stopped_mid_answer());
    if (std::exchange(s.end_held_since, std::nullopt)) out.push_back(event::End{});
  };
  auto take_waiting = [&] {
    sync::RecvError why = sync::RecvError::Empty;
    while (use.left()) {
      auto event = s.events.try_recv(&why);
      if (!event) break;
      use.took(*event);
      if (std::holds_alternative<event::Finish>(*event)) s.answering = false;
      if (std::holds_alternative<event::End>(*event)) {
        s.output_ended = true;
        s.end_held_since = s.clock->now();
        stream_gone();
        continue;
      }
      out.push_back(std::move(*event));
    }
    return why;
  };
  flush();
  const bool readers_done = take_waiting() == sync::RecvError::Disconnected;
  if (readers_done || s.end_held_since) stream_gone();
  if (!s.child) return out;
  if (!s.exited_at) {
    auto exited = s.child->has_exited();
    if (!exited || !*exited) return out;
    s.alive = false;
    s.exited_at = s.clock->now();
    // It has let go of its input: the write fails now unless something it
    // started holds that input too.
    if (s.end_held_since) stream_gone();
  }
  // Output held back only by the budget is the child's own, not something
  // it left running: the grace starts again.
  if (!use.left()) s.exited_at = s.clock->now();
  // Until it is reaped, whatever the child started still descends from it.
  if (readers_done) {
    s.child.reset();
    return out;
  }
  if (s.clock->now() - *s.exited_at < kAskExitedOutputGrace) return out;
  // Something the child started holds its output open: it goes with the
  // child, and what its readers passed on before they stop is kept (no more
  // than the channel holds).
  s.child.reset();
  s.readers.raise();
  use = DrainUse{{kAskQueueEvents, std::numeric_limits<std::size_t>::max()}};
  take_waiting();
  stream_gone();
  if (!std::exchange(s.output_ended, true)) out.push_back(event::End{});
  s.events = sync::Receiver<AskEvent>();
  return out;
}

}  // namespace

std::vector<std::string> claude_arguments(std::string_view session_id) {
  return {"-p",
          "--input-format",
          "stream-json",
          "--output-format",
          "stream-json",
          "--include-partial-messages",
          "--verbose",
          "--tools",
          "Read,Grep,Glob",
          "--permission-mode",
          "default",
          "--strict-mcp-config",
          "--setting-sources",
          "user",
          "--session-id",
          std::string(session_id),
          "--disallowedTools",
          "Write,Edit,NotebookEdit,Bash"};
}

void drop_ask_session(ClaudeSession& session) {
  session.readers.raise();
  session.input.reset();
  // Dropping the child kills it, with whatever it started, and waits for it.
  session.child.reset();
  session.events = sync::Receiver<AskEvent>();
}

std::expected<AskSession, AskError> start_ask_session(const AskAgent& agent, const std::filesystem::path& directory,
                                                      std::string session_id, const ProgramPlanner& planner) {
  if (agent.kind == AskKind::Copilot) {
    CopilotSession session = new_copilot_session(agent.launch, directory, std::move(session_id));
    session.planner = planner;
    return AskSession(std::move(session));
  }
  return start_claude(agent, directory, std::move(session_id), planner);
}

std::expected<void, AskError> ask_question(AskSession& session, std::string_view question) {
  if (auto* claude = std::get_if<ClaudeSession>(&session)) return ask_claude(*claude, question);
  return ask_copilot_question(std::get<CopilotSession>(session), question);
}

std::vector<AskEvent> drain_ask_events(AskSession& session, DrainBudget budget) {
  if (auto* claude = std::get_if<ClaudeSession>(&session)) return drain_claude(*claude, budget);
  return drain_copilot_events(std::get<CopilotSession>(session), budget);
}

bool ask_session_usable(const AskSession& session) {
  if (const auto* claude = std::get_if<ClaudeSession>(&session)) return claude->alive;
  return true;
}

AskEvent unsent_question_finish() {
  return event::Finish{.error = "This question did not reach the second agent, so nothing will answer it."};
}

std::string format_ask_session_id(std::uint32_t pid, std::uint64_t unix_nanos, std::uint32_t counter) {
  unsigned char b[16];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(pid >> (24 - 8 * i));
  for (int i = 0; i < 8; ++i) b[4 + i] = static_cast<unsigned char>(unix_nanos >> (56 - 8 * i));
  for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<unsigned char>(counter >> (24 - 8 * i));
  b[6] = static_cast<unsigned char>(0x40 | (b[6] & 0x0F));
  b[8] = static_cast<unsigned char>(0x80 | (b[8] & 0x3F));
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

std::string new_ask_session_id() {
  const std::uint32_t counter = g_session_counter.fetch_add(1);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return format_ask_session_id(platform::current_process_id(), nanos < 0 ? 0 : std::uint64_t(nanos), counter);
}

}  // namespace nolva::ask
