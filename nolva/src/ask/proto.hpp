// The program's side of the ask stream: the line written to a Claude ask
// child for each question, and each line the child prints turned into at
// most one event. The stream's format is Claude's: only the keys named here
// are read, and a line that cannot be read becomes a notice, never an error.
// Starting the child and reading its pipes live in the ask session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/strict_reader.hpp"
#include "sync/clock.hpp"

namespace nolva::ask {

// One tool the second agent used, as the ask view lists it.
struct ToolUse {
  std::string name;                   // at most 40 columns
  std::optional<std::string> detail;  // at most 200 columns
  bool operator==(const ToolUse&) const = default;
};

// The `system`/`init` line as read; every key optional.
struct Init {
  std::optional<std::string> subtype;
  std::optional<std::string> session_id;
  std::optional<std::string> model;
  std::optional<std::vector<std::string>> tools;
};

// The `result` line as read; every key optional.
struct Finish {
  std::optional<std::string> result;
  std::optional<double> total_cost_usd;
  std::optional<std::uint64_t> duration_ms;
  std::optional<bool> is_error;
  std::optional<std::string> subtype;
  std::optional<json::Value> api_error_status;  // any value but null
};

// The events the ask readers send to the ask view, one variant each.
namespace event {
struct Init {
  std::string session_id;
  std::string model;
  std::vector<std::string> tools;
  bool operator==(const Init&) const = default;
};
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
struct Tools {
  std::vector<ToolUse> uses;  // never empty
  bool operator==(const Tools&) const = default;
};
struct Thinking {
  bool operator==(const Thinking&) const = default;
};
struct Finish {
  std::optional<double> total_cost_usd;
  std::optional<std::uint64_t> duration_ms;
  std::string result;
  std::optional<std::string> error;
  bool operator==(const Finish&) const = default;
};
struct RateLimit {
  std::string text;
  bool operator==(const RateLimit&) const = default;
};
struct End {
  bool operator==(const End&) const = default;
};
struct Notice {
  std::string text;
  bool operator==(const Notice&) const = default;
};
}  // namespace event

using AskEvent = std::variant<event::Init, event::Text, event::Tools, event::Thinking, event::Finish,
                              event::RateLimit, event::End, event::Notice>;

// The most answer text one question keeps; the ask view drops the rest and
// ends the second agent.
inline constexpr std::size_t kAnswerMaxBytes = 8 << 20;

// A stream line longer than this is refused unparsed, with a notice. It
// holds the `result` line of any answer kAnswerMaxBytes admits, however
// the JSON writes it (six bytes at most for a byte of text, as \u001b), with
// a megabyte to spare for the line's other keys: every turn can end.
inline constexpr std::size_t kStreamLineMaxBytes = 6 * kAnswerMaxBytes + (1 << 20);

// {"type":"user","message":{"role":"user","content":<question>}}, without
// its line feed; a question of several lines is still one line.
std::string user_line(std::string_view question);

// One line the child printed (no line ending, already UTF-8) to at most one
// event. `clock` gives the time a rate limit's reset is counted from.
std::optional<AskEvent> parse_stream_line(std::string_view line, const sync::Clock& clock);

// The notice for a line longer than kStreamLineMaxBytes, which the reader
// does not keep whole: `head` is its start, `length` its whole length.
event::Notice overlong_stream_line(std::string_view head, std::uint64_t length);

// The top-level `type` string of one line's JSON object, followed through
// the line fed in pieces of any size, however long the line: the reader
// keeps only the start of an overlong line, and its keys may stand anywhere.
// A repeated key counts by its last value, as parse_stream_line reads it.
// Strings are compared as written, escapes and all.
class TopLevelType {
 public:
  void feed(std::string_view bytes);
  // The type so far: none before a string value of the key is read whole,
  // or when the line is no object.
  const std::optional<std::string>& type() const { return type_; }

 private:
  enum class Phase : std::uint8_t { Start, Object, Done };
  enum class Role : std::uint8_t { Other, Key, TypeValue };
  enum class Expect : std::uint8_t { Anything, Colon, Value };
  void keep(char c);
  void end_string();

  std::optional<std::string> type_;
  std::string captured_;  // the key or type value being read, cut short
  std::size_t depth_ = 0;
  Phase phase_ = Phase::Start;
  Role role_ = Role::Other;
  Expect expect_ = Expect::Anything;
  bool in_string_ = false;
  bool escape_ = false;
  bool key_next_ = false;
  bool type_key_ = false;  // the key just read is `type`
  bool over_ = false;      // captured_ was cut
};

// When such a line is the `result` line by its top-level `type`, the end of
// the turn it could not read; none otherwise.
std::optional<event::Finish> overlong_result_line(const TopLevelType& line, std::uint64_t length);

// The steps of parse_stream_line, one per kind of line; each takes the
// line's parsed object.
std::optional<AskEvent> read_init_line(const json::Value& line);
std::optional<AskEvent> read_assistant_line(const json::Value& line);
std::optional<AskEvent> read_stream_event(const json::Value& line);
std::optional<AskEvent> read_result_line(const json::Value& line);
std::optional<AskEvent> read_rate_limit_line(const json::Value& line, const sync::Clock& clock);

// One content block to a tool use, when it is one with a string name.
std::optional<ToolUse> read_tool_use(const json::Value& block);
// The first usable one of file_path, notebook_path, pattern, path, command,
// url and query, trimmed and cut to 200 columns.
std::optional<std::string> summarise_tool_input(const json::Value* input);
// The notice for a known line whose record cannot be read.
event::Notice shape_error(std::string_view description, const json::Value& line);

// The records of the two known lines; none when a key's value is of another
// kind than its rule allows.
std::optional<Init> read_init_record(const json::Value& line);
std::optional<Finish> read_finish_record(const json::Value& line);

}  // namespace nolva::ask
