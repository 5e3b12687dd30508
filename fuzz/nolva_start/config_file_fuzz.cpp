// nolva.toml text of any shape: the reader either maps it or reports an
// error whose report is well formed; the preset checks never fail.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "config.hpp"
#include "config/file.hpp"
#include "debug_quote.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = nolva::config::parse_config_file(text);
  if (!parsed) {
    const auto& error = parsed.error();
    auto report = error.describe();
    if (report.empty() || report.back() != '\n') __builtin_trap();
    if (error.place) {
      // Five lines: the place, the gutter, the line, the carets (at least
      // one, after the gutter's blanks) and the message.
      if (error.place->line == 0 || error.place->column == 0) __builtin_trap();
      if (!report.starts_with("TOML parse error at line ")) __builtin_trap();
      std::string_view rest(report);
      std::string_view lines[4];
      for (auto& line : lines) {
        auto nl = rest.find('\n');
        if (nl == std::string_view::npos) __builtin_trap();
        line = rest.substr(0, nl);
        rest.remove_prefix(nl + 1);
      }
      const std::string gutter(std::to_string(error.place->line).size() + 1, ' ');
      if (lines[1] != gutter + "|") __builtin_trap();
      const auto caret_row = lines[3].substr(std::min(lines[3].size(), gutter.size() + 1));
      const auto first = caret_row.find_first_not_of(' ');
      // The line is shown escaped and the carets stand under the escaped
      // text: an escape before the error moves them right, never left.
      const bool shown_as_is = nolva::debug_escaped(error.line_text) == error.line_text;
      if (!lines[3].starts_with(gutter + "|") || first == std::string_view::npos ||
          first < error.place->column || (shown_as_is && first != error.place->column) ||
          caret_row.find_first_not_of('^', first) != std::string_view::npos)
        __builtin_trap();
    }
  }
  auto config = nolva::config_from_text(text, "/fuzz/nolva.toml");
  if (!config && !config.error().starts_with("nolva refused its config file:\n")) __builtin_trap();
  return 0;
}
