// A terminal pair the test opens itself, POSIX only, so that a test of what
// happens to a terminal depends on no real one: what is written at `master`
// waits to be read at `slave`, the path a file can link to.
#pragma once

#ifndef _WIN32

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace nolva::scratch {

struct PtyPair {
  int master = -1;
  int slave_fd = -1;  // held open, so that what is typed waits in the terminal
  std::string slave;

  PtyPair() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::ptsname(master);
    slave_fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~PtyPair() {
    if (slave_fd >= 0) ::close(slave_fd);
    if (master >= 0) ::close(master);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return slave_fd >= 0; }
  // Types `text` at the terminal.
  bool type(const std::string& text) const { return ::write(master, text.data(), text.size()) == ssize_t(text.size()); }
  // What waits at the slave, read without waiting.
  std::string waiting() const {
    const int flags = ::fcntl(slave_fd, F_GETFL);
    ::fcntl(slave_fd, F_SETFL, flags | O_NONBLOCK);
    char buf[256];
    const ssize_t n = ::read(slave_fd, buf, sizeof buf);
    ::fcntl(slave_fd, F_SETFL, flags);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
  }
};

}  // namespace nolva::scratch

#endif
