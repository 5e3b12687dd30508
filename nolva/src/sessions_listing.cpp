// Running `claude agents --json` and reading what it printed, and the worker
// that hands the result to the App.
#include "sessions_listing.hpp"

#include <fmt/format.h>

#include "background.hpp"
#include "disk/utf8.hpp"
#include "json/strict_reader.hpp"
#include "launch.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "program_lookup.hpp"
#include "text.hpp"

namespace nolva {
namespace {

// Removes the six ASCII blank characters from both ends; any other blank, such as a non-ASCII
// space, stays in place.
std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// With a signal, the number shown is the exit code less 128; for example, exit code 137 with
// signal "SIGKILL" gives "signal: 9 (SIGKILL)".
std::string exit_status_text(const ListingRun& run) {
  if (run.signal) return fmt::format("signal: {} ({})", run.exit_code - 128, *run.signal);
  // A code with its top bit set is written in hex; for example, 0x80000000 gives "exit code:
  // 0x80000000".
  if (run.exit_code & 0x8000'0000u) return fmt::format("exit code: 0x{:x}", run.exit_code);
  return fmt::format("exit code: {}", run.exit_code);
}

// The first line of standard error with something on it, trimmed and cut.
std::string first_error_line(std::string_view err) {
  // Decoded first, so that bytes that are not UTF-8 cannot stop the search for a line.
  std::string text = disk::decode_utf8_lossy(err);
  std::string_view rest = text;
  for (;;) {
    std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    // A line holding only blanks is passed over, and the kept line is cut to 200 columns.
    if (!trim(line).empty()) return fit_to_width(trim(line), 200);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  // Returned when standard error is empty or every line in it is blank.
  return "it printed nothing";
}

// The command as it appears in messages, with the --all that the argument list also passes.
constexpr std::string_view kCommand = "`claude agents --json --all`";

}  // namespace

// The output is parsed before the exit status is looked at, so an array wins even from a failed
// run. Repeated keys keep the last value here, where a session file refuses them.
std::expected<std::vector<ClaudeSession>, std::string> read_agents_listing(const ListingRun& run) {
  std::string text = disk::decode_utf8_lossy(run.out);
  auto value = json::read_json(text, {kSessionListingMaxBytes, json::RepeatedKeys::KeepLast});
  if (value && value->is_array()) {
    // The elements are moved out of the parsed value instead of copied.
    std::vector<json::Value> elements = std::move(value->get_ref<json::Value::array_t&>());
    return sessions_from_listing(std::move(elements));
  }
  // Reached only when there is no array. A failed run is described by its exit status and its
  // first line of standard error.
  bool failed = run.exit_code != 0 || run.signal;
  if (failed)
    return std::unexpected(fmt::format("{} failed ({}) and printed nothing nolva could read: {}", kCommand,
                                       exit_status_text(run), first_error_line(run.err)));
  // A run that succeeded is described by the parser's error, or by the fact that the JSON was not
  // an array.
  std::string cause = value ? std::string("it printed another kind of JSON value") : value.error();
  return std::unexpected(fmt::format("`claude agents --json` did not print an array of sessions: {}", cause));
}

// Finds `claude` on PATH, plans its launch, runs it in `dir` with standard input null and output
// capped, then reads what it printed. Failures before the run leave `ended` false.
std::expected<std::vector<ClaudeSession>, ListingError> list_claude_agents_within(const std::filesystem::path& dir,
                                                                                  std::chrono::milliseconds limit) {
  // The directory reaches `--cwd` as lossily decoded UTF-8, so the argument is always valid text.
  std::vector<std::string> args{"agents", "--json", "--all", "--cwd", disk::decode_utf8_lossy(platform::path_to_utf8(dir))};
  auto refused = [](const std::string& reason) {
    return std::unexpected(ListingError{fmt::format("nolva could not run {}: {}", kCommand, reason)});
  };
  auto found = find_on_path("claude");
  if (!found) return refused(found.error());
  auto launch = plan_launch(*found, args);
  if (!launch) return refused(launch.error());
  platform::ProcessSpec spec{
      .program = platform::path_to_utf8(launch->program),
      .args = launch->args,
      .cwd = dir,
      .env = launch->env,
      .stdin_mode = platform::StdinMode::Null,
      // Nothing past the size the listing is read at is kept.
      .output_limit = kSessionListingMaxBytes,
  };
  auto ran = platform::run_process(spec, limit);
  if (!ran) {
    // A timeout and too much output both set `ended`, because nolva ended the run.
    if (ran.error().kind == platform::SpawnError::Kind::TimedOut)
      return std::unexpected(ListingError{
          fmt::format("{} did not answer within {} s; nolva ended it and will ask again", kCommand,
                      std::chrono::duration_cast<std::chrono::seconds>(limit).count()),
          true});
    if (ran.error().kind == platform::SpawnError::Kind::TooMuchOutput)
      return std::unexpected(ListingError{
          fmt::format("{} failed (ended by nolva) and printed nothing nolva could read: {}", kCommand,
                      ran.error().describe()),
          true});
    // Any other start failure names the launch target, not the program that was found.
    return std::unexpected(ListingError{fmt::format("`{}` could not be started: {}",
                                                    disk::decode_utf8_lossy(platform::path_to_utf8(launch->target)), ran.error().describe())});
  }
  auto read = read_agents_listing(ListingRun{std::move(ran->out), std::move(ran->err), ran->exit.code,
                                             ran->exit.signal});
  if (!read) return std::unexpected(ListingError{std::move(read.error())});
  return std::move(*read);
}

std::expected<std::vector<ClaudeSession>, std::string> list_claude_agents(const std::filesystem::path& dir) {
  // The maximum duration stands for no time limit, and the `ended` flag is dropped.
  auto r = list_claude_agents_within(dir, std::chrono::milliseconds::max());
  if (!r) return std::unexpected(std::move(r.error().text));
  return std::move(*r);
}

// Sends exactly one result per call.
void agents_poll_thread(sync::Sender<BackgroundResult> tx, std::filesystem::path dir,
                        std::chrono::milliseconds limit) {
  background::Agents result;
  // A failing listing shows up only as no background sessions.
  auto listed = list_claude_agents_within(dir, limit);
  // An error that nolva did not cause by ending the run leaves both `sessions` and `gave_up`
  // empty. When the receiver is gone, the send fails and the result is dropped.
  if (listed)
    result.sessions = std::move(*listed);
  else if (listed.error().ended)
    result.gave_up = std::move(listed.error().text);
  (void)tx.send(BackgroundResult{std::move(result)});
}

}  // namespace nolva
