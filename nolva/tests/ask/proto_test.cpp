/*
 * Checks how parse_stream_line turns one line of the child's JSON stream into an optional
 * AskEvent, plus the line-cut helpers TopLevelType and overlong_result_line and the question
 * encoder user_line. Each test builds lines, passes them through the local parse wrapper with a
 * fixed clock, and compares the events. The *_of helpers pull out one event's text, or return a
 * placeholder, so a wrong kind of event fails as a readable string mismatch. Notices quote the
 * offending line, and `result` lines that cannot be read still produce a Finish whose error says
 * why.
 */
#include "ask/proto.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "text.hpp"

namespace nolva::ask {
namespace {

namespace ev = event;

// 2023-11-14 22:13:20 UTC, in whole seconds.
constexpr std::int64_t kNow = 1'700'000'000;

// The clock's second argument is a millisecond count, kNow * 1000 + 999, so every case runs 999 ms
// past kNow. That offset shapes the rate-limit wording: a resetsAt of kNow + 1 leaves 1 ms and
// still reads "about 1 second", while one at kNow leaves no reset phrase at all.
std::optional<AskEvent> parse(const std::string& line) {
  sync::FakeClock clock(sync::Instant{}, std::uint64_t(kNow) * 1000 + 999);
  return parse_stream_line(line, clock);
}

// Returns "(no notice)" when the line gave no event or an event of another kind, so EXPECT_EQ
// shows what was missing instead of throwing from std::get.
std::string notice_of(const std::optional<AskEvent>& e) {
  if (!e || !std::holds_alternative<ev::Notice>(*e)) return "(no notice)";
  return std::get<ev::Notice>(*e).text;
}

// Same idea as notice_of, but for RateLimit events.
std::string rate_limit_of(const std::optional<AskEvent>& e) {
  if (!e || !std::holds_alternative<ev::RateLimit>(*e)) return "(no rate limit)";
  return std::get<ev::RateLimit>(*e).text;
}

// Prefix for valid JSON that is not an object with a string `type`; the trimmed line follows it
// verbatim.
const std::string kNoType =
    "`claude` printed a JSON line with no `type` field, which every line of this stream has carried: ";
// Prefix for an init line whose fields have the wrong types; the line follows, re-serialized
// compactly with keys sorted.
const std::string kInitShape =
    "nolva could not read the `system`/`init` line, which is where the child says what tools it has. This is a "
    "format nolva does not own and it may simply have changed; what arrived was: ";
// Prefix used in Finish::error rather than in a Notice, because an unreadable `result` line must
// still end the turn.
const std::string kResultShape =
    "nolva could not read a `result` line, which is how a turn ends. This is a format nolva does not own and it may "
    "simply have changed; what arrived was: ";

// Lines that yield no event at all: whitespace-only lines, unknown or wrongly cased
// `type`/`subtype` values, assistant messages with no tool_use block, a non-object `event`, stream
// events other than text deltas and thinking starts, and an "allowed" rate limit.
TEST(ParseStreamLine, LinesThatAreNotEvents) {
  for (const char* line : {"", " \t ", "\xE2\x80\x83", R"({"type":"user","message":{}})", R"({"type":"System"})",
                           R"({"type":"system","subtype":"Init"})", R"({"type":"system","subtype":"status"})",
                           R"({"type":"assistant","message":{"content":[{"type":"text","text":"hi"}]}})",
                           R"({"type":"assistant","message":{"content":"text"}})", R"({"type":"assistant"})",
                           R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"input_json_delta","text":"x"}}})",
                           R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"text"}}})",
                           R"({"type":"stream_event","event":{"type":"message_stop"}})", R"({"type":"stream_event","event":3})",
                           R"({"type":"rate_limit_event","rate_limit_info":{"status":"allowed","resetsAt":1}})"})
    EXPECT_EQ(parse(line), std::nullopt) << line;
}

// Gives the error of a Finish, or "(no end)" when there is no Finish or it carries no error; used
// for `result` lines that cannot be read.
std::string error_of(const std::optional<AskEvent>& e) {
  if (!e || !std::holds_alternative<ev::Finish>(*e) || !std::get<ev::Finish>(*e).error) return "(no end)";
  return *std::get<ev::Finish>(*e).error;
}

