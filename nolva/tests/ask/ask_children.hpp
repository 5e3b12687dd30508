// Fake second agents for the ask session tests: scripts that note how they
// were started, then do what the test says; and the waits on real children.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../test_files.hpp"
#include "ask/mod.hpp"

namespace nolva::ask::testing {

inline const std::string kFixtures = std::string(NOLVA_SOURCE_DIR) + "/nolva/tests/fixtures/ask/";

// A script that notes its working directory, arguments (one per line, in
// "<name>.args.<run>"), and process id (appended to "pids"), then runs `body`.
// `$note` names the scratch folder inside the body.
inline std::filesystem::path fake_program(const scratch::ScratchDir& dir, const std::string& name,
                                          const std::string& body) {
  const std::string note = dir.path().string();
  return dir.write("bin/" + name,
                   "#!/bin/bash\n"
                   "note='" + note + "'\n"
                   "run=$(ls \"$note\" | grep -c '^" + name + ".args')\n"
                   "pwd -P > \"$note/cwd\"\n"
                   "printf '%s\\n' \"$@\" > \"$note/" + name + ".args.$run\"\n"
                   "echo $$ >> \"$note/pids\"\n" + body,
                   true);
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Whether a process runs (a zombie has ended).
inline bool running(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Waits on real children and threads, which need real time; the code under
// test decides nothing by time.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Drains until `done` holds for everything drained so far.
inline std::vector<AskEvent> drain_until(AskSession& session,
                                         const std::function<bool(const std::vector<AskEvent>&)>& done) {
  std::vector<AskEvent> got;
  eventually([&] {
    for (auto& e : drain_ask_events(session)) got.push_back(std::move(e));
    return done(got);
  });
  return got;
}

template <class T>
bool has(const std::vector<AskEvent>& events) {
  for (const auto& e : events)
    if (std::holds_alternative<T>(e)) return true;
  return false;
}

// The events other than notices, and the notices' texts.
inline std::vector<AskEvent> without_notices(const std::vector<AskEvent>& events) {
  std::vector<AskEvent> out;
  for (const auto& e : events)
    if (!std::holds_alternative<event::Notice>(e)) out.push_back(e);
  return out;
}
inline std::vector<std::string> notices(const std::vector<AskEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (const auto* n = std::get_if<event::Notice>(&e)) out.push_back(n->text);
  return out;
}

// Every process the fakes noted has ended, and every reader thread too.
inline void expect_everything_ended(const scratch::ScratchDir& dir) {
  EXPECT_TRUE(eventually([] { return running_ask_readers() == 0; }))
      << running_ask_readers() << " reader threads still run";
  for (const auto& pid : lines_of(read_file(dir.path() / "pids")))
    EXPECT_TRUE(eventually([&] { return !running(pid); })) << "process " << pid << " outlived its session";
}

}  // namespace nolva::ask::testing
