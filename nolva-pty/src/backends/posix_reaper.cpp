// POSIX stand-in for a job object's kill-on-close: this process becomes the
// subreaper of its orphans (prctl on Linux), and a child's descendants are
// found in /proc by parentage and by session, signalled by process group and
// by pid, and reaped where they are ours.
#include "nolva_pty/descendants.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace nolva::pty {

namespace {

using namespace std::chrono_literals;

struct ProcessEntry {
  int pid = 0;
  int ppid = 0;
  int pgid = 0;
  int sid = 0;
  char state = '?';
  unsigned long long start = 0;  // in clock ticks since boot: tells a reused number
};

// One process's /proc/<pid>/stat, read into a buffer on the stack: the whole
// table is read at every step of ending a child, so a stream and its buffer
// for each of hundreds of files would make that the slow part.
std::optional<ProcessEntry> read_entry(int pid) {
  char path[32] = "/proc/";
  auto [end, ec] = std::to_chars(path + 6, path + sizeof path - 6, pid);
  if (ec != std::errc()) return std::nullopt;
  std::memcpy(end, "/stat", 6);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[4096];
  ssize_t n;
  do {
    n = ::read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  const std::string_view line(buffer, std::size_t(n));
  // The name between the parentheses may hold anything, spaces and ')'
  // included: the fields start after the last ')'.
  const std::size_t close = line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // The fields from the state on: state ppid pgrp session, then tty_nr ..
  // itrealvalue (15), then the start time.
  std::string_view fields[20];
  std::size_t count = 0;
  for (std::size_t at = close + 1; count < std::size(fields);) {
    at = line.find_first_not_of(" \n", at);
    if (at == std::string_view::npos) break;
    const std::size_t stop = std::min(line.find_first_of(" \n", at), line.size());
    fields[count++] = line.substr(at, stop - at);
    at = stop;
  }
  if (count < std::size(fields)) return std::nullopt;
  auto number = [](std::string_view text, auto& out) {
    const auto [p, err] = std::from_chars(text.data(), text.data() + text.size(), out);
    return err == std::errc() && p == text.data() + text.size();
  };
  ProcessEntry e;
  e.pid = pid;
  e.state = fields[0].front();
  if (!number(fields[1], e.ppid) || !number(fields[2], e.pgid) || !number(fields[3], e.sid) ||
      !number(fields[19], e.start))
    return std::nullopt;
  return e;
}

std::vector<ProcessEntry> process_table() {
  std::vector<ProcessEntry> table;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    int pid = 0;
    const auto [p, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err != std::errc() || p != name.data() + name.size() || pid <= 0) continue;
    if (auto e = read_entry(pid)) table.push_back(*e);
  }
  return table;
}

// Where to look for descendants: processes, sessions whose every member
// counts, and the processes already found before.
struct Seeds {
  bool children_of_self = false;
  std::vector<int> roots;
  std::vector<int> sessions;
  // The sessions' leaders have been reaped: a process that bears a leader's
  // number now is another, and its session no one of ours. (While members
  // remain, the system gives the number to no one.)
  bool leaders_reaped = false;
  std::vector<ProcessEntry> known;
};

// The seeds' processes and all their descendants by parentage, this process
// left out. A known process counts only while its number still names it.
std::vector<ProcessEntry> descendants(const std::vector<ProcessEntry>& table, const Seeds& seeds) {
  const int self = ::getpid();
  std::vector<int> sessions = seeds.sessions;
  if (seeds.leaders_reaped) {
    std::erase_if(sessions, [&](int sid) {
      return std::ranges::any_of(table, [&](const ProcessEntry& e) { return e.pid == sid; });
    });
  }
  std::set<int> found;
  for (const ProcessEntry& e : table) {
    if (e.pid == self) continue;
    const bool root = std::ranges::find(seeds.roots, e.pid) != seeds.roots.end() ||
                      (seeds.children_of_self && e.ppid == self);
    const bool member = std::ranges::find(sessions, e.sid) != sessions.end();
    const bool known = std::ranges::any_of(seeds.known, [&](const ProcessEntry& k) {
      return k.pid == e.pid && k.start == e.start;
    });
    if (root || member || known) found.insert(e.pid);
  }
  for (bool grew = true; grew;) {
    grew = false;
    for (const ProcessEntry& e : table) {
      if (e.pid == self || found.contains(e.pid) || !found.contains(e.ppid)) continue;
      found.insert(e.pid);
      grew = true;
    }
  }
  std::vector<ProcessEntry> out;
  for (const ProcessEntry& e : table)
    if (found.contains(e.pid)) out.push_back(e);
  return out;
}

// Each process group found (never this process's own), then each process.
void signal_all(const std::vector<ProcessEntry>& found, int sig) {
  const int own_group = ::getpgrp();
  std::set<int> groups;
  for (const ProcessEntry& e : found)
    if (e.pgid > 0 && e.pgid != own_group) groups.insert(e.pgid);
  for (int g : groups) ::kill(-g, sig);
  for (const ProcessEntry& e : found) ::kill(e.pid, sig);
}

// Reaps the found processes that are this process's children and have
// ended, `keep` aside; gives those still running (zombies of other parents
// count as ended: their parents reap them).
std::vector<ProcessEntry> reap_ended(const std::vector<ProcessEntry>& found, int keep) {
  const int self = ::getpid();
  std::vector<ProcessEntry> running;
  for (const ProcessEntry& e : found) {
    if (e.ppid == self && e.pid != keep) {
      int status = 0;
      if (::waitpid(e.pid, &status, WNOHANG) == e.pid) continue;
    }
    if (e.state == 'Z' || e.state == 'X' || e.state == 'x') continue;
    running.push_back(e);
  }
  return running;
}

// Signals what the seeds reach, and waits for it to end: SIGHUP and a grace
// first when asked, then SIGKILL, found afresh each time so that processes
// started or orphaned meanwhile are ended too. `keep` is never reaped here:
// its owner waits for it.
void end_seeds(Seeds seeds, EndSignal how, int keep) {
  std::vector<ProcessEntry> found = descendants(process_table(), seeds);
  if (found.empty()) return;
  auto settle = [&](std::chrono::steady_clock::duration grace) {
    const auto until = std::chrono::steady_clock::now() + grace;
    for (;;) {
      seeds.known = found;
      found = reap_ended(descendants(process_table(), seeds), keep);
      if (found.empty() || std::chrono::steady_clock::now() >= until) return;
      std::this_thread::sleep_for(2ms);
    }
  };
  if (how == EndSignal::HangUpFirst) {
    signal_all(found, SIGHUP);
    settle(100ms);
    if (found.empty()) return;
  }
  signal_all(found, SIGKILL);
  // A process killed in the middle of a system call may take a moment.
  settle(2s);
}

}  // namespace

