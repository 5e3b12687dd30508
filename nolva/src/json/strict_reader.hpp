// Reading JSON written by other programs (Claude's session files, its agent
// listing and its stream lines) without trusting it: the text is refused by
// size before it is parsed, nesting stops at a fixed depth so that no input
// can exhaust the stack, and a repeated key is refused where the caller asks.
// What the values mean is the callers' business.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nolva::json {

using Value = nlohmann::json;

// Objects and arrays may nest this deep; one more level is refused.
inline constexpr std::size_t kMaxDepth = 64;

enum class RepeatedKeys : unsigned char {
  Refuse,    // a key given twice in one object is an error
  KeepLast,  // the last value given for a key counts
};

struct ReadLimits {
  std::size_t max_bytes = 0;
  RepeatedKeys repeated_keys = RepeatedKeys::Refuse;
};

// Exactly one JSON value, with nothing around it but JSON white space (space,
// tab, line feed, carriage return). A byte-order mark, comments, a second
// value and text longer than `max_bytes` are refused. The error is a short
// description of the fault, never shown as the system's own sentence.
std::expected<Value, std::string> read_json(std::string_view text, const ReadLimits& limits);

// The compact JSON text of a value: no white space between tokens, object
// members in ascending byte order of their keys, the standard string escapes,
// other characters unescaped (a byte that is not UTF-8 becomes U+FFFD).
std::string compact_json(const Value& value);

// The JSON string literal of a text, quotes included, with the same escapes.
std::string json_string(std::string_view text);

// A text field: null leaves `out` absent; false for a value of another kind.
inline bool read_optional_text(const Value& v, std::optional<std::string>& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

}  // namespace nolva::json
