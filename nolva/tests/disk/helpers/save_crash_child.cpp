// The disk tests' crash during a save where there is no fork (Windows): this
// program saves a file as an edit does and ends itself at once, as a crash
// would, once the given file call has been made. Writes take at most 64 KiB.
//   save_crash_child <file call 0-5> <file with the new text> <target>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>

#include "disk/atomic_save.hpp"
#include "platform/dir.hpp"
#include "platform/files.hpp"

namespace {

class KillAtCall final : public nolva::platform::FileCallObserver {
 public:
  explicit KillAtCall(nolva::platform::FileCall call) : call_(call) {}
  void made(nolva::platform::FileCall call, const std::filesystem::path&, std::size_t) override {
    if (call == call_) nolva::platform::kill_self();
  }
  std::size_t write_limit(std::size_t wanted) override { return wanted < 65536 ? wanted : 65536; }

 private:
  nolva::platform::FileCall call_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace nolva;
  if (argc != 4) {
    std::fputs("usage: save_crash_child <file call 0-5> <file with the new text> <target>\n", stderr);
    return 64;
  }
  KillAtCall killer(platform::FileCall(std::atoi(argv[1])));
  const std::filesystem::path target = argv[3];
  auto text = platform::read_file_start(argv[2], std::size_t(1) << 30);
  if (!text) return 65;
  platform::set_file_call_observer(&killer);
  auto temp = disk::write_held_temp_file(target, *text);
  if (!temp) return 66;
  if (platform::file_attributes(target, false)) {
    auto outcome = disk::replace_file(*temp, target);
    if (!std::holds_alternative<disk::FileReplaceOutcome::Replaced>(outcome.result)) return 67;
  } else if (!disk::move_file(*temp, target)) {
    return 67;
  }
  temp->disarm();
  return 0;
}
