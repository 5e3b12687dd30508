/*
 * Tests how the agent catalogue is built from a Config. The four built-in agents come first, and
 * each preset is appended after them with its `host` mapped onto a program. A host written as
 * "Copilot" ends up as "copilot" and borrows that built-in's install text, while an unknown host
 * gets a hint that quotes the config path. The file also checks that Look settings are resolved
 * field by field, and that a program launched by name keeps that name exactly as written.
 */
#include "catalogue.hpp"

#include <gtest/gtest.h>

#include "config.hpp"

namespace nolva {
namespace {

// The fixed path lets the tests compare install hints that quote the config file's location word
// for word.
Config config_with(std::vector<Preset> presets, Wanted defaults = {}) {
  Config c;
  c.presets = std::move(presets);
  c.defaults = defaults;
  c.path = "/home/u/.config/nolva/nolva.toml";
  return c;
}

TEST(BuildAgentCatalogue, BuiltinsThenPresetsMappedOntoTheirHost) {
  auto config = config_with({Preset{"local", "my-agent", {"--x"}, {}}, Preset{"work", "Copilot", {}, {}}});
  auto catalogue = build_agent_catalogue(config);
  // Four built-ins plus two presets gives six entries, with the presets following in the order
  // given, so index 4 is `local` and index 5 is `work`.
  ASSERT_EQ(catalogue.size(), 6u);
  EXPECT_EQ(catalogue[0].name, "claude");
  const auto& local = catalogue[4];
  EXPECT_EQ(local.programs, std::vector<std::string>{"my-agent"});
  EXPECT_EQ(local.host, "my-agent");
  EXPECT_EQ(local.args, std::vector<std::string>{"--x"});
  EXPECT_EQ(local.install,
            "`local` is a preset in /home/u/.config/nolva/nolva.toml, and its `host` is `my-agent` — a program "
            "nolva looks up on PATH rather than an agent it knows how to install. Check the spelling there, or "
            "install `my-agent` however that program is installed.");
  const auto& work = catalogue[5];
  EXPECT_EQ(work.programs, std::vector<std::string>{"copilot"});
  EXPECT_EQ(work.host, "copilot");
  EXPECT_EQ(work.install, find_builtin_agent("copilot")->install);

  // When no config path is known, the hint names plain nolva.toml instead of a full path.
  auto no_path = config;
  no_path.path.reset();
  EXPECT_NE(agent_entry_from_preset(no_path, no_path.presets[0]).install.find("a preset in nolva.toml,"),
            std::string::npos);
  // An empty Config yields only the four built-ins.
  EXPECT_EQ(build_agent_catalogue(Config{}).size(), 4u);
}

TEST(AgentSettingsFor, PresetThenDefaultsThenBuiltInPerField) {
  Wanted defaults;
  defaults.view = View::Files;
  defaults.zoom = true;
  Wanted work_look;
  work_look.view = View::Ask;
  work_look.theme = Theme::Light;
  auto config = config_with({Preset{"work", "claude", {}, work_look}}, defaults);

  EXPECT_EQ(agent_settings_for(Config{}, std::nullopt), Look{});
  // "WORK" still finds the `work` preset. View and theme come from the preset, while the other
  // fields fall through to defaults.
  Look work = agent_settings_for(config, "WORK");
  EXPECT_EQ(work.view, 6);
  EXPECT_EQ(work.theme, Theme::Light);
  EXPECT_TRUE(work.zoom);  // from defaults: the preset does not set it
  Look claude = agent_settings_for(config, "claude");
  EXPECT_EQ(claude.view, 1);
  EXPECT_EQ(claude.theme, Theme::Dark);
  // With no name given, the view matches the one given to `claude` above.
  EXPECT_EQ(agent_settings_for(config, std::nullopt).view, 1);
}

TEST(HostLaunchForProgram, NameAndHostAreTheNameAsWritten) {
  LaunchCommand cmd{"/bin/x", "/bin/x", {"a"}, {}};
  // The name is used verbatim for both name and host, all arguments go to user_args, and there are
  // no preset args.
  auto launch = host_launch_for_program("tools/x", {"a"}, cmd);
  EXPECT_EQ(launch.name, "tools/x");
  EXPECT_EQ(launch.host, "tools/x");
  EXPECT_TRUE(launch.preset_args.empty());
  EXPECT_EQ(launch.user_args, std::vector<std::string>{"a"});
  EXPECT_EQ(launch.launch, cmd);
}

}  // namespace
}  // namespace nolva
