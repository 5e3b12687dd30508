// A tiny program for the pseudo-console smoke test of the Windows build:
// nolva.exe hosts it and the test reads what it printed and how it ended.
//   smoke_child <marker> <code>         prints the marker, exits with code
//   smoke_child --parent <marker>       starts `--sleeper <marker>`, prints
//                                       the marker and waits to be killed
//   smoke_child --sleeper <marker>      waits to be killed
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/process.hpp"

namespace {

[[noreturn]] void wait_to_be_killed() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

int usage() {
  std::fputs("usage: smoke_child <marker> <code> | --parent <marker> | --sleeper <marker>\n", stderr);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string mode = argv[1];
  if (mode == "--sleeper") wait_to_be_killed();
  if (mode == "--parent") {
    const std::string marker = argv[2];
    using namespace nolva::platform;
    auto child = spawn_process(ProcessSpec{argv[0], {"--sleeper", marker}, {}, {}, StdinMode::Null});
    if (!child) {
      std::fprintf(stderr, "smoke_child: %s\n", child.error().describe().c_str());
      return 65;
    }
    std::printf("%s started %u\n", marker.c_str(), unsigned(child->id()));
    std::fflush(stdout);
    wait_to_be_killed();
  }
  std::printf("%s\n", mode.c_str());
  std::fflush(stdout);
  return std::atoi(argv[2]);
}
