// A small child program for the Windows tests of pseudo consoles and child
// processes, standing in for the shell scripts the POSIX tests run. Its
// arguments are steps, done in order:
//   print TEXT      TEXT and a line break on standard output
//   error TEXT      TEXT and a line break on standard error
//   args REST...    each further argument as "[arg]" on a line of its own
//   env NAME        the variable's value, or "(unset)"
//   cwd             the working folder
//   echo-input      standard input copied to standard output until its end
//   flood N         N lines of 100 "0"s on standard output, each followed by
//                   one of 100 "1"s on standard error
//   read-line       one line of input, printed as "got:LINE"
//   sleep MS        waits
//   spin MS         keeps the processor busy for MS of wall time
//   heartbeat FILE  writes a growing count to FILE every 20 ms, for ever
//   tree FILE       starts a copy of itself beating into FILE in the
//                   background (a grandchild), then goes on
//   host FILE       hosts a copy of itself running `tree FILE` in a pseudo
//                   console, as nolva hosts an agent, and once FILE beats
//                   ends at once with code 9, as if killed: nothing of its
//                   own cleanup runs
//   exit N          ends with code N
// Windows only; apart from `host`, which uses the session, the system is
// reached through the standard library and the C runtime alone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "nolva_pty/session.hpp"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(true);
  const std::string self = argc > 0 ? argv[0] : "";
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (step == "print") {
      std::printf("%s\n", next().c_str());
    } else if (step == "error") {
      std::fprintf(stderr, "%s\n", next().c_str());
    } else if (step == "args") {
      while (i + 1 < argc) std::printf("[%s]\n", argv[++i]);
    } else if (step == "env") {
      // The wide environment, printed as UTF-8 whatever the code page.
      const std::wstring name = std::filesystem::path(next()).wstring();
      const wchar_t* v = _wgetenv(name.c_str());
      std::printf("%s\n", v ? std::filesystem::path(v).string().c_str() : "(unset)");
    } else if (step == "cwd") {
      std::printf("%s\n", std::filesystem::current_path().string().c_str());
    } else if (step == "echo-input") {
      int c;
      while ((c = std::getchar()) != EOF) {
        std::putchar(c);
        if (c == '\n') std::fflush(stdout);
      }
    } else if (step == "flood") {
      const int lines = std::atoi(next().c_str());
      const std::string zeros(100, '0'), ones(100, '1');
      for (int k = 0; k < lines; ++k) {
        std::printf("%s\n", zeros.c_str());
        std::fprintf(stderr, "%s\n", ones.c_str());
      }
    } else if (step == "read-line") {
      std::string line;
      std::getline(std::cin, line);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::printf("got:%s\n", line.c_str());
    } else if (step == "sleep") {
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(next().c_str())));
    } else if (step == "spin") {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(next().c_str()));
      volatile unsigned long spins = 0;
      while (std::chrono::steady_clock::now() < until) spins = spins + 1;
    } else if (step == "heartbeat") {
      const std::string file = next();
      for (unsigned long beat = 0;; ++beat) {
        {
          std::ofstream out(file, std::ios::trunc);
          out << beat << '\n';
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    } else if (step == "tree") {
      const std::string file = next();
      // cmd.exe's `start /b` leaves the copy running once cmd.exe has ended.
      const std::string command = "start \"\" /b \"" + self + "\" heartbeat \"" + file + "\"";
      std::fflush(stdout);
      if (std::system(command.c_str()) != 0) return 70;
    } else if (step == "host") {
      const std::string file = next();
      auto hosted = nolva::pty::Session::spawn(
          nolva::pty::SpawnOptions::make(self).with_args({"tree", file, "sleep", "60000"}));
      if (!hosted) return 71;
      for (;;) {
        std::ifstream in(file);
        std::string count;
        if (std::getline(in, count) && count.size() > 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      std::_Exit(9);
    } else if (step == "exit") {
      std::fflush(stdout);
      return std::atoi(next().c_str());
    } else {
      std::fprintf(stderr, "unknown step `%s`\n", step.c_str());
      return 64;
    }
    std::fflush(stdout);
  }
  return 0;
}