namespace {

struct OwnChildren {
  std::mutex mutex;
  std::set<int> pids;  // guarded by `mutex`
};

// Never destroyed: worker threads may still wait for their children while
// the process exits.
OwnChildren& own_children() {
  static OwnChildren* own = new OwnChildren;
  return *own;
}

}  // namespace

OwnChildStart::OwnChildStart() : lock_(own_children().mutex) {}

void OwnChildStart::note(std::uint32_t pid) { own_children().pids.insert(int(pid)); }

ChildStartsHeld::ChildStartsHeld() : lock_(own_children().mutex) {}

void forget_own_child(std::uint32_t pid) {
  std::lock_guard lock(own_children().mutex);
  own_children().pids.erase(int(pid));
}

void reap_adopted() {
  std::lock_guard lock(own_children().mutex);
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
    // An own child that has ended waits for its owner, and hides the rest
    // until then.
    if (own_children().pids.contains(info.si_pid)) return;
    int status = 0;
    if (::waitpid(info.si_pid, &status, WNOHANG) != info.si_pid) return;
  }
}

bool become_subreaper() noexcept {
#if defined(__linux__)
  return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
#else
  return false;
#endif
}

void end_descendants(std::uint32_t pid, bool own_session, bool reaped, EndSignal how) {
  Seeds seeds;
  if (!reaped) seeds.roots.push_back(int(pid));
  if (own_session) seeds.sessions.push_back(int(pid));
  seeds.leaders_reaped = reaped;
  end_seeds(std::move(seeds), how, int(pid));
}

