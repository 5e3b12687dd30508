// The disk tests' crash during a save where there is no fork (Windows): this
// program saves a file as an edit does and ends itself at once, as a crash
// would, on reaching the given step.
//   save_crash_child <step 0-3> <file with the new text> <target>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>

#include "disk/atomic_save.hpp"
#include "platform/dir.hpp"
#include "platform/files.hpp"

namespace {

nolva::platform::SaveStep g_step;

void end_at_step(nolva::platform::SaveStep step) {
  if (step == g_step) nolva::platform::kill_self();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace nolva;
  if (argc != 4) {
    std::fputs("usage: save_crash_child <step 0-3> <file with the new text> <target>\n", stderr);
    return 64;
  }
  g_step = platform::SaveStep(std::atoi(argv[1]));
  const std::filesystem::path target = argv[3];
  auto text = platform::read_file_start(argv[2], std::size_t(1) << 30);
  if (!text) return 65;
  platform::set_save_step_hook(end_at_step);
  auto temp = disk::write_temp_file(target, *text);
  if (!temp) return 66;
  if (platform::file_attributes(target, false)) {
    auto outcome = disk::replace_file(temp->path(), target);
    if (!std::holds_alternative<disk::FileReplaceOutcome::Replaced>(outcome.result)) return 67;
  } else if (!platform::move_file(temp->path(), target)) {
    return 67;
  }
  temp->disarm();
  return 0;
}
