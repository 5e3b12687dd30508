// Finding the dispatching `claude`, its command line and the ids it prints.
#include "panes/queue/dispatch.hpp"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "agents.hpp"
#include "disk/utf8.hpp"
#include "paths.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "program_lookup.hpp"
#include "white_space.hpp"

namespace nolva::panes {

namespace {

// `{0}` appears twice in the text, so the host name fills both places from one argument.
std::string not_claude_refusal(std::string_view host) {
  return fmt::format(
      "nolva is hosting `{0}`, and dispatching a queued task is Claude's `--bg`: it starts a session that "
      "returns immediately and reports itself afterwards through `claude agents`. `{0}` publishes no "
      "equivalent, and nolva will not quietly start a Claude you did not ask for — it hosts the agent you "
      "named. Queued items can still be sent to the session in the left pane, which is the mode that needs "
      "no such flag.",
      host);
}

// Lists every program name tried, joined with ", ". `error` holds only the last lookup or planning
// failure.
std::string nothing_found_refusal(const AgentEntry& entry, const std::string& error) {
  std::string names;
  for (const auto& name : entry.programs) names += (names.empty() ? "" : ", ") + name;
  return fmt::format(
      "nolva has nothing to dispatch with: it looked for the Claude it is hosting and did not find one. "
      "Tried: {}. {}\n\nThat is odd rather than ordinary — this session started a Claude, so there was one "
      "when it began. {}",
      names, error, entry.install);
}

// Returned by `dispatch_item` when the text is empty or white space only, before any process is
// started.
constexpr std::string_view kEmptyItem =
    "an empty queue item is not a task to dispatch. A background agent starts with nothing but its prompt — "
    "there is no conversation above it to make sense of a blank one — so this would be an agent with nothing "
    "to do and permission to edit the repository while it worked out what that meant.";

constexpr std::string_view kNulItem =
    "this queue item contains a NUL byte, and a prompt reaches a background agent as an argument: an argument "
    "ends at its first NUL, so there is no way to hand over what comes after it. That is the operating "
    "system's rule rather than nolva's, and it is the one refusal here that no install and no platform lifts. "
    "A NUL in a queued task is almost always a file that has been pasted in as though it were text. The same "
    "item can still be sent to the session in the left pane — that mode writes the bytes at the pty rather "
    "than making an argument out of them, so none of this applies to it.";

std::string script_refusal(const std::string& script, const std::string& reason) {
  return fmt::format(
      "nolva could not start a background agent through `{}`, which is a script and has to be run by cmd.exe: "
      "{} The same item can still be sent to the session in the left pane — that mode is typed at the agent "
      "rather than quoted for a command processor, so none of this applies to it.",
      script, reason);
}

std::string too_long_refusal(std::size_t bytes) {
  return fmt::format(
      "this queue item is {} bytes long and the kernel refused to carry it: a prompt reaches a background "
      "agent as a single argument, and every Unix caps how long one argument may be — 128 KiB on Linux, and "
      "less on some others. That is the operating system's limit rather than nolva's, and it belongs to every "
      "program on the machine rather than to the Claude that was found and started. Shorten the item, or put "
      "the long part in a file and ask for the file by name.",
      bytes);
}

// ASCII hex digits only, in either case.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An empty string counts as all hex, so callers check the length first.
bool all_hex(std::string_view s) {
  for (char c : s)
    if (!is_hex(c)) return false;
  return true;
}

// Each maximal run of hex digits and hyphens, trimmed of hyphens at both ends.
std::vector<std::string_view> id_tokens(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_hex(text[i]) && text[i] != '-') {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && (is_hex(text[i]) || text[i] == '-')) ++i;
    std::string_view token = text.substr(start, i - start);
    while (!token.empty() && token.front() == '-') token.remove_prefix(1);
    while (!token.empty() && token.back() == '-') token.remove_suffix(1);
    if (!token.empty()) out.push_back(token);
  }
  return out;
}

// Accepts exactly five hyphen-separated hex groups of 8, 4, 4, 4 and 12 digits. A sixth group
// fails at the `group >= 5` check; fewer groups fail the final `group == 5`.
bool uuid_shaped(std::string_view token) {
  constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
  std::size_t group = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = token.find('-', start);
    std::string_view piece = token.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (group >= 5 || piece.size() != kGroups[group] || !all_hex(piece)) return false;
    ++group;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return group == 5;
}

bool short_id(std::string_view token) { return token.size() == 8 && all_hex(token); }

}  // namespace