TEST(ParseStreamLine, UnreadableLinesBecomeNotices) {
  // Two values on one line are not one JSON value.
  std::string two = notice_of(parse(R"(  {"type":"system"} {"type":"system"}  )"));
  // The reader's own reason goes inside the parentheses, so only the fixed start and end are
  // checked.
  EXPECT_TRUE(two.starts_with("`claude` printed a line nolva could not read as JSON (")) << two;
  // Blanks around the line are trimmed before it is quoted; blanks inside it are kept.
  EXPECT_TRUE(two.ends_with(R"(): {"type":"system"} {"type":"system"})")) << two;  // quoted trimmed

  // Arrays, objects whose `type` is not a string, and bare strings are all valid JSON without a
  // string `type`.
  EXPECT_EQ(notice_of(parse(" [1, 2] ")), kNoType + "[1, 2]");
  EXPECT_EQ(notice_of(parse(R"({"type":5})")), kNoType + R"({"type":5})");
  EXPECT_EQ(notice_of(parse(R"("system")")), kNoType + R"("system")");

  // A wide line is quoted as its first 199 columns and "…".
  std::string wide = "{\"type\":" + std::string(300, 'x');
  // The 308-byte line is not valid JSON; its quote keeps 199 columns and adds the ellipsis, 200 in
  // all.
  std::string got = notice_of(parse(wide));
  EXPECT_TRUE(got.ends_with(": " + wide.substr(0, 199) + "\xE2\x80\xA6")) << got;

  // Tabs and other controls are shown as one column each, so the line
  // quoted and the reader's description quoting it are cut at 200 columns.
  std::string tabs = "{\"ty.pe\":" + std::string(300, '\t') + "%x\x01\"}";
  // The bound allows about 70 columns of fixed wording, plus 200 for the reader's description and
  // 200 for the quoted line; raw tabs would break a column count.
  std::string quoted = notice_of(parse(tabs));
  EXPECT_EQ(quoted.find('\t'), std::string::npos) << quoted;
  EXPECT_LE(str_width(quoted), 70u + 200u + 200u) << quoted;
  // So are DEL characters, which the reader's description quotes as well.
  std::string dels = "{\"type\":\"x\",\"k" + std::string(400, '\x7f') + std::string("\0\x01\"}", 4);
  quoted = notice_of(parse(dels));
  EXPECT_EQ(quoted.find('\x7f'), std::string::npos) << quoted;
  EXPECT_LE(str_width(quoted), 70u + 200u + 200u) << quoted;

  // Too deep for the reader: a notice, not a crash.
  EXPECT_TRUE(notice_of(parse(std::string(10'000, '[') + std::string(10'000, ']'))).find("deeper than 64") !=
              std::string::npos);
}

// The line is refused by its size before any parsing: kStreamLineMaxBytes of payload plus the JSON
// around it is always over the limit. The notice gives both byte counts and quotes the start.
TEST(ParseStreamLine, HugeLineRefusedBySizeAndQuotedShort) {
  std::string huge = R"({"type":"assistant","result":")" + std::string(kStreamLineMaxBytes, 'a') + "\"}";
  std::string got = notice_of(parse(huge));
  EXPECT_TRUE(got.starts_with(fmt::format("`claude` printed a line nolva could not read as JSON (the text is {} bytes "
                                          "long, more than the {} bytes nolva reads): {{\"type\":\"assistant\"",
                                          huge.size(), kStreamLineMaxBytes)))
      << got.substr(0, 300);
  EXPECT_TRUE(got.ends_with("aaa\xE2\x80\xA6"));
  // Only the quote after "): " is held to 200 columns; the fixed wording before it is not counted.
  EXPECT_LE(str_width(got.substr(got.find("): ") + 3)), 200u);
}

