// One `copilot` run per question, and the cleaning of its terminal output.
#include "ask/copilot.hpp"
#include "platform/path_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace nolva::ask {
namespace {

constexpr char kEsc = '\x1B';
constexpr char kBel = '\x07';

}  // namespace

std::string copilot_session_name(std::string_view session_id) { return fmt::format("nolva-ask-{}", session_id); }

std::vector<std::string> copilot_arguments(std::string_view session_id, std::uint64_t questions_asked,
                                           std::string_view question) {
  std::vector<std::string> args;
  const std::string name = copilot_session_name(session_id);
  if (questions_asked == 0) {
    args = {"--name", name};
  } else {
    args = {"--resume=" + name};
  }
  for (const char* a : {"-s", "--no-ask-user", "--deny-tool", "shell", "--deny-tool", "write", "--deny-tool", "edit",
                        "--deny-tool", "web_fetch", "--deny-tool", "web_search", "-p"})
    args.emplace_back(a);
  args.emplace_back(question);
  return args;
}

CopilotSession new_copilot_session(LaunchCommand launch, std::filesystem::path directory, std::string session_id) {
  CopilotSession session;
  auto [tx, rx] = ask_channel();
  session.sender = std::move(tx);
  session.events = std::move(rx);
  session.session_id = std::move(session_id);
  session.launch = std::move(launch);
  session.directory = std::move(directory);
  return session;
}

std::expected<void, AskError> ask_copilot_question(CopilotSession& session, std::string_view question) {
  const std::filesystem::path& file = session.launch.target;
  if (session.answering)
    return std::unexpected(AskError{
        "a question is still being answered, and `copilot` answers one at a time. Wait for this turn to finish.", {}});

  auto command = ask_command(session.launch, copilot_arguments(session.session_id, session.questions_asked, question),
                             session.planner);
  if (!command)
    return std::unexpected(AskError{
        fmt::format("nolva could not build a command line for `{}`, which is a script and has to be run by cmd.exe: "
                    "{}\n\nYour question is on that command line, because Copilot CLI publishes no way to read one "
                    "from anywhere else. A newline is what usually does this: ask it as one line, or install "
                    "`copilot` as a program rather than through npm.",
                    platform::path_to_utf8(file), command.error()),
        {}});

  if (!session.readers.has_signal()) {
    auto stop = platform::StopSignal::make();
    if (!stop) return std::unexpected(start_error(file, stop.error()));
    session.readers = ReadersStop(std::move(*stop));
  }

  platform::ProcessSpec spec;
  spec.program = platform::path_to_utf8(command->program);
  spec.args = std::move(command->args);
  spec.cwd = session.directory;
  spec.env = std::move(command->env);
  spec.stdin_mode = platform::StdinMode::Null;
  // What it starts is ended with it, even once it has exited.
  spec.own_session = true;
  auto child = platform::spawn_process(spec);
  if (!child) return std::unexpected(start_error(file, child.error().describe()));

  platform::PipeReader out = child->take_stdout();
  platform::PipeReader err = child->take_stderr();
  if (!out.is_open() || !err.is_open()) {
    out.close();
    err.close();
    child->kill();
    (void)child->wait();
    return std::unexpected(AskError{
        fmt::format("nolva started `{}` and was handed no pipes to it, so there is no way to hear the answer. The "
                    "child has been stopped.",
                    platform::path_to_utf8(file)),
        {}});
  }

  ReaderTask out_task{std::move(out), ReaderFlavour::CopilotText, "copilot", session.sender, event::Finish{}};
  ReaderTask err_task{std::move(err), ReaderFlavour::StandardError, "copilot", session.sender, std::nullopt};
  auto started = start_ask_reader(read_ask_stdout, std::move(out_task), session.readers.signal());
  if (started) started = start_ask_reader(read_ask_stderr, std::move(err_task), session.readers.signal());
  if (!started) return std::unexpected(start_error(file, started.error()));  // the child ends as it drops

  // The earlier run's output has ended; it may still be saving its session,
  // so it is let go rather than ended.
  if (session.child) session.child->release();
  session.child = std::move(*child);
  session.answering = true;
  ++session.questions_asked;
  return {};
}

