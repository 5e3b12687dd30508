// Reading the ask stream line by line. Every text the child wrote is cut
// before it is shown: 40 columns for tool names and limit words, 60 for the
// pieces of an error report, 200 for lines and details, 300 for JSON.
#include "ask/proto.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "text.hpp"
#include "white_space.hpp"

namespace nolva::ask {
namespace {

constexpr std::size_t kNameColumns = 40;
constexpr std::size_t kPieceColumns = 60;
constexpr std::size_t kLineColumns = 200;
constexpr std::size_t kJsonColumns = 300;
// Only the start of a long text can show; no more of it than this is
// measured.
constexpr std::size_t kShownBytes = 4096;

// Control characters would count no column here yet take one on screen:
// a tab becomes a space and any other one U+FFFD, so the cut holds.
std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\t') {
      out += ' ';
    } else if (c < 0x20 || c == 0x7F) {
      out += "\xEF\xBF\xBD";
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += "\xEF\xBF\xBD";  // a C1 control
      ++i;
    } else {
      out += char(c);
    }
  }
  return out;
}

// fit_to_width without walking all of a huge text: its first kShownBytes
// decide what shows, and the rest only that it was cut.
std::string cut(std::string_view text, std::size_t columns) {
  if (text.size() <= kShownBytes) return fit_to_width(visible(text), columns);
  std::size_t end = kShownBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  std::string head = visible(text.substr(0, end));
  if (str_width(head) < columns) return head + std::string(kEllipsis);
  return fit_to_width(head + std::string(kEllipsis), columns);
}

std::string quoted_line(std::string_view line) { return cut(trim_white_space(line), kLineColumns); }

