/*
 * Tests session records. read_session_file takes one JSON file, in object or array form, and sorts
 * it into Found, Unusable or Unreadable. to_claude_session and session_agent_state turn raw fields
 * into a kind and a state. sessions_from_listing keeps the usable elements of a parsed listing.
 * choose_sessions_folder picks the folder of records from a config folder or from home. Each file
 * case writes its text into a fresh scratch folder, so no state is shared between cases.
 */
#include "sessions.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/host.hpp"
#include "platform/path_text.hpp"
#include "test_files.hpp"

namespace nolva {
namespace {

using Kind = SessionFileRead::Kind;

// A usable record, to which a case adds or overrides members.
std::string record(const std::string& extra = "") {
  // Returns a record with fixed values. A case adds members through extra, which is inserted
  // before the closing brace and so must begin with a comma.
  return R"({"pid":4242,"sessionId":"s-1","cwd":"/repo","kind":"interactive","status":"idle","startedAt":1700000000000)" +
         extra + "}";
}

// Writes the text as 4242.json in a fresh scratch folder and reads it back through the real file
// path.
SessionFileRead read_text(const std::string& text) {
  scratch::ScratchDir dir;
  return read_session_file(dir.write("4242.json", text));
}

TEST(ReadSessionFile, ObjectAndArrayFormsReadAlike) {
  // In object form, an unknown key holding a nested value is ignored. startedAt at the u64 maximum
  // still fits.
  auto object = read_text(
      R"({"pid":7,"id":"short","sessionId":"s","cwd":"/w/a b","kind":"bg","status":"busy","state":"working",)"
      R"("startedAt":18446744073709551615,"peerProtocol":1,"extra":{"deep":[1,2]}})");
  // In array form, position decides the field: pid, id, sessionId, cwd, kind, status, state,
  // startedAt, peerProtocol, which is nine elements.
  auto array = read_text(R"([7,"short","s","/w/a b","bg","busy","working",18446744073709551615,1])");
  for (const auto* got : {&object, &array}) {
    ASSERT_EQ(got->kind, Kind::Found);
    const ClaudeSession& s = *got->session;
    EXPECT_EQ(s.pid, 7u);
    EXPECT_EQ(s.id, "short");
    EXPECT_EQ(s.session_id, "s");
    EXPECT_EQ(s.cwd, std::filesystem::path("/w/a b"));
    EXPECT_EQ(s.status, "busy");
    EXPECT_EQ(s.state, "working");
    EXPECT_EQ(s.started_at, 18446744073709551615u);
    // The word bg folds to Background.
    EXPECT_EQ(s.kind, SessionKind::Background);
  }
}

TEST(ReadSessionFile, WhatIsUsableAndWhatIsNot) {
  struct Case {
    const char* what;
    std::string text;
    Kind want;
  } cases[] = {
      {"plain record", record(), Kind::Found},
      {"ends in CR LF", record() + "\r\n", Kind::Found},
      {"null members count as absent", record(R"(,"id":null,"state":null,"peerProtocol":null)"), Kind::Found},
      {"protocol 1", record(R"(,"peerProtocol":1)"), Kind::Found},
      {"only an id", R"({"id":"x"})", Kind::Found},
      {"pid at u32 max", R"({"pid":4294967295})", Kind::Found},
      {"protocol 2 dropped", record(R"(,"peerProtocol":2)"), Kind::Unusable},
      {"no pid, id or sessionId", R"({"status":"idle","cwd":"/repo"})", Kind::Unusable},
      {"pid as a string", R"({"pid":"4242","sessionId":"s"})", Kind::Unusable},
      {"pid beyond u32", R"({"pid":4294967296,"sessionId":"s"})", Kind::Unusable},
      {"negative pid", R"({"pid":-1,"sessionId":"s"})", Kind::Unusable},
      {"startedAt with a fraction", record(R"(,"startedAt":1.0)"), Kind::Unusable},
      {"startedAt with an exponent", R"({"pid":1,"startedAt":1e3})", Kind::Unusable},
      {"startedAt beyond u64", R"({"pid":1,"startedAt":18446744073709551616})", Kind::Unusable},
      {"status as a number", R"({"pid":1,"status":3})", Kind::Unusable},
      {"cwd as an object", R"({"pid":1,"cwd":{}})", Kind::Unusable},
      {"status given twice", R"({"pid":1,"status":"idle","status":"busy"})", Kind::Unusable},
      {"unknown key given twice", R"({"pid":1,"x":1,"x":2})", Kind::Unusable},
      {"eight elements", R"([7,"a","s","/w","bg","busy","working",1])", Kind::Unusable},
      {"ten elements", R"([7,"a","s","/w","bg","busy","working",1,1,1])", Kind::Unusable},
      {"a string", R"("4242")", Kind::Unusable},
      {"null", "null", Kind::Unusable},
      {"trailing comma", R"({"pid":1,})", Kind::Unusable},
      {"a second value", record() + record(), Kind::Unusable},
      {"byte-order mark", "\xEF\xBB\xBF" + record(), Kind::Unusable},
      // A file being rewritten: empty or cut short is unusable, not gone.
      {"empty", "", Kind::Unusable},
      {"blank", " \n", Kind::Unusable},
      {"cut short", record().substr(0, 30), Kind::Unusable},
      {"nested too deep", R"({"pid":1,"x":)" + std::string(100, '[') + std::string(100, ']') + "}", Kind::Unusable},
      {"not UTF-8", record(",\"x\":\"\xFF\""), Kind::Unreadable},
  };
  // The cases show the rules. An identity needs at least one of pid, id or sessionId. Numbers must
  // be non-negative integers in range, with no fraction or exponent. A key given twice is refused,
  // even an unknown one. peerProtocol 2 is dropped. The array form needs exactly nine elements.
  // Only invalid UTF-8 counts as Unreadable, while empty, truncated, over-nested or multi-value
  // text is Unusable.
  for (const auto& c : cases) {
    auto got = read_text(c.text);
    EXPECT_EQ(got.kind, c.want) << c.what;
    // A session is present exactly when the kind is Found.
    EXPECT_EQ(got.session.has_value(), c.want == Kind::Found) << c.what;
  }
}

TEST(ReadSessionFile, MissingFolderAndHugeFiles) {
  scratch::ScratchDir dir;
  // A missing file and a folder both read as Unreadable.
  EXPECT_EQ(read_session_file(dir.path() / "1.json").kind, Kind::Unreadable);
  EXPECT_EQ(read_session_file(dir.path()).kind, Kind::Unreadable);
  // Padding up to the cap is still a record; one byte more is refused
  // without parsing, even when what follows is not UTF-8.
  std::string rec = record();
  // Spaces pad the record to exactly kSessionFileMaxBytes, and that length is still accepted.
  std::string at_cap = rec + std::string(kSessionFileMaxBytes - rec.size(), ' ');
  EXPECT_EQ(read_session_file(dir.write("a.json", at_cap)).kind, Kind::Found);
  // Anything past the cap is Unusable, whether one space, one invalid byte or 3 MiB more.
  EXPECT_EQ(read_session_file(dir.write("b.json", at_cap + " ")).kind, Kind::Unusable);
  EXPECT_EQ(read_session_file(dir.write("c.json", at_cap + "\xFF")).kind, Kind::Unusable);
  EXPECT_EQ(read_session_file(dir.write("d.json", at_cap + std::string(3 << 20, 'x'))).kind, Kind::Unusable);
}

TEST(ToClaudeSession, KindWordsFoldAsciiOnly) {
  struct Case {
    std::optional<std::string> word;
    SessionKind want;
  } cases[] = {
      {"interactive", SessionKind::Interactive}, {"INTERactive", SessionKind::Interactive},
      {" interactive", SessionKind::Other},      {"bg", SessionKind::Background},
      {"BG", SessionKind::Background},           {"BackGround", SessionKind::Background},
      {"back ground", SessionKind::Other},       {"", SessionKind::Other},
      {std::nullopt, SessionKind::Other},
  };
  // Only ASCII case is folded. interactive, bg and background match in any case, while a leading
  // space, an inner space, an empty word or no word gives Other.
  for (const auto& c : cases) {
    Wire w;
    // Only pid is set, since one identity is enough for to_claude_session to return a session,
    // which the next line dereferences.
    w.pid = 1;
    w.kind = c.word;
    EXPECT_EQ(to_claude_session(w)->kind, c.want) << c.word.value_or("(absent)");
  }
}

TEST(SessionAgentState, StatusFirstThenState) {
  struct Case {
    std::optional<std::string> status, state;
    AgentState want;
  } cases[] = {
      {"idle", std::nullopt, AgentState::Idle},
      {"Idle", "working", AgentState::Idle},
      {"idle ", std::nullopt, AgentState::Unknown},
      {"BUSY", std::nullopt, AgentState::Busy},
      {"waiting", std::nullopt, AgentState::WaitingOnYou},
      {"asleep", "working", AgentState::Unknown},  // a status word decides alone
      {std::nullopt, "working", AgentState::Busy},
      {std::nullopt, "BLOCKED", AgentState::WaitingOnYou},
      {std::nullopt, "idle", AgentState::Unknown},
      {std::nullopt, std::nullopt, AgentState::Unknown},
  };
  // status decides whenever it is present, even when it holds an unknown word. state is consulted
  // only when status is absent: working maps to Busy and blocked to WaitingOnYou, while idle in
  // state is not recognised.
  for (const auto& c : cases) {
    ClaudeSession s;
    s.status = c.status;
    s.state = c.state;
    EXPECT_EQ(session_agent_state(s), c.want) << c.status.value_or("-") << "/" << c.state.value_or("-");
  }
  // agent_state_word gives the text shown for a state.
  EXPECT_EQ(agent_state_word(AgentState::WaitingOnYou), "waiting on you");
  EXPECT_EQ(agent_state_word(AgentState::Unknown), "state unknown");
}

TEST(SessionsFromListing, KeepsUsableElementsInOrder) {
  // The listing is parsed generically first, so a repeated key keeps its
  // last value here.
  auto parsed = json::read_json(R"([
    {"pid":1,"status":"idle","status":"busy"},
    {"pid":"2"},
    "text", 3, null, true,
    [4,null,"s4",null,"background",null,null,null,null],
    [5,null,null,null,null,null,null,null],
    {"sessionId":"s6","peerProtocol":2},
    {"cwd":"/only"},
    {"id":"s7","startedAt":-5},
    {"id":"s8","kind":"Interactive"}
  ])",
                                {1 << 20, json::RepeatedKeys::KeepLast});
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  auto got = sessions_from_listing(parsed->get<std::vector<json::Value>>());
  // Of the twelve elements, only three remain: the object with pid 1, the nine-element array for
  // s4 and the s8 object. A string pid, non-object values, the eight-element array, protocol 2, a
  // record with no identity and a negative startedAt are all left out.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].pid, 1u);
  EXPECT_EQ(got[0].status, "busy");
  EXPECT_EQ(got[1].session_id, "s4");
  EXPECT_EQ(got[1].kind, SessionKind::Background);
  EXPECT_EQ(got[2].id, "s8");
  EXPECT_EQ(got[2].kind, SessionKind::Interactive);
  // An empty listing yields no sessions.
  EXPECT_TRUE(sessions_from_listing({}).empty());
}