// The `result` line of a long answer is read whole, however the JSON
// writes its text: every answer the ask view keeps can end its turn.
TEST(ParseStreamLine, TheResultLineOfALongAnswerEndsItsTurn) {
  // Quotes, tabs, escape sequences and newlines make json_string escape the text, so the escaped
  // line is longer than the answer it carries.
  std::string result;
  while (result.size() < 5'000'000) result += "a line of the answer, \"quoted\"\tand\x1b[1mmarked\x1b[m\n";
  const std::string line = R"({"type":"result","result":)" + json::json_string(result) + R"(,"duration_ms":7})";
  // Makes sure the built line really is past 5 MB, so the case covers a long answer and not a
  // short one.
  ASSERT_GT(line.size(), 5'000'000u);
  // Finish fields are cost, duration in ms, result text and error, in that order; cost is absent
  // here because the line has none.
  EXPECT_EQ(parse(line), AskEvent(ev::Finish{std::nullopt, 7, result, std::nullopt}));
}

// Feeds the line in chunks of `piece` bytes; substr clamps the last chunk. A chunk can end in the
// middle of a key, string or escape, so this checks that the state carried between feeds gives the
// same answer as reading the line whole.
TopLevelType type_of(std::string_view line, std::size_t piece) {
  TopLevelType type;
  for (std::size_t at = 0; at < line.size(); at += piece) type.feed(line.substr(at, piece));
  return type;
}

// A stream line too long to read ends its turn when it is the `result` line
// by its top-level `type`, however the line is laid out and wherever the
// key stands; no other line does. Read whole or a byte at a time alike.
TEST(OverlongStreamLine, ACutResultLineStillEndsItsTurn) {
  // `ends` is true only when the last top-level `type` key has the string value "result". Nested
  // keys, strings that merely contain `"type":"result"` (escaped quotes included), array elements,
  // a value cut short ("resu") and a top-level array do not count.
  const struct {
    std::string line;
    bool ends;
  } cases[] = {
      {R"({"type":"result","result":"aaaa)", true},
      {" { \"subtype\" : \"x\", \"usage\":{\"type\":\"u\",\"n\":[1,{\"a\":2}]},\n \"type\" : \"result\", \"result\":\"a", true},
      {R"({"result":"a \"type\":\"result\" \\\" b","type":"result"})", true},
      {R"({"type":"system","type":"result")", true},
      {R"({"type":"result","type":7})", false},
      {R"({"type":"assistant","message":{"content":[{"type":"result")", false},
      {R"({"message":{"type":"result"},"result":"aaa)", false},
      {R"({"result":"a \"type\":\"result\" b)", false},
      {R"({"list":["type","result"],"x":"type","y":"result"})", false},
      {R"({"type":"resu)", false},
      {R"(["type","result"])", false},
  };
  // Each case is fed a byte at a time, five bytes at a time, and whole.
  for (const auto& c : cases)
    for (std::size_t piece : {std::size_t(1), std::size_t(5), c.line.size()})
      EXPECT_EQ(overlong_result_line(type_of(c.line, piece), 1).has_value(), c.ends) << c.line << " by " << piece;
  // The second argument is the line's byte length, and it appears in the error text.
  const auto end = overlong_result_line(type_of(R"({"type":"result")", 100), 60'000'000);
  ASSERT_TRUE(end && end->error);
  EXPECT_EQ(*end->error, fmt::format("nolva could not read the `result` line that ends this turn: it is 60000000 "
                                     "bytes long, more than the {} bytes nolva reads. The answer is what streamed "
                                     "in before it; what the turn cost and how long it took are not known.",
                                     kStreamLineMaxBytes));
  // No result text is kept: the answer is whatever streamed in before the line.
  EXPECT_TRUE(end->result.empty());
}

// Missing or null fields become empty values and extra keys are ignored. Wrong types give a notice
// that echoes the line re-serialized in key order.
TEST(ParseStreamLine, InitLine) {
  EXPECT_EQ(parse(R"({"type":"system","subtype":"init","session_id":"s","model":"m","tools":["Read","Grep"],"x":[]})"),
            AskEvent(ev::Init{"s", "m", {"Read", "Grep"}}));
  EXPECT_EQ(parse(R"({"type":"system","subtype":"init","session_id":"s","model":"m"})"), AskEvent(ev::Init{"s", "m", {}}));
  EXPECT_EQ(parse(R"({"type":"system","subtype":"init","tools":null,"model":null})"), AskEvent(ev::Init{"", "", {}}));
  // A single string for tools: the notice shows the line in key order.
  EXPECT_EQ(notice_of(parse(R"({"type":"system","subtype":"init","session_id":"s","model":"m","tools":"Read"})")),
            kInitShape + R"({"model":"m","session_id":"s","subtype":"init","tools":"Read","type":"system"})");
  EXPECT_EQ(notice_of(parse(R"({"type":"system","subtype":"init","tools":["Read",1]})")),
            kInitShape + R"({"subtype":"init","tools":["Read",1],"type":"system"})");
  EXPECT_EQ(notice_of(parse(R"({"type":"system","subtype":"init","model":7})")),
            kInitShape + R"({"model":7,"subtype":"init","type":"system"})");
}

