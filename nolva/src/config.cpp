// Loading nolva.toml and checking its presets.
#include "config.hpp"

#include <fmt/format.h>

#include "agents.hpp"
#include "config/file.hpp"
#include "debug_quote.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/path_text.hpp"
#include "white_space.hpp"

namespace nolva {

namespace {

// Appended by `unreadable` to every read or parse failure, and not to preset faults.
constexpr std::string_view kReasonA =
    "A config file that is there and cannot be read is refused rather than ignored: it names the "
    "programs `+` can start, so carrying on would mean starting something other than what it asks "
    "for. Fix it or move it aside — having no config file at all is an ordinary state.";

// Every error text this file returns begins here, with the file's path escaped for display.
std::string refusal(const std::filesystem::path& file, std::string_view reason) {
  return fmt::format("nolva refused its config file:\n  {}\n\n{}", debug_escaped(platform::path_to_utf8(file)),
                     reason);
}

std::string unreadable(const std::filesystem::path& file, std::string_view error_text) {
  return refusal(file, fmt::format("{}\n\n{}", error_text, kReasonA));
}

// A config file is a few lines; anything this large is not one. Only a
// regular file is read: a link to a device or a pipe is refused unread.
constexpr std::size_t kMaxConfigBytes = std::size_t(1) << 20;

// The preset adds args or a setting that differs from an empty Wanted. This decides whether a
// preset named after a built-in, with that built-in as its host, is merely redundant.
bool sets_anything_else(const config::Wire& w) { return !w.args.empty() || w.look != Wanted{}; }

// The first faulty preset's message, or none.
std::optional<std::string> preset_fault(std::string_view key_name, const config::Wire& wire,
                                        const std::vector<Preset>& accepted) {
  const std::string name = debug_escaped(key_name);
  // The checks run in this order and the first fault wins: blank name, built-in name, `help` or
  // `version`, a case-insensitive clash with an earlier preset, then a blank host.
  if (key_name.empty())
    return std::string(
        "a preset with a blank name is one nothing can select: a `+` with nothing behind it is refused, "
        "so there would be no way to type it. Give it a name or delete it.");
  if (find_builtin_agent(key_name)) {
    auto head = fmt::format(
        "`[preset.{0}]` takes the name of an agent nolva already knows, so `+{0}` would mean two things "
        "and one of them would be unreachable with nothing on screen saying why.",
        name);
    std::string tail;
    // There are three tails. A different host means rename the preset. The same host with nothing
    // else set means delete it. The same host with more settings means rename it and keep the
    // host.
    if (!ascii_iequal(trim_white_space(wire.host), key_name))
      tail = fmt::format("Rename the preset — `[preset.my-{0}]` — and leave its `host` line as it is.", name);
    else if (!sets_anything_else(wire))
      tail = fmt::format(
          "Its `host` is `{0}` as well, and `{0}` is built into nolva now, so this preset has nothing left "
          "to add: delete it, and `+{0}` starts `{0}` without it.",
          name);
    else
      tail = fmt::format(
          "Its `host` is `{0}` as well, and `{0}` is built into nolva now, so `+{0}` starts it without this "
          "preset. To keep what else the preset sets, rename it to `[preset.my-{0}]` and leave `host = "
          "\"{0}\"` as it is.",
          name);
    return head + " " + tail;
  }
  if (ascii_iequal(key_name, "help") || ascii_iequal(key_name, "version"))
    return fmt::format(
        "`[preset.{0}]` takes one of nolva's own two words, so `+{0}` would never reach it: `+help` and "
        "`+version` are answered before the table is consulted at all. Rename the preset.",
        name);
  // `accepted` holds only the presets before this one. Since loading stops at the first fault,
  // every one of them passed, so the message names the earlier key alongside this one.
  for (const auto& earlier : accepted)
    if (ascii_iequal(earlier.name, key_name))
      return fmt::format(
          "`[preset.{}]` and `[preset.{}]` are two presets nolva cannot tell apart: a name behind a `+` "
          "is matched without regard to case, exactly as `nolva +Claude` and `nolva +claude` are one "
          "request. Rename one of them.",
          debug_escaped(earlier.name), name);
  if (trim_white_space(wire.host).empty()) {
    std::string agents;
    // The built-in names are joined with " or " so the message can list them in one sentence.
    for (const auto& row : builtin_agents()) agents += fmt::format("{}`{}`", agents.empty() ? "" : " or ", row.name);
    return fmt::format(
        "`[preset.{}]` has a blank `host`, which names nothing to start. `host` is one of the agents "
        "nolva knows — {} — or any program on PATH, spelled as you would type it after a `+`.",
        name, agents);
  }
  return std::nullopt;
}

}  // namespace

std::expected<Config, std::string> config_from_text(std::string_view text, const std::filesystem::path& file) {
  // The size is checked here as well as at the read, because text may be passed in directly
  // without going through load_config_from.
  if (text.size() > kMaxConfigBytes) {
    const config::ReaderError too_large{fmt::format("file is larger than 1 MiB ({} bytes)", kMaxConfigBytes), {}, {}, {}};
    return std::unexpected(unreadable(file, too_large.describe()));
  }
  auto parsed = config::parse_config_file(text);
  if (!parsed) return std::unexpected(unreadable(file, parsed.error().describe()));
  Config config;
  // Keys are trimmed before they are checked, so `[preset." claude "]` counts as `claude`. One
  // faulty preset refuses the whole file, not just that preset.
  for (const auto& [key, wire] : parsed->preset) {
    auto name = trim_white_space(key);
    if (auto fault = preset_fault(name, wire, config.presets)) return std::unexpected(refusal(file, *fault));
    // The host is stored trimmed and the args exactly as written.
    config.presets.push_back(Preset{std::string(name), std::string(trim_white_space(wire.host)), wire.args, wire.look});
  }
  // The path is recorded only once every preset has passed, so a Config with a path always came
  // from an accepted file.
  config.path = file;
  config.defaults = parsed->defaults;
  return config;
}

std::optional<std::filesystem::path> config_file_path() {
  auto dir = platform::profile_dir();
  if (!dir) return std::nullopt;
  return *dir / "nolva.toml";
}

std::expected<Config, std::string> load_config_from(const std::optional<std::filesystem::path>& file) {
  // No usable profile folder, or no file there, gives an empty Config with no path. Any other read
  // error is a refusal.
  if (!file) return Config{};
  // The read may go one byte past the limit, so that a file larger than it still reaches
  // config_from_text's size check.
  auto text = platform::read_regular_file(*file, kMaxConfigBytes + 1);
  if (!text) {
    if (text.error().is(platform::ErrorClass::NotFound)) return Config{};
    return std::unexpected(unreadable(*file, text.error().text));
  }
  return config_from_text(text->bytes, *file);
}

std::expected<Config, std::string> load_config() { return load_config_from(config_file_path()); }

}  // namespace nolva
