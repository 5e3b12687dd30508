// The hosting run: console switched on, first agent started in a pseudo
// console sized for its pane, the application run, the console restored,
// and the agent's end reported.
#include "hosting.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/build.hpp"
#include "app/screen_loop.hpp"
#include "debug_quote.hpp"
#include "layout.hpp"
#include "nolva_pty/descendants.hpp"
#include "platform/console_modes.hpp"
#include "platform/end_request.hpp"
#include "term/console_input.hpp"
#include "term/frame.hpp"
#include "term/terminal.hpp"

namespace nolva {

std::string exit_line(std::string_view name, const pty::ExitStatus& status) {
  return fmt::format("{} exited: ExitStatus {{ code: {}, signal: {} }}", debug_escaped(name), status.code,
                     status.signal ? fmt::format("Some({})", debug_quoted(*status.signal)) : std::string("None"));
}

namespace {

// Each a line of its own, the paths in it escaped: a file's name or the
// profile's folder may hold anything.
void write_kept_lines(const std::vector<std::string>& lines) {
  for (const auto& line : lines) std::fprintf(stderr, "%s\n", debug_escaped(line).c_str());
  if (!lines.empty()) std::fflush(stderr);
}

// The run after the console is switched: its outcome, or the error.
app::RunResult run_hosted(HostLaunch& launch, const Look& look, Catalogue& catalogue,
                          const std::filesystem::path& repo, term::HostOut& out,
                          std::optional<term::HostSurface>& host, std::vector<std::string>& kept) {
  // 3. The console's size again.
  auto size = out.size();
  if (!size) return std::unexpected(app::app_error(size.error()));
  // 4. The first agent's pseudo console, sized for its pane.
  tui::Rect screen{0, 0, size->columns, size->rows};
  tui::Rect inner = inner_of_bordered(split_screen(screen, look.zoom).agents);
  auto options = spawn_options_from_launch(launch.launch)
                     .with_name(launch.name)
                     .with_cwd(repo)
                     .with_size(inner.height, inner.width);
  auto terminal = term::spawn_terminal(std::move(options));
  if (!terminal) return std::unexpected(app::app_error(terminal.error()));
  // 5. The application, with the console's input for its input thread.
  auto input = term::ConsoleInput::open();
  if (!input) return std::unexpected(app::app_error(input.error()));
  App application = app::create_app(std::move(*terminal), repo, launch, std::move(catalogue), look);
  app::set_no_color(application, out.no_color());
  auto reader = std::make_shared<term::ConsoleInput>(std::move(*input));
  return app::run_app(
      std::move(application), *host,
      [reader]() -> std::optional<pty::Event> {
        auto event = reader->read_event();
        if (!event) return std::nullopt;
        return std::move(*event);
      },
      &kept);
}

}  // namespace

std::expected<int, std::string> host_first_agent(HostLaunch launch, Look look, Catalogue catalogue,
                                                 std::filesystem::path repo) {
  // Started in the background (`nolva &`), a change of the terminal's modes
  // would stop it with SIGTTOU, and the shell's `kill %1` (TERM, then CONT)
  // would leave it stopped again: it waits for the foreground without
  // touching the terminal, and ends there when asked.
  while (!platform::console_in_foreground()) {
    platform::end_if_requested();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // 1. The console switched on; path E on failure.
  if (auto on = platform::switch_on_console(); !on) {
    (void)platform::restore_terminal();
    return std::unexpected(on.error().describe());
  }
  // 2. The frame writer and surface; the screen cleared, the cursor kept.
  term::HostOut out;
  std::optional<term::HostSurface> host;
  {
    auto created = term::HostSurface::create(out);
    std::optional<std::string> failure;
    if (!created) {
      failure = created.error().describe();
    } else {
      host.emplace(std::move(*created));
      auto cursor = out.console_screen_info();
      if (!cursor) failure = cursor.error().describe();
      else if (auto c = term::clear_host_screen(*host); !c) failure = c.error().describe();
      else if (auto m = out.move_host_cursor(cursor->x, cursor->y); !m) failure = m.error().describe();
    }
    if (failure) {
      (void)platform::restore_terminal();
      return std::unexpected(*failure);
    }
  }
  std::vector<std::string> kept;
  app::RunResult result = run_hosted(launch, look, catalogue, repo, out, host, kept);
  // 6. Flush what a finished frame left.
  if (!out.in_frame()) (void)out.flush();
  // 7. The console restored.
  std::optional<std::string> restore_error;
  if (auto restored = platform::restore_terminal(); !restored) restore_error = restored.error().describe();
  RunEnd end = end_of_run(result, restore_error, launch.name);
  // Where the unsaved text and the queue went is said with full paths on
  // every way out, last: the title that said so may have been too narrow,
  // or never drawn.
  // Asked from outside to end: the console may be gone, and the process
  // entry ends the rest as the request would have.
  if (platform::end_requested()) {
    write_kept_lines(kept);
    return end.status;
  }
  if (!end.agent_exited) host.reset();
  if (!end.err.empty()) {
    std::fwrite(end.err.data(), 1, end.err.size(), stderr);
    std::fflush(stderr);
  }
  if (!end.agent_exited) {
    write_kept_lines(kept);
    return end.status;
  }
  // 8. The agent exited: its final rows and the exit line, then its code.
  if (std::fwrite(end.out.data(), 1, end.out.size(), stdout) != end.out.size() || std::fflush(stdout) != 0)
    return std::unexpected(std::string("failed to write the agent's final screen to standard output"));
  write_kept_lines(kept);
  // The process ends here with the agent's code, the frame surface
  // unreleased; the jobs the agent left behind end first, as on every other
  // way out.
  pty::end_all_descendants();
  std::exit(*end.status);
}

RunEnd end_of_run(const app::RunResult& result, const std::optional<std::string>& restore_error,
                  std::string_view name) {
  RunEnd end;
  if (!result) {
    // The run's own error is the one reported as the status; a restore
    // failure on top of it is not lost.
    if (restore_error) end.err = fmt::format("Error: {}\n", *restore_error);
    end.status = std::unexpected(result.error().describe());
    return end;
  }
  if (!*result) {
    if (restore_error)
      end.status = std::unexpected(*restore_error);
    else
      end.status = 0;
    return end;
  }
  if (restore_error) end.err = fmt::format("Error: {}\n", *restore_error);
  const AgentOutcome& outcome = **result;
  for (const auto& row : outcome.screen) {
    end.out += row;
    end.out += '\n';
  }
  end.out += exit_line(name, outcome.status);
  end.out += '\n';
  // The 32-bit code unchanged; POSIX keeps its low 8 bits.
  end.status = int(outcome.status.code);
  end.agent_exited = true;
  return end;
}

}  // namespace nolva