// Each tool_use block becomes a (name, detail) pair. The detail is the first non-blank, trimmed
// string among input keys: file_path beats pattern, command beats query, url beats query. Input
// that is not an object, or has no such string, gives no detail.
TEST(ParseStreamLine, AssistantToolUses) {
  auto line = [](const std::string& blocks) {
    return R"({"type":"assistant","message":{"role":"assistant","content":[)" + blocks + "]}}";
  };
  const std::string text_block = R"({"type":"text","text":"Looking."})";
  // A `want` of nullopt means the line yields no event, as happens when no block is a well-formed
  // tool_use.
  struct Case {
    std::string blocks;
    std::optional<AskEvent> want;
  } cases[] = {
      {text_block + R"(,{"type":"tool_use","name":"Read","input":{"file_path":"  /a/b.rs  ","pattern":"p"}})",
       ev::Tools{{{"Read", "/a/b.rs"}}}},
      {R"({"type":"tool_use","name":"Read","input":{"file_path":"","pattern":"p"}})", ev::Tools{{{"Read", "p"}}}},
      {R"({"type":"tool_use","name":"Read","input":{"file_path":3}})", ev::Tools{{{"Read", std::nullopt}}}},
      {R"({"type":"tool_use","name":"Bash","input":{"file_path":" ","command":"ls -l","query":"q"}})",
       ev::Tools{{{"Bash", "ls -l"}}}},
      {R"({"type":"tool_use","name":"Web","input":{"url":"u","query":"q"}})", ev::Tools{{{"Web", "u"}}}},
      {R"({"type":"tool_use","name":"X","input":"ls"})", ev::Tools{{{"X", std::nullopt}}}},
      {R"({"type":"tool_use","name":"X"})", ev::Tools{{{"X", std::nullopt}}}},
      {R"({"type":"tool_use","name":5},{"type":"Tool_use","name":"Y"},"block",)"
       R"({"type":"tool_use","name":"A"},{"type":"tool_use","name":"B","input":{"path":"."}})",
       ev::Tools{{{"A", std::nullopt}, {"B", "."}}}},
      {R"({"type":"tool_use","name":5})", std::nullopt},
      {"", std::nullopt},
      {R"({"type":"tool_use","name":")" + std::string(60, 'n') + R"(","input":{"query":")" + std::string(250, 'q') +
           R"("}})",
       ev::Tools{{{std::string(39, 'n') + "\xE2\x80\xA6", std::string(199, 'q') + "\xE2\x80\xA6"}}}},
  };
  // The last case cuts names to 39 columns plus an ellipsis and details to 199 plus an ellipsis.
  for (const auto& c : cases) EXPECT_EQ(parse(line(c.blocks)), c.want) << c.blocks;
}

// Only a string `text` in a text_delta gives Text; an empty string still counts. A thinking
// content_block_start gives Thinking, which carries no data.
TEST(ParseStreamLine, StreamEvents) {
  EXPECT_EQ(parse(R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,)"
                  R"("delta":{"type":"text_delta","text":" two\nlines "}}})"),
            AskEvent(ev::Text{" two\nlines "}));
  EXPECT_EQ(parse(R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":""}}})"),
            AskEvent(ev::Text{""}));
  EXPECT_EQ(parse(R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":1}}})"),
            std::nullopt);
  EXPECT_EQ(parse(R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"thinking"}}})"),
            AskEvent(ev::Thinking{}));
}

