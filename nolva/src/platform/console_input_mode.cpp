// The Windows console input-mode rules.
#include "platform/console_input_mode.hpp"

namespace nolva::platform {

namespace {
constexpr std::uint32_t kCookedBits = kProcessedInput | kLineInput | kEchoInput;
}  // namespace

// Turning the cooked bits off leaves every other bit of the mode as it was.
std::uint32_t raw_input_mode(std::uint32_t mode) { return mode & ~kCookedBits; }

std::uint32_t cooked_input_mode(std::uint32_t mode) { return mode | kCookedBits; }

std::uint32_t SavedInputMode::mouse_on(std::uint32_t current) {
  // Only the first call saves, so a later switch-on while mouse reporting is already on cannot
  // replace the mode to restore with the mouse mode.
  if (!saved_) saved_ = current;
  return kMouseReportingInput;
}

}  // namespace nolva::platform
