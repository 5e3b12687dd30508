// Lines of the ask stream are another program's output: any line gives at
// most one event without a crash, every notice is one bounded line, and the
// question line written back always reads as the question.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ask/proto.hpp"
#include "json/strict_reader.hpp"
#include "platform/env.hpp"
#include "text.hpp"

using namespace nolva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The reader thread hands over lines without their line ending; bytes
  // that are not UTF-8 must not break the reading either.
  std::string line(bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();

  sync::FakeClock clock;
  auto event = ask::parse_stream_line(line, clock);
  if (event) {
    if (auto* notice = std::get_if<ask::event::Notice>(&*event)) {
      // Quoted pieces are cut: a notice stays far below the line it quotes
      // when that line is long.
      if (notice->text.empty() || str_width(notice->text) > 700) __builtin_trap();
    } else if (auto* limit = std::get_if<ask::event::RateLimit>(&*event)) {
      if (str_width(limit->text) > 500) __builtin_trap();
    } else if (auto* tools = std::get_if<ask::event::Tools>(&*event)) {
      if (tools->uses.empty()) __builtin_trap();
      for (const auto& use : tools->uses)
        if (str_width(use.name) > 40 || (use.detail && str_width(*use.detail) > 200)) __builtin_trap();
    }
  }

  if (!platform::is_valid_utf8(line)) return 0;
  std::string question = ask::user_line(line);
  if (question.find('\n') != std::string::npos) __builtin_trap();
  auto back = json::read_json(question, {question.size(), json::RepeatedKeys::Refuse});
  if (!back || (*back)["message"]["content"] != line) __builtin_trap();
  return 0;
}