// Only the built-in agent named "claude" can dispatch. Its program names are tried in order, and
// the first that is both found on the path and plannable wins. If every name fails, the refusal
// carries the last failure only, or an empty error when there were no names.
std::expected<DispatchClaude, std::string> find_dispatch_claude(std::filesystem::path root, std::string_view host) {
  const AgentEntry* entry = find_builtin_agent(host);
  if (!entry || entry->name != "claude") return std::unexpected(not_claude_refusal(host));
  std::string error;
  for (const auto& name : entry->programs) {
    auto file = find_on_path(name);
    if (!file) {
      error = file.error();
      continue;
    }
    auto plan = plan_launch(*file, {});
    if (!plan) {
      error = plan.error();
      continue;
    }
    return DispatchClaude{std::move(root), std::move(*plan)};
  }
  return std::unexpected(nothing_found_refusal(*entry, error));
}

// The two scans run independently over the same tokens and each takes its first match. A UUID
// stays one token with its hyphens, so its first group is never taken as the short id.
DispatchStarted read_dispatch_ids(std::string_view output) {
  DispatchStarted ids;
  std::vector<std::string_view> tokens = id_tokens(output);
  for (auto token : tokens)
    if (uuid_shaped(token)) {
      ids.session_id = std::string(token);
      break;
    }
  for (auto token : tokens)
    if (short_id(token)) {
      ids.short_id = std::string(token);
      break;
    }
  return ids;
}

DispatchOutcome dispatch_item(const DispatchClaude& claude, const std::string& text, std::stop_token stop) {
  // Both refusals happen before spawning. The "--" stops a text that starts with '-' from being
  // read as an option.
  if (trim_white_space(text).empty()) return std::unexpected(std::string(kEmptyItem));
  if (text.find('\0') != std::string::npos) return std::unexpected(std::string(kNulItem));
  std::vector<std::string> args{"-p", "--bg", "--permission-mode", "acceptEdits", "--", text};

  platform::ProcessSpec spec;
  spec.cwd = claude.root;
  spec.stdin_mode = platform::StdinMode::Null;
  spec.output_limit = kDispatchOutputLimit;
  // When the planned program is the file itself, the arguments go straight to it. Otherwise the
  // target is a script and the launch is planned again, now with the arguments.
  if (same_path(claude.launch.program, claude.launch.target)) {
    spec.program = platform::path_to_utf8(claude.launch.program);
    spec.args = std::move(args);
  } else {
    // A script that has to go through cmd.exe: planned again with the
    // arguments, so that its quoting rules decide whether they can be carried.
    std::string script = platform::path_to_utf8(claude.launch.target);
    auto file = find_on_path(script);
    if (!file) return std::unexpected(script_refusal(script, file.error()));
    auto plan = plan_launch(*file, args);
    if (!plan) return std::unexpected(script_refusal(script, plan.error()));
    spec.program = platform::path_to_utf8(plan->program);
    spec.args = std::move(plan->args);
    spec.env = std::move(plan->env);
  }

  auto ran = platform::run_process(spec, stop);
  if (!ran) {
    // A spawn refused as too long is reported with the text's byte count, not the full command
    // line's.
    if (ran.error().kind == platform::SpawnError::Kind::TooLong) return std::unexpected(too_long_refusal(text.size()));
    if (ran.error().kind == platform::SpawnError::Kind::TooMuchOutput)
      return std::unexpected(fmt::format("`{}` was ended by nolva without starting a background agent.\nIt printed more than {}.",
                                         platform::path_to_utf8(claude.launch.target),
                                         platform::output_limit_text(kDispatchOutputLimit)));
    return std::unexpected(fmt::format("nolva could not start `{}`: {}", spec.program, ran.error().describe()));
  }
  std::string out = disk::decode_utf8_lossy(ran->out);
  std::string_view trimmed_out = trim_white_space(out);
  DispatchStarted ids = read_dispatch_ids(trimmed_out);
  // Success is judged by finding an id, not by the exit status. Ids with a nonzero exit still
  // count as started. No ids with exit 0 also succeeds, and `record_dispatch` then leaves the item
  // Started without an id. The error text prefers stderr, then stdout, then a fixed sentence.
  if (!ids.session_id && !ids.short_id && ran->exit.code != 0) {
    std::string err = disk::decode_utf8_lossy(ran->err);
    std::string_view trimmed_err = trim_white_space(err);
    std::string_view said = !trimmed_err.empty()   ? trimmed_err
                            : !trimmed_out.empty() ? trimmed_out
                                                   : std::string_view("It printed nothing at all.");
    return std::unexpected(fmt::format("`{}` exited with status {} without starting a background agent.\n{}",
                                       platform::path_to_utf8(claude.launch.target), std::int32_t(ran->exit.code), said));
  }
  return ids;
}

// Looks `claude` up afresh on every call rather than using a stored `DispatchClaude`, so it needs
// only plain values.
DispatchOutcome run_dispatch(std::filesystem::path root, std::string host, std::string text, std::stop_token stop) {
  auto claude = find_dispatch_claude(std::move(root), host);
  if (!claude) return std::unexpected(std::move(claude.error()));
  return dispatch_item(*claude, text, stop);
}

}  // namespace nolva::panes
