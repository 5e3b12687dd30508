// The Windows console's input-mode rules behind raw mode and mouse reporting,
// as plain arithmetic: the bits raw mode takes away and gives back, and the
// mode mouse reporting puts in place, saved once. The Windows build uses
// these; the POSIX side switches termios and xterm modes instead.
#pragma once

#include <cstdint>
#include <optional>

namespace nolva::platform {

inline constexpr std::uint32_t kProcessedInput = 0x0001;
inline constexpr std::uint32_t kLineInput = 0x0002;
inline constexpr std::uint32_t kEchoInput = 0x0004;
// Window input, mouse input and extended flags; quick edit is left off.
inline constexpr std::uint32_t kMouseReportingInput = 0x0098;

// The input mode with line input, echo input and processed input taken away.
std::uint32_t raw_input_mode(std::uint32_t mode);
// The input mode with the three set again.
std::uint32_t cooked_input_mode(std::uint32_t mode);

// The input mode in force before mouse reporting was first switched on.
class SavedInputMode {
 public:
  // Switching mouse reporting on: keeps `current` the first time only and
  // gives the mode to set.
  std::uint32_t mouse_on(std::uint32_t current);
  // Switching it off: the mode to set back, or none when none was ever
  // saved (the Windows restore step then fails).
  std::optional<std::uint32_t> mouse_off() const { return saved_; }

 private:
  std::optional<std::uint32_t> saved_;
};

}  // namespace nolva::platform
