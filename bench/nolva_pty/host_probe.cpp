// Measures a terminal host (nolva or tmux) as a user meets it: the host runs
// in a pseudo console this program owns, whose output drives an emulated
// outer screen (libvterm, through nolva-pty's session). Keystrokes are timed
// until their echo shows on that screen; bytes and frames written to it are
// counted; CPU (children included) and memory are read from /proc.
//
// host_probe [--rows N] [--cols N] [--host NAME] [--child NAME] [--env K=V]...
//            STEP... -- PROGRAM ARG...
// Steps, run in order, each printing one line of key=value figures:
//   wait:TEXT            until TEXT shows on the screen
//   send:TEXT            TEXT typed (\r, \n, \e and \xHH understood)
//   echo:N:PROMPT        N keystrokes, each timed until PROMPT followed by it shows
//   run:LABEL:MARK:CMD   CMD typed with Enter, timed until MARK shows
//   idle:LABEL:SECONDS   CPU while nothing is typed
//   mem:LABEL            resident memory of the host
//   sleep:MS
//   screen               the emulated screen, to standard error
//   sh:CMD               CMD run by /bin/sh outside the host, waited for
//   appear:LABEL:TEXT:CMD  CMD run as sh: does, timed until TEXT shows (30 s at
//                        most; appear_ms=inf when it never does)
// "Host" processes are the descendants of this program outside the subtrees
// of processes named --child (the hosted shell, default bash): nolva and its
// git children, or tmux's client and server. Of their CPU, main_cpu_ms is
// the host's own processes' (nolva's threads; tmux's client and server), and
// the rest is what their children cost (nolva's git runs, reaped or not).
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nolva_pty/descendants.hpp"
#include "nolva_pty/session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace pty = nolva::pty;

// Linux reports CPU in USER_HZ ticks, 100 a second on every architecture.
constexpr double kMsPerTick = 10.0;

struct Proc {
  int pid = 0;
  int ppid = 0;
  std::string comm;
  long long own = 0;       // utime + stime
  long long children = 0;  // cutime + cstime of waited-for children
};

std::optional<Proc> read_proc(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  Proc p;
  p.pid = pid;
  p.comm = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> f;  // f[0] is field 3 (state)
  for (std::string w; rest >> w;) f.push_back(w);
  if (f.size() < 15) return std::nullopt;
  p.ppid = std::stoi(f[1]);
  p.own = std::stoll(f[11]) + std::stoll(f[12]);
  p.children = std::stoll(f[13]) + std::stoll(f[14]);
  return p;
}

long resident_kb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

int self_pid() {
  return std::stoi(std::filesystem::read_symlink("/proc/self").string());
}

struct Tree {
  std::vector<Proc> host;  // the host's processes
  long long main_ticks = 0;  // their own CPU, for those this program started or adopted
  long long all_ticks = 0;  // everything below this program, the hosted shell too
};

Tree read_tree(int self, const std::string& child_name) {
  std::map<int, Proc> procs;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    int pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
    if (auto p = read_proc(pid)) procs.emplace(pid, std::move(*p));
  }
  Tree t;
  // Waited-for children of this program: orphans it reaped, and the host at the end.
  if (auto me = procs.find(self); me != procs.end()) t.all_ticks += me->second.children;
  // Walk down from this program, noting whether each is inside the hosted shell.
  std::vector<std::pair<int, bool>> stack{{self, false}};
  while (!stack.empty()) {
    const auto [pid, in_child] = stack.back();
    stack.pop_back();
    for (const auto& [cpid, p] : procs) {
      if (p.ppid != pid || cpid == self) continue;
      const bool child = in_child || p.comm == child_name;
      t.all_ticks += p.own + p.children;
      if (!child) {
        t.host.push_back(p);
        if (pid == self) t.main_ticks += p.own;
      }
      stack.push_back({cpid, child});
    }
  }
  return t;
}

long long host_ticks(const Tree& t) {
  long long n = 0;
  for (const auto& p : t.host) n += p.own + p.children;
  return n;
}