// A Claude folder and a working folder named beyond ASCII: the sessions
// folder is found where CLAUDE_CONFIG_DIR names it, and a record's cwd names
// the folder that is there.
TEST(SessionsFolder, NamesBeyondAsciiAreFoundAndRead) {
  scratch::ScratchDir dir;
  // The names are given as UTF-8 bytes and turned into native paths by path_from_utf8, so the same
  // test holds on both platforms.
  const std::string config_name = "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC";
  const auto config = dir.path() / platform::path_from_utf8(config_name);
  const auto work = dir.path() / platform::path_from_utf8("\xE6\x97\xA5\xE6\x9C\xAC repo");
  std::filesystem::create_directories(config / "sessions");
  std::filesystem::create_directories(work);
  // The variable is set from UTF-8 text, so the native path is converted back before it is set.
  scratch::EnvOverride env("CLAUDE_CONFIG_DIR", platform::path_to_utf8(config));
  EXPECT_EQ(sessions_folder(), config / "sessions");

  std::string cwd;  // as JSON text
  // Backslashes are doubled so that a Windows path stays valid inside the JSON string; every other
  // byte goes in as it is.
  for (char c : platform::path_to_utf8(work)) cwd += c == '\\' ? std::string("\\\\") : std::string(1, c);
  auto read = read_session_file(dir.write(
      config_name + "/sessions/4242.json",
      R"({"pid":4242,"sessionId":"s-1","cwd":")" + cwd + R"(","kind":"interactive","status":"idle","startedAt":1})"));
  ASSERT_EQ(read.kind, Kind::Found);
  // cwd comes back equal to the native path and names an existing folder, so the bytes beyond
  // ASCII survived the round trip.
  EXPECT_EQ(read.session->cwd, work);
  EXPECT_TRUE(std::filesystem::is_directory(*read.session->cwd));
}