// Text deltas are read without a document of the line, and read as the
// document reads them: a line that begins otherwise (here one blank before
// it) takes the document's road, and both give the same.
TEST(ParseStreamLine, TextDeltasReadAsTheirDocumentReadsThem) {
  // Builds `levels` nested empty arrays, used to test the depth limit.
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // Opens the root object and the `event` object, so every case starts two levels deep.
  const std::string head = R"({"type":"stream_event","event":{"type":"content_block_delta",)";
  // For cases wanting a Notice only the kind is compared, since the notice quotes each of the two
  // line variants differently.
  const struct {
    const char* name;
    std::string line;
    std::optional<AskEvent> want;  // a notice is checked by kind
  } cases[] = {
      {"escapes", head + R"("delta":{"type":"text_delta","text":"\u00e9\n\"\\"}}})", ev::Text{"\u00e9\n\"\\"}},
      {"keys in any order", R"({"type":"stream_event","uuid":"u","event":{"delta":{"text":"a","type":"text_delta"},)"
                            R"("index":0,"type":"content_block_delta"},"session_id":"s"})",
       ev::Text{"a"}},
      {"the last text counts", head + R"("delta":{"type":"text_delta","text":"a","text":"b"}}})", ev::Text{"b"}},
      {"a last text of another kind", head + R"("delta":{"type":"text_delta","text":"a","text":1}}})", std::nullopt},
      {"a delta given again replaces the first",
       head + R"("delta":{"type":"text_delta","text":"a"},"delta":{"text":"b"}}})", std::nullopt},
      {"a delta given again as a number", head + R"("delta":{"type":"text_delta","text":"a"},"delta":3}})",
       std::nullopt},
      {"an event given again", head + R"("delta":{"type":"text_delta","text":"a"}},"event":{"type":"message_stop"}})",
       std::nullopt},
      {"an event given again as a delta",
       R"({"type":"stream_event","event":{"type":"message_stop"},"event":{"type":"content_block_delta",)"
       R"("delta":{"type":"text_delta","text":"z"}}})",
       ev::Text{"z"}},
      {"a type given again", head + R"("delta":{"type":"text_delta","text":"a"}},"type":"result","duration_ms":2})",
       ev::Finish{std::nullopt, 2, "", std::nullopt}},
      {"the delta's type one level up", head + R"("type":"text_delta","delta":{"text":"a"}}})", std::nullopt},
      {"texts in nested values pass", head + R"("delta":{"type":"text_delta","text":"yes",)"
                                             R"("x":{"text":"no","type":"t"},"y":[{"text":"no"}]}}})",
       ev::Text{"yes"}},
      {"a delta in an array", head + R"("delta":[{"type":"text_delta","text":"a"}]}})", std::nullopt},
      {"an event nested deeper", R"({"type":"stream_event","meta":{"event":)" + head.substr(31) +
                                     R"("delta":{"type":"text_delta","text":"a"}}},"event":{"type":"ping"}})",
       std::nullopt},
      {"as deep as may be", head + R"("deep":)" + nested(62) + R"(,"delta":{"type":"text_delta","text":"a"}}})",
       ev::Text{"a"}},
      {"one level deeper", head + R"("deep":)" + nested(63) + R"(,"delta":{"type":"text_delta","text":"a"}}})",
       ev::Notice{}},
      {"not JSON after it", head + R"("delta":{"type":"text_delta","text":"a"}}} x)", ev::Notice{}},
      {"cut short", head + R"("delta":{"type":"text_delta","text":"a)", ev::Notice{}},
  };
  // Each line is also tried with a leading blank. That sends it down the full-document path, and
  // both paths must agree.
  for (const auto& c : cases)
    for (const std::string& line : {c.line, " " + c.line}) {
      const std::optional<AskEvent> got = parse(line);
      // The notice quotes the line as it came.
      if (c.want && std::holds_alternative<ev::Notice>(*c.want))
        EXPECT_NE(notice_of(got), "(no notice)") << c.name;
      else
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// With is_error true, the error adds the subtype in backticks (cut to 59 columns plus an ellipsis)
// and api_error_status as a number, a string, or sorted compact JSON. A null status is left out.
TEST(ParseStreamLine, ResultLine) {
  const std::string kError = "Claude ended the turn with an error";
  struct Case {
    std::string members;
    std::optional<AskEvent> want;
  } cases[] = {
      {R"("result":"done","total_cost_usd":0.25,"duration_ms":1200,"is_error":false)",
       ev::Finish{0.25, 1200, "done", std::nullopt}},
      {R"("total_cost_usd":2)", ev::Finish{2.0, std::nullopt, "", std::nullopt}},
      {R"("result":null,"total_cost_usd":null,"duration_ms":null,"is_error":null)",
       ev::Finish{std::nullopt, std::nullopt, "", std::nullopt}},
      {R"("is_error":true)", ev::Finish{std::nullopt, std::nullopt, "", kError + "."}},
      {R"("is_error":true,"subtype":"error_during_execution","api_error_status":529)",
       ev::Finish{std::nullopt, std::nullopt, "", kError + " (`error_during_execution`), API status 529."}},
      {R"("is_error":true,"api_error_status":null)", ev::Finish{std::nullopt, std::nullopt, "", kError + "."}},
      {R"("is_error":true,"api_error_status":"overloaded")",
       ev::Finish{std::nullopt, std::nullopt, "", kError + ", API status overloaded."}},
      {R"("is_error":true,"api_error_status":{"code":5,"a":[true]})",
       ev::Finish{std::nullopt, std::nullopt, "", kError + R"(, API status {"a":[true],"code":5}.)"}},
      {R"("is_error":true,"subtype":")" + std::string(70, 's') + "\"",
       ev::Finish{std::nullopt, std::nullopt, "", kError + " (`" + std::string(59, 's') + "\xE2\x80\xA6`)."}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(R"({"type":"result",)" + c.members + "}"), c.want) << c.members;

  // A `result` line that cannot be read still ends its turn, with why.
  for (const char* bad : {R"("duration_ms":-1)", R"("duration_ms":1.5)", R"("duration_ms":18446744073709551616)",
                          R"("total_cost_usd":"1")", R"("is_error":"true")", R"("result":["a"])", R"("subtype":1)"}) {
    std::string line = R"({"type":"result",)" + std::string(bad) + "}";
    EXPECT_TRUE(error_of(parse(line)).starts_with(kResultShape)) << bad;
  }
  // The quoted line is re-serialized with its keys sorted.
  EXPECT_EQ(error_of(parse(R"({"type":"result","duration_ms":-1,"b":1,"a":2})")),
            kResultShape + R"({"a":2,"b":1,"duration_ms":-1,"type":"result"})");
  // The line is not valid JSON but still reads as a `result` line, so the JSON notice and the
  // turn-ending sentence are joined into one error.
  for (const char* bad : {R"({"type":"result","result":"cut sh)", R"({"result":"a",,"type":"result"})",
                          R"( {"type":"result"} {"type":"result"} )"}) {
    const std::string error = error_of(parse(bad));
    EXPECT_TRUE(error.starts_with("`claude` printed a line nolva could not read as JSON (")) << bad;
    EXPECT_TRUE(error.ends_with(" It was the `result` line that ends this turn: the answer is what streamed in "
                                "before it; what the turn cost and how long it took are not known."))
        << error;
  }
}