void end_all_descendants() { end_seeds(Seeds{.children_of_self = true}, EndSignal::HangUpFirst, 0); }

#if defined(__linux__)
namespace {

// Storage of the signal-safe sweep: nothing may be allocated there.
constexpr int kSweepLimit = 4096;
struct Found {
  int pid;
  int pgid;
};
Found g_found[kSweepLimit];
int g_found_count = 0;
alignas(8) char g_dir_buffer[16384];
char g_stat_buffer[1024];

bool found_pid(int pid) {
  for (int i = 0; i < g_found_count; ++i)
    if (g_found[i].pid == pid) return true;
  return false;
}

// A decimal number at `p`, moving `p` past it; -1 when there is none.
int read_number(const char*& p) {
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return -1;
  int n = 0;
  while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
  return n;
}

// The parent and the process group of `pid` from /proc/<pid>/stat.
bool read_parent_and_group(int pid, int& ppid, int& pgid) {
  char path[32] = "/proc/";
  char digits[12];
  int len = 0;
  for (int n = pid; n > 0 && len < 11; n /= 10) digits[len++] = char('0' + n % 10);
  int at = 6;
  while (len > 0) path[at++] = digits[--len];
  for (const char* tail = "/stat"; *tail;) path[at++] = *tail++;
  path[at] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, g_stat_buffer, sizeof g_stat_buffer - 1);
  ::close(fd);
  if (n <= 0) return false;
  g_stat_buffer[n] = '\0';
  // The name between the parentheses may hold anything: fields follow the last ')'.
  const char* p = nullptr;
  for (const char* q = g_stat_buffer; *q; ++q)
    if (*q == ')') p = q;
  if (p == nullptr) return false;
  ++p;
  while (*p == ' ') ++p;
  if (*p == '\0') return false;
  ++p;  // the state letter
  ppid = read_number(p);
  pgid = read_number(p);
  return ppid >= 0 && pgid >= 0;
}

// One pass over /proc: adds every process whose parent is this process or
// one found already. True when anything was added.
bool sweep_once(int self) {
  const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool grew = false;
  for (;;) {
    const ssize_t n = ::getdents64(dir, g_dir_buffer, sizeof g_dir_buffer);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(g_dir_buffer + off);
      off += entry->d_reclen;
      const char* name = entry->d_name;
      const int pid = read_number(name);
      if (pid <= 0 || *name != '\0' || pid == self || found_pid(pid)) continue;
      int ppid = 0;
      int pgid = 0;
      if (!read_parent_and_group(pid, ppid, pgid)) continue;
      if ((ppid == self || found_pid(ppid)) && g_found_count < kSweepLimit) {
        g_found[g_found_count++] = Found{pid, pgid};
        grew = true;
      }
    }
  }
  ::close(dir);
  return grew;
}

}  // namespace

void kill_descendants_now() noexcept {
  const int self = ::getpid();
  const int own_group = ::getpgrp();
  g_found_count = 0;
  // A child found late may list its own children before it in /proc.
  for (int pass = 0; pass < 16 && sweep_once(self); ++pass) {
  }
  for (int i = 0; i < g_found_count; ++i) {
    if (g_found[i].pgid > 0 && g_found[i].pgid != own_group) ::kill(-g_found[i].pgid, SIGKILL);
    ::kill(g_found[i].pid, SIGKILL);
  }
}
#else
void kill_descendants_now() noexcept {}
#endif

}  // namespace nolva::pty
