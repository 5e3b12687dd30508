// Quoting for the C runtime's command-line splitting (the rules of
// CommandLineToArgvW): backslashes are literal except before a quote.
#include "nolva_pty/command_line.hpp"

#include <fmt/format.h>

namespace nolva::pty {

std::string quote_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // The closing quote follows: the backslashes before it are doubled.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::expected<std::string, std::string> windows_command_line(std::string_view program,
                                                             const std::vector<std::string>& args) {
  if (program.empty()) return std::unexpected(std::string("the program's name is empty"));
  if (program.find('"') != std::string_view::npos)
    return std::unexpected(fmt::format("the program's name `{}` holds a double quote", program));
  std::string line;
  if (program.find_first_of(" \t") != std::string_view::npos) {
    line = fmt::format("\"{}\"", program);
  } else {
    line = std::string(program);
  }
  for (const auto& arg : args) {
    line += ' ';
    line += quote_argument(arg);
  }
  return line;
}

}  // namespace nolva::pty