// "rejected" names its limit when rateLimitType is a string, and "allowed_warning" has its own
// sentence. Any other status, case-sensitive, is quoted and cut to 39 columns plus an ellipsis.
TEST(ParseStreamLine, RateLimitWithStatus) {
  auto line = [](const std::string& info) { return R"({"type":"rate_limit_event","rate_limit_info":{)" + info + "}}"; };
  // resetsAt is in whole epoch seconds; from the clock at kNow + 0.999 s, resets(91) leaves 90.001
  // s, which is past 90 seconds and so reads in minutes.
  auto resets = [](std::int64_t ahead) { return ",\"resetsAt\":" + std::to_string(kNow + ahead); };
  const std::string hit = "Claude has hit a usage limit";
  struct Case {
    std::string info;
    std::string want;
  } cases[] = {
      {R"("status":"rejected","rateLimitType":"five_hour")", hit + " on the `five_hour` limit."},
      {R"("status":"allowed_warning")", "Claude is close to a usage limit."},
      {R"("status":"throttled")", "Claude reported a rate limit (`throttled`)."},
      {R"("status":"Allowed")", "Claude reported a rate limit (`Allowed`)."},
      {R"("status":")" + std::string(60, 'w') + "\"",
       "Claude reported a rate limit (`" + std::string(39, 'w') + "\xE2\x80\xA6`)."},
      {R"("status":"rejected","rateLimitType":7)", hit + "."},
      {R"("status":"rejected")" + resets(1), hit + ", and it lifts in about 1 second."},
      {R"("status":"rejected")" + resets(2), hit + ", and it lifts in about 2 seconds."},
      {R"("status":"rejected")" + resets(90), hit + ", and it lifts in about 90 seconds."},
      {R"("status":"rejected")" + resets(91), hit + ", and it lifts in about 2 minutes."},
      {R"("status":"rejected")" + resets(5399), hit + ", and it lifts in about 90 minutes."},
      {R"("status":"rejected")" + resets(5400), hit + ", and it lifts in about 90 minutes."},
      {R"("status":"rejected")" + resets(5401), hit + ", and it lifts in about 2 hours."},
      {R"("status":"rejected")" + resets(0), hit + "."},
      {R"("status":"rejected")" + resets(-100), hit + "."},
      {R"("status":"rejected","resetsAt":1.7e9)", hit + "."},
      {R"("status":"rejected","resetsAt":"soon")", hit + "."},
      {R"("status":"rejected","resetsAt":9223372036854775807)", hit + ", and it lifts in about 2562047787542993 hours."},
      {R"("status":"rejected","resetsAt":9223372036854775808)", hit + "."},
      {R"("status":"rejected","resetsAt":-9223372036854775808)", hit + "."},  // overflows: no reset
  };
  for (const auto& c : cases) EXPECT_EQ(rate_limit_of(parse(line(c.info))), c.want) << c.info;
}

