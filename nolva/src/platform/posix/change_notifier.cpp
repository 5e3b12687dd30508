// POSIX side of change notifications: inotify, with an eventfd to wake a wait.
#include "platform/change_notifier.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <unordered_set>

namespace nolva::platform {

// Both numbers mean no room for another watch: ENOSPC is also what add_watch itself gives when its
// own limit is reached.
bool watch_table_full(int error_number) { return error_number == ENOSPC || error_number == ENOMEM; }

// fd is the inotify descriptor and wake_fd the eventfd, -1 when not opened; a limit of 0 means no
// cap; watches holds the watch descriptors still live.
struct ChangeNotifier::State {
  int fd = -1;
  int wake_fd = -1;
  std::size_t limit = 0;
  std::unordered_set<int> watches;
};

// A failure is kept in open_error_ rather than thrown. Without the eventfd, inotify still works
// and wait polls it alone.
ChangeNotifier::ChangeNotifier(std::size_t watch_limit) : state_(std::make_unique<State>()) {
  state_->limit = watch_limit;
  state_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state_->fd < 0) {
    open_error_ = errno;
    return;
  }
  state_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (state_->wake_fd < 0) open_error_ = errno;
}

ChangeNotifier::~ChangeNotifier() {
  if (state_->fd >= 0) ::close(state_->fd);
  if (state_->wake_fd >= 0) ::close(state_->wake_fd);
}

// inotify watches one folder's entries whatever `folder_only` says.
std::expected<int, int> ChangeNotifier::add_watch(const std::filesystem::path& dir, bool /*folder_only*/) {
  // EBADF stands in when inotify failed but left no error number.
  if (state_->fd < 0) return std::unexpected(open_error_ ? open_error_ : EBADF);
  // With a limit of 2 and two live watches, a third is refused with ENOSPC before the kernel is
  // asked.
  if (state_->limit != 0 && state_->watches.size() >= state_->limit) return std::unexpected(ENOSPC);
  // IN_ONLYDIR refuses a non-folder, IN_DONT_FOLLOW watches a final link itself, and
  // IN_EXCL_UNLINK drops events from entries already unlinked.
  const std::uint32_t mask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
  int wd = ::inotify_add_watch(state_->fd, dir.c_str(), mask);
  if (wd < 0) return std::unexpected(errno);
  // The kernel gives the same descriptor again for a folder already watched, so the set keeps one
  // entry for it.
  state_->watches.insert(wd);
  return wd;
}

void ChangeNotifier::remove_watch(int watch) {
  // A watch that wait already saw end (IN_IGNORED) is no longer in the set, so it is not removed
  // twice.
  if (state_->watches.erase(watch)) ::inotify_rm_watch(state_->fd, watch);
}

std::size_t ChangeNotifier::watch_count() const { return state_->watches.size(); }

std::vector<ChangeEvent> ChangeNotifier::wait(std::chrono::milliseconds timeout) {
  std::vector<ChangeEvent> out;
  if (state_->fd < 0) return out;
  struct pollfd fds[2] = {{state_->fd, POLLIN, 0}, {state_->wake_fd, POLLIN, 0}};
  const int n_fds = state_->wake_fd >= 0 ? 2 : 1;
  // A negative timeout becomes 0, so poll returns at once instead of waiting with no end.
  int ms = int(std::max<std::chrono::milliseconds::rep>(0, timeout.count()));
  if (::poll(fds, nfds_t(n_fds), ms) <= 0) return out;
  // Draining the eventfd resets its counter, so one wake does not keep every later wait from
  // blocking.
  if (n_fds == 2 && (fds[1].revents & POLLIN)) {
    std::uint64_t v;
    while (::read(state_->wake_fd, &v, sizeof v) > 0) {
    }
  }
  alignas(struct inotify_event) char buf[64 * 1024];
  for (;;) {
    // The descriptor is non-blocking: reading stops once nothing is left.
    ssize_t len = ::read(state_->fd, buf, sizeof buf);
    if (len <= 0) break;
    for (char* p = buf; p < buf + len;) {
      auto* ev = reinterpret_cast<struct inotify_event*>(p);
      // Each record is the header plus len bytes of NUL-padded name.
      p += sizeof(struct inotify_event) + ev->len;
      ChangeEvent e;
      e.watch = ev->wd;
      e.cookie = ev->cookie;
      if (ev->len > 0) e.name = std::string(ev->name, ::strnlen(ev->name, ev->len));
      const std::uint32_t m = ev->mask;
      if (m & IN_Q_OVERFLOW) e.flags |= change::kOverflow, e.watch = -1;
      if (m & IN_CREATE) e.flags |= change::kCreated;
      if (m & IN_MODIFY) e.flags |= change::kModified;
      if (m & IN_ATTRIB) e.flags |= change::kAttributes;
      if (m & IN_CLOSE_WRITE) e.flags |= change::kClosedWrite;
      if (m & IN_DELETE) e.flags |= change::kDeleted;
      if (m & IN_MOVED_FROM) e.flags |= change::kMovedFrom;
      if (m & IN_MOVED_TO) e.flags |= change::kMovedTo;
      if (m & IN_DELETE_SELF) e.flags |= change::kSelfDeleted;
      if (m & IN_MOVE_SELF) e.flags |= change::kSelfMoved;
      if (m & IN_ISDIR) e.flags |= change::kIsDirectory;
      // The kernel has dropped this watch, so the set and watch_count stop counting it.
      if (m & IN_IGNORED) {
        e.flags |= change::kWatchGone;
        state_->watches.erase(ev->wd);
      }
      out.push_back(std::move(e));
    }
  }
  return out;
}

void ChangeNotifier::wake() {
  if (state_->wake_fd < 0) return;
  std::uint64_t one = 1;
  // Adding 1 to the counter makes wake_fd readable, so a poll in wait returns.
  [[maybe_unused]] auto n = ::write(state_->wake_fd, &one, sizeof one);
}

}  // namespace nolva::platform
