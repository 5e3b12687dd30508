#!/usr/bin/env bash
# Operating-system headers belong to the platform files alone (nolva/src/platform
# and nolva-pty's backends), so that the Windows side can replace them.
set -euo pipefail
cd "$(dirname "$0")/.."
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd|termios|pty|util|fcntl|poll|signal|spawn|dirent|pwd|grp|dlfcn|pthread|sched|semaphore|wait|syslog|utmp|glob|fnmatch|ftw|libgen|mqueue|ifaddrs|windows|winbase|winuser|wincon|winsock2|ws2tcpip|shlobj|shellapi|processthreadsapi|consoleapi|fileapi|handleapi|synchapi|io|direct|netdb|libutil)\.h>|^[[:space:]]*#[[:space:]]*include[[:space:]]*<(sys|linux|arpa|netinet)/'
found=$(grep -rnE "$pattern" --include='*.cpp' --include='*.hpp' --include='*.h' --include='*.cc' \
  nolva tui nolva-pty bench fuzz 2>/dev/null \
  | grep -vE '^(nolva/src/platform/|nolva-pty/src/backends/)' || true)
if [ -n "$found" ]; then
  echo "OS headers outside the platform files:" >&2
  echo "$found" >&2
  exit 1
fi