// Without a status object, the first non-blank string among message (trimmed), reason and status
// is used. Otherwise the remaining members, minus type, session_id and uuid, are dumped compactly
// and cut at 300 columns.
TEST(ParseStreamLine, RateLimitWithoutStatus) {
  const std::string said = "Claude reported a rate limit: ";
  struct Case {
    std::string members;
    std::string want;
  } cases[] = {
      {R"("message":"  slow down  ","reason":"r")", said + "slow down"},
      {R"("message":" ","reason":"r")", said + "r"},
      {R"("message":1,"status":"s")", said + "s"},
      {R"("session_id":"x","uuid":"u")", "Claude reported a rate limit and said nothing else about it."},
      {R"("session_id":"x","uuid":"u","reason":5)", said + R"({"reason":5})"},
      {R"("rate_limit_info":{"status":3})", said + R"({"rate_limit_info":{"status":3}})"},
      {R"("rate_limit_info":"x","message":"m")", said + "m"},
      {R"("message":")" + std::string(250, 'm') + "\"", said + std::string(199, 'm') + "\xE2\x80\xA6"},
      {R"("z":")" + std::string(400, 'z') + "\"", said + R"({"z":")" + std::string(293, 'z') + "\xE2\x80\xA6"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rate_limit_of(parse(R"({"type":"rate_limit_event",)" + c.members + "}")), c.want) << c.members;
  // An event with no members beyond `type` also gets the "said nothing else" sentence.
  EXPECT_EQ(rate_limit_of(parse(R"({"type":"rate_limit_event"})")),
            "Claude reported a rate limit and said nothing else about it.");
}

// At the top level the last repeated key wins, for `type` and for `result` alike.
TEST(ParseStreamLine, RepeatedKeyKeepsTheLastValue) {
  EXPECT_EQ(parse(R"({"type":"bogus","type":"result","result":"a","result":"b"})"),
            AskEvent(ev::Finish{std::nullopt, std::nullopt, "b", std::nullopt}));
}

TEST(UserLine, OneCompactLineWhateverTheQuestionHolds) {
  EXPECT_EQ(user_line("why?"), R"({"type":"user","message":{"role":"user","content":"why?"}})");
  std::string q = "say \"hi\"\\\nnext\tline \xC3\xA9 \x01";
  std::string line = user_line(q);
  EXPECT_EQ(line, R"({"type":"user","message":{"role":"user","content":"say \"hi\"\\\nnext\tline )"
                  "\xC3\xA9"
                  R"( \u0001"}})");
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // The child reads back exactly the question.
  auto back = json::read_json(line, {1 << 20, json::RepeatedKeys::Refuse});
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)["message"]["content"], q);
}

}  // namespace
}  // namespace nolva::ask
