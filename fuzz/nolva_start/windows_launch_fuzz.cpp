// Windows path and launch rules over any text: parts, full paths, the
// cmd.exe script line and the whole plan never fail, and a quoted argument
// always closes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "launch/cmd_script.hpp"
#include "paths.hpp"
#include "windows_paths.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  auto cut = all.find('\x01');
  std::string_view path = all.substr(0, cut);
  std::vector<std::string> args;
  if (cut != std::string_view::npos) {
    std::string_view rest = all.substr(cut + 1);
    for (std::size_t i = 0; i <= rest.size();) {
      auto end = rest.find('\x01', i);
      if (end == std::string_view::npos) end = rest.size();
      args.emplace_back(rest.substr(i, end - i));
      i = end + 1;
    }
  }
  (void)nolva::folded_components(path, nolva::PathStyle::Windows);
  (void)nolva::workspace_key_of(nolva::folded_components(path, nolva::PathStyle::Windows));
  (void)nolva::windows_absolute_clean_path(path, "C:\\work");
  (void)nolva::windows_parent(path);
  for (const auto& a : args) {
    auto quoted = nolva::launch::cmd_line_argument(a);
    if (quoted.empty()) __builtin_trap();
  }
  auto line = nolva::launch::cmd_script_line(path, args);
  if (line && line->size() > nolva::launch::kScriptLineLimit) __builtin_trap();
  // The whole plan, with every file present: a script's line stays within
  // the limit and is the one cmd.exe is told to expand.
  const nolva::launch::WindowsShellEnv shell{"C:\\Windows", std::nullopt, [](const std::string&) { return true; }};
  auto plan = nolva::launch::plan_windows_launch(path, args, shell);
  if (plan && !plan->env.empty() &&
      (plan->env.size() != 1 || plan->env[0].second.size() > nolva::launch::kScriptLineLimit ||
       plan->args.size() != 5))
    __builtin_trap();
  return 0;
}
