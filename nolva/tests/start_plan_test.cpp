#include "start_plan.hpp"

#include <gtest/gtest.h>

#include "command_line.hpp"
#include "paths.hpp"

namespace nolva {
namespace {

// The repository the fake start runs in, absolute in the host's spelling.
const std::filesystem::path kRepo = kNativePathStyle == PathStyle::Windows ? "C:\\work\\repo" : "/work/repo";
// A relative program name typed as `+tools/agent`, joined to the repository.
const std::string kTypedAgent = (kRepo / "tools/agent").string();

// A start environment with a fixed configuration, NOLVA_AGENT and current
// folder, and a planner that knows one file per name.
struct FakeStart {
  std::expected<Config, std::string> config = Config{};
  std::optional<std::string> nolva_agent;
  std::expected<std::filesystem::path, std::string> cwd = kRepo;
  std::vector<std::string> installed{"claude"};
  std::vector<std::string> looked_up;
  int cwd_reads = 0;

  StartEnv env() {
    return StartEnv{
        [this] { return config; }, nolva_agent,
        [this] {
          ++cwd_reads;
          return cwd;
        },
        ProgramPlanner{[this](std::string_view name) -> std::expected<std::filesystem::path, std::string> {
                         looked_up.emplace_back(name);
                         for (const auto& i : installed)
                           if (i == name) return std::filesystem::path("/usr/bin") / std::string(name);
                         return std::unexpected("`" + std::string(name) + "` was not found on PATH.");
                       },
                       [](const std::filesystem::path& file, const std::vector<std::string>& args)
                           -> std::expected<LaunchCommand, std::string> {
                         return LaunchCommand{file, file, args, {}};
                       }}};
  }
  std::variant<StartExit, HostPlan> run(std::vector<std::string> args) { return plan_start(args, env()); }
};

StartExit exit_of(const std::variant<StartExit, HostPlan>& v) {
  if (auto* e = std::get_if<StartExit>(&v)) return *e;
  return StartExit{-1, "(hosted)", {}};
}

TEST(PlanStart, ConfigRefusalComesBeforeEverything) {
  FakeStart start;
  start.config = std::unexpected(std::string("nolva refused its config file:\n  /x\n\nbad"));
  for (const char* arg : {"+help", "+version"}) {
    auto e = exit_of(start.run({arg}));
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, "nolva refused its config file:\n  /x\n\nbad\n");
  }
}

TEST(PlanStart, HelpAndVersionPrintWithoutReadingTheFolder) {
  FakeStart start;
  auto v = exit_of(start.run({"+VERSION"}));
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "nolva 0.15.0\n");
  auto h = exit_of(start.run({"+help"}));
  EXPECT_EQ(h.out, usage_text(build_agent_catalogue(Config{})) + "\n");
  EXPECT_EQ(start.cwd_reads, 0);
  auto r = exit_of(start.run({"+"}));
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with("nolva was given a `+` with no name behind it"));
  EXPECT_TRUE(r.err.ends_with(".\n"));
}

TEST(PlanStart, ResolvesAnEntryWithItsLookAndTheRepository) {
  FakeStart start;
  Config config;
  config.presets.push_back(Preset{"work", "claude", {"--p"}, {}});
  config.presets.back().look.view = View::Pad;
  start.config = config;
  auto v = start.run({"+work", "hi"});
  auto* plan = std::get_if<HostPlan>(&v);
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->launch.name, "work");
  EXPECT_EQ(plan->launch.launch.args, (std::vector<std::string>{"--p", "hi"}));
  EXPECT_EQ(plan->look.view, 4);
  EXPECT_EQ(plan->repo, kRepo);
  EXPECT_EQ(plan->catalogue.size(), 5u);
}

TEST(PlanStart, TypedRelativeNamesResolveAgainstTheRepositoryEnvironmentOnesDoNot) {
  FakeStart start;
  start.installed = {kTypedAgent};
  auto typed = start.run({"+tools/agent", "x"});
  auto* plan = std::get_if<HostPlan>(&typed);
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(start.looked_up.back(), kTypedAgent);
  EXPECT_EQ(plan->launch.name, "tools/agent");
  EXPECT_EQ(plan->launch.user_args, std::vector<std::string>{"x"});

  // The refusal names the program as written, not the candidate.
  start.installed.clear();
  auto missing = exit_of(start.run({"+tools/agent"}));
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, explain_host_refusal("tools/agent", false,
                                              "`" + kTypedAgent + "` was not found on PATH.") + "\n");

  // From NOLVA_AGENT the name goes to the lookup unchanged, which refuses
  // a relative path.
  FakeStart env_start;
  env_start.nolva_agent = "tools/agent";
  StartEnv real = env_start.env();
  real.planner = native_planner();
  auto refused = exit_of(plan_start({}, real));
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            explain_host_refusal("tools/agent", true,
                                 "`tools/agent` is a relative path, and nolva will not resolve one here: it would "
                                 "be resolved against the repository on screen. Give an absolute path, or a bare "
                                 "name to look up on PATH.") +
                "\n");
}

TEST(PlanStart, FailuresOfTheFolderAndTheDefaultAgent) {
  FakeStart start;
  start.cwd = std::unexpected(std::string("No such file or directory (os error 2)"));
  auto e = exit_of(start.run({}));
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "Error: the current directory cannot be read: No such file or directory (os error 2)\n");

  FakeStart nothing;
  nothing.installed.clear();
  auto report = exit_of(nothing.run({}));
  EXPECT_EQ(report.status, 2);
  EXPECT_TRUE(report.err.starts_with("nolva could not start `claude`.\n\nTried: `claude`.\n")) << report.err;
  EXPECT_TRUE(report.err.ends_with("belongs to the agent.)\n"));
}

}  // namespace
}  // namespace nolva