long host_rss_kb(const Tree& t) {
  long kb = 0;
  for (const auto& p : t.host) kb += resident_kb(p.pid);
  return kb;
}

std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 'r') out += '\r';
    else if (c == 'n') out += '\r';  // Enter, as a terminal sends it
    else if (c == 'e') out += '\x1b';
    else if (c == 'x' && i + 2 < s.size() + 0) {
      out += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else out += c;
  }
  return out;
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t k = std::size_t(q * double(v.size()) + 0.999999);
  return v[std::min(v.size() - 1, k == 0 ? 0 : k - 1)];
}

class Probe {
 public:
  Probe(pty::Session session, std::string child) : session_(std::move(session)), child_(std::move(child)) {}

  bool shows(std::string_view text) {
    pty::ScreenGuard g = session_.lock_live();
    for (std::uint16_t r = 0; r < g->rows(); ++r) {
      if (g->row_text(r, 0, g->cols()).find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Polls the emulated screen; false after `limit`.
  bool wait_for(std::string_view text, std::chrono::milliseconds limit, bool present = true,
                std::chrono::microseconds poll = std::chrono::microseconds(200)) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (shows(text) == present) return true;
      pty::reap_adopted();
      std::this_thread::sleep_for(poll);
    }
    return false;
  }

  void send(std::string_view bytes) {
    if (auto r = session_.write(bytes); !r) std::fprintf(stderr, "host_probe: write failed: %s\n", r.error().describe().c_str());
  }

  struct Mark {
    Clock::time_point at;
    Tree tree;
    pty::SessionStats stats;
  };
  Mark mark() { return {Clock::now(), read_tree(self_, child_), session_.stats()}; }

  void report(const std::string& label, const Mark& a, const Mark& b) {
    const double ms = std::chrono::duration<double, std::milli>(b.at - a.at).count();
    std::printf("%s wall_ms=%.1f host_cpu_ms=%.0f main_cpu_ms=%.0f all_cpu_ms=%.0f bytes=%llu frames=%llu "
                "host_rss_kb=%ld\n",
                label.c_str(), ms, double(host_ticks(b.tree) - host_ticks(a.tree)) * kMsPerTick,
                double(b.tree.main_ticks - a.tree.main_ticks) * kMsPerTick,
                double(b.tree.all_ticks - a.tree.all_ticks) * kMsPerTick,
                (unsigned long long)(b.stats.bytes_read - a.stats.bytes_read),
                (unsigned long long)(b.stats.publications - a.stats.publications), host_rss_kb(b.tree));
    std::fflush(stdout);
  }

  bool step(const std::string& s) {
    const auto colon = s.find(':');
    const std::string kind = s.substr(0, colon);
    const std::string arg = colon == std::string::npos ? "" : s.substr(colon + 1);
    if (kind == "wait") {
      if (!wait_for(unescape(arg), std::chrono::seconds(60))) return fail("never showed: " + arg);
    } else if (kind == "send") {
      send(unescape(arg));
    } else if (kind == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(arg)));
    } else if (kind == "screen") {
      pty::ScreenGuard g = session_.lock_live();
      for (std::uint16_t r = 0; r < g->rows(); ++r) std::fprintf(stderr, "%s\n", g->row_text(r, 0, g->cols()).c_str());
    } else if (kind == "sh") {
      shell(arg);
    } else if (kind == "appear") {
      const auto c1 = arg.find(':'), c2 = arg.find(':', c1 + 1);
      if (c1 == std::string::npos || c2 == std::string::npos) return fail("appear:LABEL:TEXT:COMMAND");
      const std::string text = unescape(arg.substr(c1 + 1, c2 - c1 - 1));
      const auto t0 = Clock::now();
      shell(arg.substr(c2 + 1));
      if (wait_for(text, std::chrono::seconds(30), true, std::chrono::microseconds(1000))) {
        std::printf("%s appear_ms=%.0f\n", arg.substr(0, c1).c_str(),
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      } else {
        std::printf("%s appear_ms=inf\n", arg.substr(0, c1).c_str());
      }
      std::fflush(stdout);
    } else if (kind == "mem") {
      std::printf("%s host_rss_kb=%ld\n", arg.c_str(), host_rss_kb(read_tree(self_, child_)));
      std::fflush(stdout);
    } else if (kind == "idle") {
      const auto c = arg.find(':');
      const Mark a = mark();
      std::this_thread::sleep_for(std::chrono::milliseconds(long(std::stod(arg.substr(c + 1)) * 1000)));
      report(arg.substr(0, c), a, mark());
    } else if (kind == "run") {
      const auto c1 = arg.find(':'), c2 = arg.find(':', c1 + 1);
      if (c1 == std::string::npos || c2 == std::string::npos) return fail("run:LABEL:MARK:COMMAND");
      const std::string mark_text = unescape(arg.substr(c1 + 1, c2 - c1 - 1));
      const Mark a = mark();
      send(unescape(arg.substr(c2 + 1)) + "\r");
      if (!wait_for(mark_text, std::chrono::seconds(600), true, std::chrono::microseconds(1000))) {
        return fail("never showed: " + mark_text);
      }
      report(arg.substr(0, c1), a, mark());
    } else if (kind == "echo") {
      const auto c = arg.find(':');
      const int n = std::stoi(arg.substr(0, c));
      const std::string prompt = unescape(arg.substr(c + 1));
      std::vector<double> us;
      for (int i = 0; i < n; ++i) {
        const std::string key(1, char('a' + i % 26));
        const auto t0 = Clock::now();
        send(key);
        if (!wait_for(prompt + key, std::chrono::seconds(10), true, std::chrono::microseconds(50))) {
          return fail("no echo of " + key);
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        send("\x15");  // Ctrl+U: the line empty again
        if (!wait_for(prompt + key, std::chrono::seconds(10), false)) return fail("the line was not cleared");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
      std::printf("echo n=%d median_us=%.0f p99_us=%.0f\n", n, percentile(us, 0.5), percentile(us, 0.99));
      std::fflush(stdout);
    } else {
      return fail("unknown step: " + s);
    }
    return true;
  }

 private:
  void shell(const std::string& command) {
    if (int rc = std::system(command.c_str()); rc != 0) std::fprintf(stderr, "host_probe: %s: status %d\n", command.c_str(), rc);
  }
  bool fail(const std::string& why) {
    std::fprintf(stderr, "host_probe: %s\n", why.c_str());
    return false;
  }
  pty::Session session_;
  std::string child_;
  int self_ = self_pid();
};

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t rows = 50, cols = 200;
  std::string child = "bash";
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> steps;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") break;
    if (a == "--rows" && i + 1 < argc) rows = std::uint16_t(std::stoi(argv[++i]));
    else if (a == "--cols" && i + 1 < argc) cols = std::uint16_t(std::stoi(argv[++i]));
    else if (a == "--child" && i + 1 < argc) child = argv[++i];
    else if (a == "--env" && i + 1 < argc) {
      const std::string kv = argv[++i];
      const auto eq = kv.find('=');
      env.emplace_back(kv.substr(0, eq), eq == std::string::npos ? "" : kv.substr(eq + 1));
    } else steps.push_back(a);
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr, "usage: %s [--rows N] [--cols N] [--child NAME] [--env K=V]... STEP... -- PROGRAM ARG...\n",
                 argv[0]);
    return 2;
  }
  // Daemons the host starts (tmux's server) stay below this program, so
  // their CPU and memory are found and they end with it.
  pty::become_subreaper();
  auto options = pty::SpawnOptions::make(argv[i + 1]).with_size(rows, cols);
  for (int k = i + 2; k < argc; ++k) options.args.push_back(argv[k]);
  for (auto& [k, v] : env) std::move(options).with_env(k, v);
  options.scrollback = 0;
  auto session = pty::Session::spawn(std::move(options));
  if (!session) {
    std::fprintf(stderr, "host_probe: %s\n", session.error().describe().c_str());
    return 1;
  }
  Probe probe(std::move(*session), child);
  int status = 0;
  for (const auto& s : steps) {
    if (!probe.step(s)) {
      status = 1;
      break;
    }
  }
  pty::end_all_descendants();
  return status;
}