TEST(SessionsFolder, ConfigDirThenHome) {
  scratch::ScratchDir dir;
  const auto config = dir.path() / "config";
  const auto home = dir.path() / "home";
  std::filesystem::create_directories(home / ".claude" / "sessions");
  std::filesystem::create_directories(dir.path() / "other" / "sessions");
  std::filesystem::create_directories(config);
  // MinGW's library cannot make symbolic links on Windows: there the case of
  // a link is left to the POSIX build.
  std::error_code link_error;
  // The link points at other, which holds a sessions folder. link_error records a failure instead
  // of throwing, and a failure is tolerated only on a Windows host.
  std::filesystem::create_symlink(dir.path() / "other", dir.path() / "linked", link_error);
  ASSERT_TRUE(!link_error || platform::host_is_windows()) << link_error.message();
  // is_dir is passed in, so choose_sessions_folder checks folders on the real file system while
  // each case supplies the environment values.
  auto is_dir = [](const std::filesystem::path& p) { return std::filesystem::is_directory(p); };
  using P = std::optional<std::filesystem::path>;
  struct Case {
    const char* what;
    std::optional<std::string> config_dir, home_value;
    P want;
  } cases[] = {
      {"home only", std::nullopt, home.string(), home / ".claude" / "sessions"},
      {"config dir wins", (dir.path() / "other").string(), home.string(), dir.path() / "other" / "sessions"},
      {"a link to a folder counts", (dir.path() / "linked").string(), std::nullopt,
       dir.path() / "linked" / "sessions"},
      // Absolute but without a sessions folder: home is not consulted.
      {"config dir without sessions", config.string(), home.string(), std::nullopt},
      {"empty config dir", "", home.string(), home / ".claude" / "sessions"},
      {"relative config dir", "rel/dir", home.string(), home / ".claude" / "sessions"},
      {"relative home", std::nullopt, "home", std::nullopt},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt},
      {"home without .claude", std::nullopt, config.string(), std::nullopt},
  };
  // A non-empty, absolute config folder is used and decides alone: if it has no sessions folder
  // inside, home is not tried. An empty or relative value falls back to home, which must itself be
  // absolute and contain .claude/sessions.
  for (const auto& c : cases) {
    // The link case is skipped when the link could not be made.
    if (link_error && std::string_view(c.what) == "a link to a folder counts") continue;
    EXPECT_EQ(choose_sessions_folder(c.config_dir, c.home_value, is_dir), c.want) << c.what;
  }
}

}  // namespace
}  // namespace nolva
