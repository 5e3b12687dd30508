// Windows launch plan and the cmd.exe script line.
#include "launch/cmd_script.hpp"

#include <fmt/format.h>

#include "agents.hpp"
#include "debug_quote.hpp"
#include "platform/path_text.hpp"
#include "program_lookup.hpp"
#include "tui/buffer.hpp"
#include "windows_paths.hpp"

namespace nolva::launch {

namespace {

// Characters that may appear unquoted in the script line are ASCII letters and digits, the twelve
// listed marks, and every scalar from U+00A0 up. Any other character, such as a space, `%`, `&`,
// `^` or `"`, sends the whole argument to the quoted form.
bool may_stand_bare(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c >= 0xA0) return true;
  switch (c) {
    case '#': case '$': case '*': case '+': case '-': case '.':
    case '/': case ':': case '?': case '@': case '\\': case '_':
      return true;
    default:
      return false;
  }
}

// An empty argument is always quoted and comes out as `""`. One that ends in a backslash is quoted
// too, and cmd_line_argument doubles that backslash before the closing quote. next_scalar reads
// whole UTF-8 scalars, so a multi-byte character is judged as one.
bool stands_bare(std::string_view arg) {
  if (arg.empty() || arg.back() == '\\') return false;
  std::size_t i = 0;
  while (i < arg.size())
    if (!may_stand_bare(tui::next_scalar(arg, i))) return false;
  return true;
}

// %SystemRoot%\System32\cmd.exe is tried before %ComSpec%. The first candidate wins if it is an
// absolute path, ends in .com or .exe in any letter case, and env.is_file reports it a file, so a
// relative or otherwise named ComSpec is passed over.
std::optional<std::string> find_cmd_exe(const WindowsShellEnv& env) {
  std::vector<std::string> candidates;
  if (env.system_root) candidates.push_back(windows_join(windows_join(*env.system_root, "System32"), "cmd.exe"));
  if (env.comspec) candidates.push_back(*env.comspec);
  for (const auto& c : candidates) {
    auto ext = path_extension(c, PathStyle::Windows);
    const bool runnable = ext && (ascii_iequal(*ext, "com") || ascii_iequal(*ext, "exe"));
    if (windows_is_absolute(c) && runnable && env.is_file(c)) return c;
  }
  return std::nullopt;
}

}  // namespace

// Backslashes are held back until the next character shows how they read. Before a `"` they are
// doubled and the quote becomes `""`; before any other character they go out as they are; at the
// end they are doubled because the closing quote follows. Example: `say "hi"` gives `"say
// ""hi"""`, and `a b\` gives `"a b\\"`.
std::string cmd_line_argument(std::string_view arg) {
  if (stands_bare(arg)) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2, '\\');
      out += "\"\"";
    } else {
      out.append(backslashes, '\\');
      out += c;
    }
    backslashes = 0;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

// The script path is wrapped in quotes without escaping, because plan_windows_launch refuses a
// path with a `"` or a trailing backslash before calling this. Each argument then follows after
// one space.
std::expected<std::string, std::string> cmd_script_line(std::string_view file,
                                                        const std::vector<std::string>& args) {
  std::string line = fmt::format("\"{}\"", file);
  for (const auto& arg : args) {
    for (char c : arg) {
      // The first NUL, carriage return or line feed in any argument refuses the whole line.
      const char* what = c == '\0' ? "a NUL" : c == '\r' ? "a carriage return" : c == '\n' ? "a newline" : nullptr;
      if (what)
        return std::unexpected(fmt::format(
            "an argument contains {}, which cannot be passed through cmd.exe to a .cmd or .bat program at all.",
            what));
    }
    line += ' ';
    line += cmd_line_argument(arg);
  }
  // The limit is checked against the byte length of the finished line, quotes and spaces included,
  // so each byte of a multi-byte UTF-8 character counts.
  if (line.size() > kScriptLineLimit)
    return std::unexpected(fmt::format(
        "the command line for `{}` comes to {} characters, and cmd.exe will not run one longer than {}: "
        "beyond that it either refuses the line or — worse — starts nothing at all and reports success. "
        "That is cmd.exe's limit and not nolva's, and it applies because this program is a .cmd or .bat "
        "shim that has to be started through it. The same agent installed natively is an .exe nolva "
        "starts directly, and takes roughly four times as much. Shorten the arguments, or hand the long "
        "one over in a file.",
        debug_escaped(file), line.size(), kScriptLineLimit));
  return line;
}

// The extension alone, compared without regard to letter case, picks the route. .exe and .com run
// directly with the arguments as given. .ps1 and every other or missing extension are refused.
// Only .cmd and .bat go on to the cmd.exe steps below.
std::expected<LaunchCommand, std::string> plan_windows_launch(std::string_view file,
                                                              const std::vector<std::string>& args,
                                                              const WindowsShellEnv& env) {
  auto ext = path_extension(file, PathStyle::Windows);
  auto is = [&](const char* e) { return ext && ascii_iequal(*ext, e); };
  if (is("exe") || is("com"))
    return LaunchCommand{platform::path_from_utf8(file), platform::path_from_utf8(file), args, {}};
  if (is("ps1"))
    return std::unexpected(fmt::format(
        "`{}` is a PowerShell script, and nolva will not guess which PowerShell you meant: `powershell` "
        "and `pwsh` load different profiles under different execution policies. Name the .cmd beside "
        "it, or the shell you want with the script as its argument.",
        debug_escaped(file)));
  if (!is("cmd") && !is("bat")) {
    std::string reason =
        ext ? fmt::format("`.{}` is none of those, and nolva will not pick an interpreter for an extension "
                          "it does not know",
                          debug_escaped(ascii_lower(*ext)))
            : std::string("a file with no extension is a POSIX shell script, and there is no shell on "
                          "Windows that is the right one to hand it to");
    return std::unexpected(fmt::format(
        "`{}` is not a program Windows can start. `CreateProcessW` runs .exe and .com, and nolva runs "
        ".cmd and .bat through cmd.exe; {}.",
        debug_escaped(file), reason));
  }
  auto cmd = find_cmd_exe(env);
  if (!cmd)
    return std::unexpected(std::string(
        "nolva has no cmd.exe to run this script with: neither %SystemRoot%\\System32\\cmd.exe nor "
        "%ComSpec% names a program that is there."));
  // Checked only after cmd.exe is found, so a missing cmd.exe is reported first.
  if (file.find('"') != std::string_view::npos || file.ends_with('\\'))
    return std::unexpected(fmt::format(
        "`{}` cannot be started through cmd.exe: a path it can quote may not contain a `\"` or end with "
        "a `\\`.",
        debug_escaped(file)));
  auto line = cmd_script_line(file, args);
  if (!line) return std::unexpected(line.error());
  // cmd.exe gets a fixed command that expands %NOLVA_LAUNCH%, and the built line travels in that
  // variable, so the arguments never stand on cmd's own command line. /e:ON turns command
  // extensions on, /v:OFF turns delayed expansion off, /d skips AutoRun commands, and /c runs the
  // line and ends. target keeps the script itself.
  return LaunchCommand{platform::path_from_utf8(*cmd),
                       platform::path_from_utf8(file),
                       {"/e:ON", "/v:OFF", "/d", "/c", "%NOLVA_LAUNCH%"},
                       {{"NOLVA_LAUNCH", *line}}};
}

}  // namespace nolva::launch