const json::Value* member(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

const json::Value* member(const json::Value* v, std::string_view key) { return v ? member(*v, key) : nullptr; }

bool is_string(const json::Value* v, std::string_view want) {
  return v && v->is_string() && v->get_ref<const std::string&>() == want;
}

// Field readers: absent for a missing key or null, false for a value of
// another kind.
bool read_text(const json::Value& obj, std::string_view key, std::optional<std::string>& out) {
  const json::Value* v = member(obj, key);
  return !v || json::read_optional_text(*v, out);
}

std::string notice_unreadable_json(std::string_view error, std::string_view line) {
  // The reader's message quotes the line's bytes too: shown as the line is.
  return fmt::format("`claude` printed a line nolva could not read as JSON ({}): {}", cut(error, kLineColumns),
                     quoted_line(line));
}

std::string notice_no_type(std::string_view line) {
  return fmt::format("`claude` printed a JSON line with no `type` field, which every line of this stream has carried: {}",
                     quoted_line(line));
}

constexpr std::string_view kInitShape = "the `system`/`init` line, which is where the child says what tools it has";
constexpr std::string_view kResultShape = "a `result` line, which is how a turn ends";
constexpr std::string_view kUnreadResult =
    " It was the `result` line that ends this turn: the answer is what streamed in before it; what the turn cost "
    "and how long it took are not known.";

// ", and it lifts in about <n> <unit>." or "." for a reset d seconds away.
std::string lift_piece(std::optional<std::int64_t> d) {
  if (!d || *d < 1) return ".";
  std::int64_t s = *d;
  if (s == 1) return ", and it lifts in about 1 second.";
  if (s <= 90) return fmt::format(", and it lifts in about {} seconds.", s);
  if (s <= 5400) return fmt::format(", and it lifts in about {} minutes.", (s + 30) / 60);
  return fmt::format(", and it lifts in about {} hours.", s / 3600 + (s % 3600 + 1800) / 3600);
}

std::optional<std::int64_t> seconds_until(const json::Value* resets_at, const sync::Clock& clock) {
  if (!resets_at || !resets_at->is_number_integer()) return std::nullopt;
  std::int64_t at = 0;
  if (resets_at->is_number_unsigned()) {
    auto u = resets_at->get<std::uint64_t>();
    if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    at = std::int64_t(u);
  } else {
    at = resets_at->get<std::int64_t>();
  }
  auto now = std::int64_t(clock.unix_millis() / 1000);
  std::int64_t d = 0;
  if (__builtin_sub_overflow(at, now, &d)) return std::nullopt;
  return d;
}

// A text delta, the line an answer streams in by the thousand, read as it
// is parsed rather than through a document of it, which costs two thirds
// as much again as the parse. The keys are followed as read_stream_event reads them, the
// last of a repeated key counting: the top-level `type`, and `event`'s
// `type` and `delta`, whose `type` and `text` decide. It settles only a
// line whose event is a `content_block_delta` and that read_json takes;
// on any other it is `undecided` and the line's document decides.
class TextDeltaProbe {
 public:
  bool undecided() const { return !parsed_ || top_type_ != "stream_event" || event_type_ != "content_block_delta"; }
  // Its text, when the delta is a text delta with a string for text.
  std::optional<std::string> take_text() {
    if (delta_type_ != "text_delta") return std::nullopt;
    return std::move(text_);
  }
  void parsed() { parsed_ = true; }

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(json::Value::number_integer_t) { return scalar(); }
  bool number_unsigned(json::Value::number_unsigned_t) { return scalar(); }
  bool number_float(json::Value::number_float_t, const json::Value::string_t&) { return scalar(); }
  bool binary(json::Value::binary_t&) { return false; }
  bool string(json::Value::string_t& v) {
    forget(role_of_value());
    if (std::optional<std::string>* slot = value_slot()) *slot = std::move(v);
    return true;
  }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::Value::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Role : std::uint8_t { Other, Line, Event, Delta };
  struct Open {
    Role role = Role::Other;
    bool object = false;
  };

  Role role_of_value() const {
    if (open_.empty()) return Role::Line;
    const Open& in = open_.back();
    if (!in.object) return Role::Other;
    if (in.role == Role::Line && key_ == "event") return Role::Event;
    if (in.role == Role::Event && key_ == "delta") return Role::Delta;
    return Role::Other;
  }
  // Where a string value at this point is kept; a value of any other kind
  // there leaves the slot empty.
  std::optional<std::string>* value_slot() {
    if (open_.empty() || !open_.back().object) return nullptr;
    const Role in = open_.back().role;
    if (key_ == "type") {
      if (in == Role::Line) return &top_type_;
      if (in == Role::Event) return &event_type_;
      if (in == Role::Delta) return &delta_type_;
    }
    if (in == Role::Delta && key_ == "text") return &text_;
    return nullptr;
  }
  // A value given again for `event` or `delta` replaces all the earlier one
  // held.
  void forget(Role role) {
    if (role == Role::Event) event_type_.reset();
    if (role == Role::Event || role == Role::Delta) {
      delta_type_.reset();
      text_.reset();
    }
  }
  // A value other than a string: what was kept for its key is dropped.
  bool scalar() {
    forget(role_of_value());
    if (std::optional<std::string>* slot = value_slot()) slot->reset();
    return true;
  }
  bool open(bool object) {
    if (open_.size() >= json::kMaxDepth) return false;
    const Role role = role_of_value();
    scalar();
    open_.push_back(Open{object ? role : Role::Other, object});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::vector<Open> open_;
  std::string key_;
  std::optional<std::string> top_type_, event_type_, delta_type_, text_;
  bool parsed_ = false;
};

}  // namespace

std::string user_line(std::string_view question) {
  return R"({"type":"user","message":{"role":"user","content":)" + json::json_string(question) + "}}";
}

std::optional<AskEvent> parse_stream_line(std::string_view line, const sync::Clock& clock) {
  // Read from its end, which is past any white space at once on a line of
  // JSON.
  if (trim_white_space_end(line).empty()) return std::nullopt;
  // `claude` begins its stream events with their type.
  if (line.starts_with(R"({"type":"stream_event")") && line.size() <= kStreamLineMaxBytes) {
    TextDeltaProbe probe;
    try {
      if (json::Value::sax_parse(line.begin(), line.end(), &probe, nlohmann::json::input_format_t::json, true, false))
        probe.parsed();
    } catch (const std::exception&) {
      // The document's reading says what went wrong.
    }
    if (!probe.undecided()) {
      if (std::optional<std::string> text = probe.take_text()) return event::Text{std::move(*text)};
      return std::nullopt;
    }
  }
  auto parsed = json::read_json(line, {kStreamLineMaxBytes, json::RepeatedKeys::KeepLast});
  if (!parsed) {
    event::Notice notice{notice_unreadable_json(parsed.error(), line)};
    // A `result` line that cannot be read still ends its turn.
    TopLevelType type;
    type.feed(line);
    if (type.type() == "result") return event::Finish{.error = notice.text + std::string(kUnreadResult)};
    return notice;
  }
  const json::Value* type = member(*parsed, "type");
  if (!type || !type->is_string()) return event::Notice{notice_no_type(line)};
  const auto& word = type->get_ref<const std::string&>();
  if (word == "system") return read_init_line(*parsed);
  if (word == "assistant") return read_assistant_line(*parsed);
  if (word == "stream_event") return read_stream_event(*parsed);
  if (word == "result") return read_result_line(*parsed);
  if (word == "rate_limit_event") return read_rate_limit_line(*parsed, clock);
  return std::nullopt;
}

event::Notice overlong_stream_line(std::string_view head, std::uint64_t length) {
  return event::Notice{notice_unreadable_json(
      fmt::format("the line is {} bytes long, more than the {} bytes nolva reads", length, kStreamLineMaxBytes), head)};
}

namespace {

// Keys and type values longer than this are none the reader knows.
constexpr std::size_t kKeptKeyBytes = 64;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void TopLevelType::keep(char c) {
  if (captured_.size() < kKeptKeyBytes)
    captured_ += c;
  else
    over_ = true;
}

void TopLevelType::end_string() {
  if (role_ == Role::Key) {
    type_key_ = !over_ && captured_ == "type";
    expect_ = Expect::Colon;
  } else if (role_ == Role::TypeValue) {
    type_ = over_ ? std::nullopt : std::optional<std::string>(captured_);
  }
  role_ = Role::Other;
}

void TopLevelType::feed(std::string_view s) {
  for (std::size_t i = 0; i < s.size() && phase_ != Phase::Done; ++i) {
    // The bulk of a long line is string text no one reads: passed over.
    if (in_string_ && !escape_ && role_ == Role::Other) {
      i = s.find_first_of("\"\\", i);
      if (i == std::string_view::npos) return;
    }
    const char c = s[i];
    if (in_string_) {
      if (escape_) {
        escape_ = false;
      } else if (c == '\\') {
        escape_ = true;
      } else if (c == '"') {
        in_string_ = false;
        end_string();
        continue;
      }
      if (role_ != Role::Other) keep(c);
      continue;
    }
    if (is_json_space(c)) continue;
    if (phase_ == Phase::Start) {
      phase_ = c == '{' ? Phase::Object : Phase::Done;
      depth_ = 1;
      key_next_ = true;
      continue;
    }
    if (expect_ == Expect::Colon) {
      // Past a key of the object only its colon may stand.
      if (c != ':') phase_ = Phase::Done;
      expect_ = Expect::Value;
      continue;
    }
    if (expect_ == Expect::Value) {
      expect_ = Expect::Anything;
      if (std::exchange(type_key_, false)) {
        if (c != '"') type_.reset();
        if (c == '"') {
          in_string_ = true;
          role_ = Role::TypeValue;
          captured_.clear();
          over_ = false;
          continue;
        }
      }
    }
    if (c == '"') {
      in_string_ = true;
      role_ = depth_ == 1 && std::exchange(key_next_, false) ? Role::Key : Role::Other;
      captured_.clear();
      over_ = false;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if (c == '}' || c == ']') {
      if (--depth_ == 0) phase_ = Phase::Done;
    } else if (c == ',' && depth_ == 1) {
      key_next_ = true;
    }
  }
}

std::optional<event::Finish> overlong_result_line(const TopLevelType& line, std::uint64_t length) {
  if (line.type() != "result") return std::nullopt;
  return event::Finish{
      .error = fmt::format("nolva could not read the `result` line that ends this turn: it is {} bytes long, more "
                           "than the {} bytes nolva reads. The answer is what streamed in before it; what the turn "
                           "cost and how long it took are not known.",
                           length, kStreamLineMaxBytes)};
}

std::optional<Init> read_init_record(const json::Value& line) {
  Init r;
  if (!read_text(line, "subtype", r.subtype) || !read_text(line, "session_id", r.session_id) ||
      !read_text(line, "model", r.model))
    return std::nullopt;
  if (const json::Value* tools = member(line, "tools"); tools && !tools->is_null()) {
    if (!tools->is_array()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& t : *tools) {
      if (!t.is_string()) return std::nullopt;
      names.push_back(t.get<std::string>());
    }
    r.tools = std::move(names);
  }
  return r;
}

std::optional<Finish> read_finish_record(const json::Value& line) {
  Finish r;
  if (!read_text(line, "result", r.result) || !read_text(line, "subtype", r.subtype)) return std::nullopt;
  if (const json::Value* v = member(line, "total_cost_usd"); v && !v->is_null()) {
    if (!v->is_number()) return std::nullopt;
    r.total_cost_usd = v->get<double>();
  }
  if (const json::Value* v = member(line, "duration_ms"); v && !v->is_null()) {
    // Negative numbers parse as signed and fractions as floats.
    if (!v->is_number_unsigned()) return std::nullopt;
    r.duration_ms = v->get<std::uint64_t>();
  }
  if (const json::Value* v = member(line, "is_error"); v && !v->is_null()) {
    if (!v->is_boolean()) return std::nullopt;
    r.is_error = v->get<bool>();
  }
  if (const json::Value* v = member(line, "api_error_status"); v && !v->is_null()) r.api_error_status = *v;
  return r;
}

event::Notice shape_error(std::string_view description, const json::Value& line) {
  return {fmt::format("nolva could not read {}. This is a format nolva does not own and it may simply have changed; "
                      "what arrived was: {}",
                      description, cut(json::compact_json(line), kJsonColumns))};
}

std::optional<AskEvent> read_init_line(const json::Value& line) {
  if (!is_string(member(line, "subtype"), "init")) return std::nullopt;
  auto r = read_init_record(line);
  if (!r) return shape_error(kInitShape, line);
  return event::Init{r->session_id.value_or(""), r->model.value_or(""),
                     r->tools.value_or(std::vector<std::string>{})};
}

std::optional<std::string> summarise_tool_input(const json::Value* input) {
  if (!input || !input->is_object()) return std::nullopt;
  for (std::string_view key : {"file_path", "notebook_path", "pattern", "path", "command", "url", "query"}) {
    const json::Value* v = member(*input, key);
    if (!v || !v->is_string()) continue;
    std::string_view text = trim_white_space(v->get_ref<const std::string&>());
    if (!text.empty()) return cut(text, kLineColumns);
  }
  return std::nullopt;
}

std::optional<ToolUse> read_tool_use(const json::Value& block) {
  if (!is_string(member(block, "type"), "tool_use")) return std::nullopt;
  const json::Value* name = member(block, "name");
  if (!name || !name->is_string()) return std::nullopt;
  return ToolUse{cut(name->get_ref<const std::string&>(), kNameColumns), summarise_tool_input(member(block, "input"))};
}

std::optional<AskEvent> read_assistant_line(const json::Value& line) {
  const json::Value* content = member(member(line, "message"), "content");
  if (!content || !content->is_array()) return std::nullopt;
  std::vector<ToolUse> uses;
  for (const auto& block : *content)
    if (auto use = read_tool_use(block)) uses.push_back(std::move(*use));
  if (uses.empty()) return std::nullopt;
  return event::Tools{std::move(uses)};
}

std::optional<AskEvent> read_stream_event(const json::Value& line) {
  const json::Value* ev = member(line, "event");
  const json::Value* type = member(ev, "type");
  if (is_string(type, "content_block_delta")) {
    const json::Value* delta = member(ev, "delta");
    const json::Value* text = member(delta, "text");
    if (is_string(member(delta, "type"), "text_delta") && text && text->is_string())
      return event::Text{text->get<std::string>()};
    return std::nullopt;
  }
  if (is_string(type, "content_block_start")) {
    if (is_string(member(member(ev, "content_block"), "type"), "thinking")) return event::Thinking{};
  }
  return std::nullopt;
}

std::optional<AskEvent> read_result_line(const json::Value& line) {
  auto r = read_finish_record(line);
  // The turn ends all the same, with what could not be read.
  if (!r) return event::Finish{.error = shape_error(kResultShape, line).text};
  std::optional<std::string> error;
  if (r->is_error == true) {
    std::string e = "Claude ended the turn with an error";
    if (r->subtype) e += fmt::format(" (`{}`)", cut(*r->subtype, kPieceColumns));
    if (r->api_error_status) {
      const json::Value& s = *r->api_error_status;
      std::string status = s.is_string() ? s.get<std::string>() : json::compact_json(s);
      e += ", API status " + cut(status, kPieceColumns);
    }
    error = e + ".";
  }
  return event::Finish{r->total_cost_usd, r->duration_ms, r->result.value_or(""), std::move(error)};
}

std::optional<AskEvent> read_rate_limit_line(const json::Value& line, const sync::Clock& clock) {
  const json::Value* info = member(line, "rate_limit_info");
  const json::Value* status = member(info, "status");
  if (status && status->is_string()) {
    const auto& word = status->get_ref<const std::string&>();
    if (word == "allowed") return std::nullopt;
    std::string text;
    if (word == "rejected")
      text = "Claude has hit a usage limit";
    else if (word == "allowed_warning")
      text = "Claude is close to a usage limit";
    else
      text = fmt::format("Claude reported a rate limit (`{}`)", cut(word, kNameColumns));
    if (const json::Value* type = member(info, "rateLimitType"); type && type->is_string())
      text += fmt::format(" on the `{}` limit", cut(type->get_ref<const std::string&>(), kNameColumns));
    text += lift_piece(seconds_until(member(info, "resetsAt"), clock));
    return event::RateLimit{std::move(text)};
  }
  for (std::string_view key : {"message", "reason", "status"}) {
    const json::Value* v = member(line, key);
    if (!v || !v->is_string()) continue;
    std::string_view said = trim_white_space(v->get_ref<const std::string&>());
    if (!said.empty()) return event::RateLimit{"Claude reported a rate limit: " + cut(said, kLineColumns)};
  }
  json::Value rest = line;
  for (std::string_view key : {"type", "session_id", "uuid"}) rest.erase(std::string(key));
  if (!rest.empty()) return event::RateLimit{"Claude reported a rate limit: " + cut(json::compact_json(rest), kJsonColumns)};
  return event::RateLimit{"Claude reported a rate limit and said nothing else about it."};
}

}  // namespace nolva::ask
