// The command line and the default agent.
#include "command_line.hpp"

#include <fmt/format.h>

#include "debug_quote.hpp"
#include "platform/env.hpp"
#include "white_space.hpp"

namespace nolva {

namespace {

// Three reasons, by what the word names: `claude` or `copilot`, another built-in, or a preset. All
// three end in the same advice to use `+` or `--`.
std::string refusal_of_entry_name(std::string_view typed_as_given, const AgentEntry& entry) {
  const std::string typed = debug_escaped(typed_as_given);
  const std::string name = debug_escaped(entry.name);
  std::string reason;
  if (ascii_iequal(entry.name, "claude") || ascii_iequal(entry.name, "copilot"))
    reason = fmt::format(
        "`nolva {}` used to host {}, which is the whole reason it is refused rather than quietly passed on.",
        typed, name);
  else if (find_builtin_agent(entry.name))
    reason = fmt::format(
        "`{}` is one of nolva's own agents, and a first word that names one is far likelier to be a `+` "
        "left off than the start of a prompt — which is the whole reason it is refused rather than "
        "quietly passed on.",
        name);
  else
    reason = fmt::format(
        "`nolva {0}` used to host whatever `{0}` was on PATH — never your `{0}` preset, which has only "
        "ever been selectable behind the sigil. It is refused for the same reason a built-in's name is: "
        "the word means something to nolva.",
        typed);
  // Here {0} is the reason, {1} the word as typed (escaped), and {2} the entry's own name, so
  // `nolva Claude` suggests `nolva +Claude` and says it hosts `claude`.
  return fmt::format(
      "{0} The command line now belongs to the agent, so this would send `{1}` to the default agent "
      "instead.\nChange the first word and leave the rest of the line exactly as you typed it: `nolva "
      "+{1}` hosts {2}, and `nolva -- {1}` fences nolva off the line so that `{1}` reaches the default "
      "agent as the word it is.",
      reason, typed, name);
}

// Returned when the `+` token holds nothing but white space after the sigil, as with `nolva "+ "`.
constexpr std::string_view kBarePlus =
    "nolva was given a `+` with no name behind it, which names nothing it can look for. `nolva` on its "
    "own hosts the default agent and hands it the rest of the line; `nolva +<agent>` or `nolva "
    "+<program>` hosts what you name. A bare `+` is usually a shell variable that is not set: "
    "PowerShell passes `+\"$env:THING\"` on as a lone `+` rather than dropping it.";

// NOLVA_AGENT's trimmed `value` begins with `+`.
std::string nolva_agent_with_plus(std::string_view value) {
  // The caller has already made sure `value` begins with `+`, so substr(1) is in range. What
  // follows the sign, trimmed, is offered as the corrected setting: `+ codex` suggests `codex`,
  // and a lone `+` gets the general advice instead.
  const std::string suggestion = debug_escaped(trim_white_space(value.substr(1)));
  const std::string advice =
      suggestion.empty()
          ? std::string("Set it to the agent, program or preset to host, without the `+`, or unset it and nolva "
                        "hosts `claude`. A lone `+` is usually a variable that was empty when NOLVA_AGENT was set.")
          : fmt::format(
                "Set it to `{}` instead. nolva will not quietly drop the `+` for you: a sigil that was part of "
                "a name in one place and a marker in another would be the confusion it exists to prevent.",
                suggestion);
  return fmt::format(
      "NOLVA_AGENT is set to `{}`, and it holds a name rather than a command line: the `+` is how a name is "
      "written *on the command line*, where it says which token is nolva's. There is no token here to mark.\n{}",
      debug_escaped(value), advice);
}

}  // namespace

// Matching ignores case, and the lowest index wins, so a built-in is found before a preset. A name
// that matches no entry is taken as a program, spelled exactly as given.
HostTarget find_host(std::string_view name, const Catalogue& catalogue, bool from_env) {
  for (std::size_t i = 0; i < catalogue.size(); ++i)
    if (ascii_iequal(catalogue[i].name, name)) return EntryTarget{i};
  return ProgramTarget{std::string(name), from_env};
}

Invocation default_host(const std::optional<std::string>& nolva_agent, std::vector<std::string> args,
                        const Catalogue& catalogue) {
  std::string_view value = "claude";
  // Blankness is checked on the trimmed text, so a variable that holds only white space falls back
  // to `claude` rather than naming an empty program.
  if (nolva_agent && !trim_white_space(*nolva_agent).empty()) value = *nolva_agent;
  value = trim_white_space(value);
  // A leading `+` is refused rather than stripped, even when NOLVA_AGENT is unset and the value is
  // the fallback.
  if (value.starts_with('+')) return Refusal{nolva_agent_with_plus(value)};
  // The target is marked as coming from the environment, which explain_host_refusal uses to choose
  // its explanation.
  return LaunchRequest{find_host(value, catalogue, true), std::move(args)};
}

Invocation parse_command_line(const std::vector<std::string>& args, const Catalogue& catalogue,
                              const std::optional<std::string>& nolva_agent) {
  if (args.empty()) return default_host(nolva_agent, {}, catalogue);
  const std::string& first = args.front();
  // The `--` is kept in the args and reaches the agent too; it only stops the first word being
  // read as nolva's.
  if (first == "--") return default_host(nolva_agent, args, catalogue);
  // Only the first argument can be nolva's. The word behind the `+` is trimmed, and `help` and
  // `version` are answered before the catalogue is searched, in any case. All later arguments go
  // to the host untouched.
  if (first.starts_with('+')) {
    auto name = trim_white_space(std::string_view(first).substr(1));
    if (name.empty()) return Refusal{std::string(kBarePlus)};
    if (ascii_iequal(name, "help")) return HelpRequest{};
    if (ascii_iequal(name, "version")) return VersionRequest{};
    return LaunchRequest{find_host(name, catalogue, false), {args.begin() + 1, args.end()}};
  }
  // A first word without `+` that matches any catalogue name, in any case, is refused rather than
  // sent on. `nolva copilot` is refused, while `nolva fix this` hosts the default agent with both
  // words.
  for (const auto& entry : catalogue)
    if (ascii_iequal(entry.name, first)) return Refusal{refusal_of_entry_name(first, entry)};
  return default_host(nolva_agent, args, catalogue);
}

Invocation parse_command_line(const std::vector<std::string>& args, const Catalogue& catalogue) {
  return parse_command_line(args, catalogue, platform::env_var_unicode("NOLVA_AGENT"));
}

std::string usage_text(const Catalogue& catalogue) {
  std::string agents;
  // Names are joined with ", " in catalogue order: built-ins first, then presets.
  for (const auto& entry : catalogue) agents += (agents.empty() ? "" : ", ") + debug_escaped(entry.name);
  return fmt::format(
      "nolva - one window for an AI coding session.\n"
      "\n"
      "Usage:\n"
      "  nolva [args...]             host the default agent, and hand it the lot\n"
      "  nolva +<agent> [args...]    host one of the agents below instead\n"
      "  nolva +<program> [args...]  host any program on PATH\n"
      "  nolva -- [args...]          ...when the first argument starts with `+`;\n"
      "                              the `--` goes to the agent too\n"
      "\n"
      "Agents: {}\n"
      "\n"
      "nolva's own, and the only two words it reads (either case):\n"
      "  +help     this\n"
      "  +version  the version\n"
      "\n"
      "Everything else on the command line belongs to the agent, `--help` and\n"
      "`--version` included: `nolva --resume` resumes the default agent and `nolva\n"
      "agent` sends it `agent`, exactly as the agent itself would have read them.\n"
      "\n"
      "NOLVA_AGENT names the default agent — or program, or preset — to host. A `+`\n"
      "overrides it. A preset is a `[preset.<name>]` block in nolva.toml under your\n"
      "profile, and is listed above with everything else a `+` can name.\n"
      "\n"
      "F1 inside nolva lists the keys.",
      agents);
}

std::string explain_host_refusal(std::string_view name, bool from_env, std::string_view failure) {
  // A target taken from NOLVA_AGENT or the fallback is explained as the default, with how to unset
  // or override it. A `+` target is explained as the token nolva took, with the `--` way out.
  if (from_env)
    return fmt::format(
        "{}\n\nnolva hosts `{}` because that is what it falls back to when no `+` token names anything — "
        "NOLVA_AGENT when it is set, and `{}` when it is not.\nUnset it or correct it, or override it for "
        "this one run with `nolva +<agent>`. It is worth checking even if you did not set it today: the "
        "variable applies to every command line now rather than to bare `nolva` alone, so one left in a "
        "profile is one that redirects everything.",
        failure, debug_escaped(name), "claude");
  return fmt::format(
      "{}\n\nnolva read `{}` as the program to host, because the `+` in front of it is the one token on "
      "the command line nolva takes for itself and the word behind it names what to start.\nIf you meant "
      "it as text, put `--` first: `nolva -- …` fences nolva off the line entirely and the whole of it, "
      "`+` included, goes to the default agent. A prompt beginning with a `+` is an ordinary thing to "
      "type, and first position is exactly where one lands.",
      failure, debug_escaped(name));
}

}  // namespace nolva
