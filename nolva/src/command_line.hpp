// The command line: the one `+` token nolva takes for itself, the `--`
// fence, the default host from NOLVA_AGENT, the help text and the refusals
// that explain what was understood. Nothing here writes or exits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalogue.hpp"

namespace nolva {

inline constexpr std::string_view kVersionText = "nolva 0.15.0";

struct HelpRequest {};
struct VersionRequest {};
struct Refusal {
  std::string text;
};
struct LaunchRequest {
  HostTarget target;
  std::vector<std::string> args;
};
using Invocation = std::variant<HelpRequest, VersionRequest, Refusal, LaunchRequest>;

// Reads NOLVA_AGENT itself.
Invocation parse_command_line(const std::vector<std::string>& args, const Catalogue& catalogue);
// The same with NOLVA_AGENT's value given (none: unset or not Unicode).
Invocation parse_command_line(const std::vector<std::string>& args, const Catalogue& catalogue,
                              const std::optional<std::string>& nolva_agent);

Invocation default_host(const std::optional<std::string>& nolva_agent, std::vector<std::string> args,
                        const Catalogue& catalogue);
HostTarget find_host(std::string_view name, const Catalogue& catalogue, bool from_env);
std::string usage_text(const Catalogue& catalogue);
std::string explain_host_refusal(std::string_view name, bool from_env, std::string_view failure);

}  // namespace nolva
