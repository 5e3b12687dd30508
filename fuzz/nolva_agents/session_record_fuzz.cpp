// Session files and `claude agents --json` listings are another program's
// bytes: read as a session file or as a listing, any input gives an outcome
// without a crash, and every session kept carries something to follow it by.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/strict_reader.hpp"
#include "sessions.hpp"

using namespace nolva;

namespace {

void check(const ClaudeSession& s) {
  if (!s.pid && !s.id && !s.session_id) __builtin_trap();
  (void)session_agent_state(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  SessionFileRead file = read_session_text(bytes);
  if ((file.kind == SessionFileRead::Kind::Found) != file.session.has_value()) __builtin_trap();
  if (file.session) check(*file.session);

  // What the strict road accepts, the listing road reads to the same value.
  auto strict = json::read_json(bytes, {kSessionListingMaxBytes, json::RepeatedKeys::Refuse});
  auto lenient = json::read_json(bytes, {kSessionListingMaxBytes, json::RepeatedKeys::KeepLast});
  if (strict && (!lenient || *strict != *lenient)) __builtin_trap();
  if (lenient && lenient->is_array()) {
    std::size_t elements = lenient->size();
    auto sessions = sessions_from_listing(lenient->get<std::vector<json::Value>>());
    if (sessions.size() > elements) __builtin_trap();
    for (const auto& s : sessions) check(s);
    // A session file holding one listed record reads the same record.
    if (!sessions.empty() && file.session && elements == 1 && file.session->pid != sessions[0].pid) __builtin_trap();
  }
  return 0;
}
