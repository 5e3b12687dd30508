// The four built-in agents.
#include "agents.hpp"

#include <array>

namespace nolva {

namespace {

// A built-in looks up a single program of its own name, takes no preset args, and is its own host
// kind.
AgentEntry builtin(const char* name, const char* install) {
  return AgentEntry{name, {name}, install, {}, name};
}

}  // namespace

std::span<const AgentEntry> builtin_agents() {
  // A function-local static is built once, on the first call, so the returned span stays valid for
  // the whole run.
  static const std::array<AgentEntry, 4> rows{
      builtin("claude",
              "Install Claude Code with its native installer, or with `npm i -g "
              "@anthropic-ai/claude-code`."),
      builtin("copilot",
              "Install it with `winget install GitHub.Copilot`, or run `gh copilot` once to fetch it."),
      builtin("codex", "Install it with `npm i -g @openai/codex`, then run `codex` to sign in."),
      builtin("drovan",
              "Install it with `uv tool install drovan`, or beside nolva with `uv tool install nolva "
              "--with-executables-from drovan`, then run `drovan login openai` once and `drovan init` "
              "in each project."),
  };
  return rows;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Only A to Z are folded, so every other byte, UTF-8 included, must match exactly.
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

const AgentEntry* find_builtin_agent(std::string_view name) {
  // Rows are searched in their fixed order and the first match is returned, so "Codex" finds
  // codex.
  for (const auto& row : builtin_agents())
    if (ascii_iequal(row.name, name)) return &row;
  return nullptr;
}

}  // namespace nolva