namespace {

std::optional<AskEvent> exit_notice(const platform::ProcessExit& exit) {
  const auto code = static_cast<std::int32_t>(exit.code);
  if (code == 0) return std::nullopt;
  return event::Notice{
      fmt::format("`copilot` exited {} after that question. An answer above it, if there is one, is still whatever "
                  "it said before it stopped.",
                  code)};
}

}  // namespace

std::vector<AskEvent> drain_copilot_events(CopilotSession& session, DrainBudget budget) {
  std::vector<AskEvent> out;
  DrainUse use{budget};
  auto take_waiting = [&] {
    while (use.left()) {
      auto event = session.events.try_recv();
      if (!event) break;
      use.took(*event);
      if (std::holds_alternative<event::Finish>(*event)) session.answering = false;
      out.push_back(std::move(*event));
    }
  };
  take_waiting();
  if (!session.child) return out;
  if (!session.answering) {
    // A run's exit is told after everything it printed.
    if (!use.left()) return out;
    session.exited_at.reset();
    auto exited = session.child->try_wait();
    if (exited && *exited) {
      auto notice = exit_notice(**exited);
      session.child.reset();
      if (notice) out.push_back(std::move(*notice));
    }
    return out;
  }
  if (!session.exited_at) {
    // Not reaped yet, so that whatever the run started can still be found.
    auto exited = session.child->has_exited();
    if (!exited || !*exited) return out;
    session.exited_at = session.clock->now();
  }
  // Output held back only by the budget is the run's own: the grace starts again.
  if (!use.left()) session.exited_at = session.clock->now();
  if (session.clock->now() - *session.exited_at < kAskExitedOutputGrace) return out;
  // Something the run started holds its output open: it goes with the run,
  // the run's readers stop, and a fresh channel leaves behind anything they
  // were still about to send.
  auto exited = session.child->end_with_descendants();
  session.child.reset();
  session.exited_at.reset();
  session.readers = ReadersStop();
  use = DrainUse{{kAskQueueEvents, std::numeric_limits<std::size_t>::max()}};
  take_waiting();
  auto [tx, rx] = ask_channel();
  session.sender = std::move(tx);
  session.events = std::move(rx);
  if (std::exchange(session.answering, false)) out.push_back(event::Finish{});
  if (exited)
    if (auto notice = exit_notice(*exited)) out.push_back(std::move(*notice));
  return out;
}

std::optional<AskEvent> clean_copilot_line(std::string_view line) {
  std::string kept;
  kept.reserve(line.size() + 1);
  bool saw_escape = false;
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == kEsc) {
      saw_escape = true;
      if (i + 1 < n && line[i + 1] == '[') {
        // A control sequence runs to its final character, U+0040 to U+007E.
        std::size_t j = i + 2;
        while (j < n && !(line[j] >= 0x40 && line[j] <= 0x7E)) ++j;
        i = j < n ? j + 1 : n;
      } else if (i + 1 < n && line[i + 1] == ']') {
        // An operating-system command runs to BEL or to ESC and "\".
        std::size_t j = i + 2;
        for (; j < n; ++j) {
          if (line[j] == kBel) {
            ++j;
            break;
          }
          if (line[j] == kEsc && j + 1 < n && line[j + 1] == '\\') {
            j += 2;
            break;
          }
        }
        i = std::min(j, n);
      } else {
        ++i;  // only the ESC goes; what follows is read as it is
      }
      continue;
    }
    if (c == '\t') {
      kept += char(c);
    } else if (c < 0x20 || c == 0x7F) {
      // a control character: dropped
    } else if (c == 0xC2 && i + 1 < n && static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(line[i + 1]) <= 0x9F) {
      ++i;  // a C1 control, two bytes in UTF-8
    } else {
      kept += char(c);
    }
    ++i;
  }
  if (kept.empty() && saw_escape) return std::nullopt;
  kept += '\n';
  return event::Text{std::move(kept)};
}

void kill_child_on_drop(CopilotSession& session) {
  session.readers.raise();
  // Dropping the child kills it, with whatever it started, and waits for it.
  session.child.reset();
}

}  // namespace nolva::ask
