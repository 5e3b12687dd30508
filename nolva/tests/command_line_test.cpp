/*
 * Tests how parse_command_line turns the argument list and an optional NOLVA_AGENT value into an
 * Invocation. The result is a launch of a catalogue entry or a program, a help or version request,
 * or a Refusal carrying its explanation. Only the first token decides: a `+name` token picks what
 * to host and is consumed, while `--` or any other word leaves the whole line for the default
 * agent. A bare first word that names a built-in or preset is refused. The file also checks the
 * order of the usage text and both forms of explain_host_refusal.
 */
#include "command_line.hpp"

#include <gtest/gtest.h>

#include "config.hpp"

namespace nolva {
namespace {

// Every preset hosts "x", so only the preset names matter to the parser; the built-ins still come
// first in the catalogue.
Catalogue catalogue_of_names(std::vector<std::string> presets) {
  Config config;
  for (auto& p : presets) config.presets.push_back(Preset{p, "x", {}, {}});
  return build_agent_catalogue(config);
}

using Args = std::vector<std::string>;

// Reduces a parse result to one comparable string: the chosen entry's name, or the program's name
// marked by whether it came from the environment.
std::string entry_name(const Invocation& inv, const Catalogue& cat) {
  const auto* launch = std::get_if<LaunchRequest>(&inv);
  if (!launch) return "(not a launch)";
  if (const auto* e = std::get_if<EntryTarget>(&launch->target)) return "entry " + cat[e->index].name;
  const auto& p = std::get<ProgramTarget>(launch->target);
  return std::string(p.from_env ? "env program " : "program ") + p.name;
}

TEST(ParseCommandLine, TheFirstTokenDecides) {
  auto cat = catalogue_of_names({"work"});
  struct Case { Args args; std::optional<std::string> env; std::string want; Args passed; };
  // The `+` token is trimmed and matched without regard to case ("+ WORK " finds `work`), and
  // "+helpme" is a program rather than help. A leading space keeps " claude" from counting as a
  // name. A blank NOLVA_AGENT counts as unset, and a `+` token overrides the variable.
  const Case cases[] = {
      {{}, std::nullopt, "entry claude", {}},
      {{"--", "+help"}, std::nullopt, "entry claude", {"--", "+help"}},
      {{"+codex", "a", "b"}, std::nullopt, "entry codex", {"a", "b"}},
      {{"+ WORK "}, std::nullopt, "entry work", {}},
      {{"+helpme"}, std::nullopt, "program helpme", {}},
      {{" claude", "x"}, std::nullopt, "entry claude", {" claude", "x"}},
      {{"hello"}, std::string("codex"), "entry codex", {"hello"}},
      {{}, std::string("  "), "entry claude", {}},
      {{}, std::string(" my-tool "), "env program my-tool", {}},
      {{"+bash"}, std::string("codex"), "program bash", {}},
  };
  for (const auto& c : cases) {
    auto inv = parse_command_line(c.args, cat, c.env);
    EXPECT_EQ(entry_name(inv, cat), c.want) << ::testing::PrintToString(c.args);
    // Only launches carry arguments: a `+name` token is dropped from them, while a leading `--` is
    // passed on with the rest.
    if (auto* l = std::get_if<LaunchRequest>(&inv)) { EXPECT_EQ(l->args, c.passed); }
  }
  // Help is recognised regardless of case and of a space after the `+`.
  for (const char* help : {"+help", "+ help", "+HELP", "+Help"})
    EXPECT_TRUE(std::holds_alternative<HelpRequest>(parse_command_line({help}, cat, std::nullopt))) << help;
  // The tokens after a version request are ignored rather than refused.
  EXPECT_TRUE(std::holds_alternative<VersionRequest>(parse_command_line({"+VERSION", "x"}, cat, std::nullopt)));
}

TEST(ParseCommandLine, Refusals) {
  auto cat = catalogue_of_names({"work"});
  // Returns the refusal text, or "(accepted)" for any other kind of result, so each case compares
  // one string.
  auto refusal = [&](Args args, std::optional<std::string> env = std::nullopt) {
    auto inv = parse_command_line(args, cat, env);
    auto* r = std::get_if<Refusal>(&inv);
    return r ? r->text : std::string("(accepted)");
  };
  const std::string bare =
      "nolva was given a `+` with no name behind it, which names nothing it can look for. `nolva` on its own "
      "hosts the default agent and hands it the rest of the line; `nolva +<agent>` or `nolva +<program>` hosts "
      "what you name. A bare `+` is usually a shell variable that is not set: PowerShell passes "
      "`+\"$env:THING\"` on as a lone `+` rather than dropping it.";
  EXPECT_EQ(refusal({"+"}), bare);
  // A `+` followed only by spaces counts as bare, and the tokens after it do not change that.
  EXPECT_EQ(refusal({"+   ", "x"}), bare);

  // Builds the ending shared by refusals of a first word nolva knows. It suggests `+` with the
  // word as typed, and `--` to send the word through unchanged.
  auto tail = [](const std::string& typed, const std::string& name) {
    return " The command line now belongs to the agent, so this would send `" + typed +
           "` to the default agent instead.\nChange the first word and leave the rest of the line exactly as you "
           "typed it: `nolva +" + typed + "` hosts " + name + ", and `nolva -- " + typed +
           "` fences nolva off the line so that `" + typed + "` reaches the default agent as the word it is.";
  };
  // The match ignores case, but the text names the entry in its catalogue spelling, here `claude`
  // for "Claude".
  EXPECT_EQ(refusal({"Claude", "fix it"}),
            "`nolva Claude` used to host claude, which is the whole reason it is refused rather than quietly "
            "passed on." + tail("Claude", "claude"));
  // `claude` and `codex` open with different sentences, so each built-in's lead text has to be
  // checked on its own.
  EXPECT_EQ(refusal({"codex"}),
            "`codex` is one of nolva's own agents, and a first word that names one is far likelier to be a `+` "
            "left off than the start of a prompt — which is the whole reason it is refused rather than quietly "
            "passed on." + tail("codex", "codex"));
  // A preset name gets its own lead text, and the tail suggests the preset's catalogue name
  // `work`.
  EXPECT_EQ(refusal({"WORK"}),
            "`nolva WORK` used to host whatever `WORK` was on PATH — never your `WORK` preset, which has only ever "
            "been selectable behind the sigil. It is refused for the same reason a built-in's name is: the word "
            "means something to nolva." + tail("WORK", "work"));
  // A NOLVA_AGENT holding a `+` is refused rather than stripped. The suggestion shows the name
  // with the `+` and the surrounding spaces removed.
  EXPECT_EQ(refusal({}, std::string(" +codex ")),
            "NOLVA_AGENT is set to `+codex`, and it holds a name rather than a command line: the `+` is how a name "
            "is written *on the command line*, where it says which token is nolva's. There is no token here to "
            "mark.\nSet it to `codex` instead. nolva will not quietly drop the `+` for you: a sigil that was part "
            "of a name in one place and a marker in another would be the confusion it exists to prevent.");
  // A `+` with nothing behind it leaves no name to suggest.
  for (const char* lone : {"+", " + \t"})
    EXPECT_EQ(refusal({}, std::string(lone)),
              "NOLVA_AGENT is set to `+`, and it holds a name rather than a command line: the `+` is how a name "
              "is written *on the command line*, where it says which token is nolva's. There is no token here to "
              "mark.\nSet it to the agent, program or preset to host, without the `+`, or unset it and nolva hosts "
              "`claude`. A lone `+` is usually a variable that was empty when NOLVA_AGENT was set.")
        << lone;
}

TEST(UsageText, ListsTheCatalogueInOrder) {
  auto text = usage_text(catalogue_of_names({"a", "b"}));
  // The agents line lists the built-ins and then the presets, in catalogue order.
  EXPECT_NE(text.find("\nAgents: claude, copilot, codex, drovan, a, b\n"), std::string::npos);
  EXPECT_TRUE(text.starts_with("nolva - one window for an AI coding session.\n\nUsage:\n"));
  EXPECT_TRUE(text.ends_with("\n\nF1 inside nolva lists the keys."));
}

TEST(ExplainHostRefusal, SaysWhyThatNameWasChosen) {
  // When the flag is true, the host came from NOLVA_AGENT or the default, and the added text
  // points at the variable.
  EXPECT_EQ(explain_host_refusal("tool", true, "`tool` was not found on PATH."),
            "`tool` was not found on PATH.\n\nnolva hosts `tool` because that is what it falls back to when no `+` "
            "token names anything — NOLVA_AGENT when it is set, and `claude` when it is not.\nUnset it or correct "
            "it, or override it for this one run with `nolva +<agent>`. It is worth checking even if you did not "
            "set it today: the variable applies to every command line now rather than to bare `nolva` alone, so "
            "one left in a profile is one that redirects everything.");
  // When the flag is false, the host came from a `+` token, and the added text explains `--` for a
  // prompt that begins with `+`.
  EXPECT_EQ(explain_host_refusal("tool", false, "F"),
            "F\n\nnolva read `tool` as the program to host, because the `+` in front of it is the one token on the "
            "command line nolva takes for itself and the word behind it names what to start.\nIf you meant it as "
            "text, put `--` first: `nolva -- …` fences nolva off the line entirely and the whole of it, `+` "
            "included, goes to the default agent. A prompt beginning with a `+` is an ordinary thing to type, and "
            "first position is exactly where one lands.");
}

}  // namespace
}  // namespace nolva
