// Windows side of the noted temporaries: leaving one under a free name from
// any thread. Removal by name is the files' (windows/files.cpp).
#include "platform/temporaries.hpp"

#include <windows.h>

namespace nolva::platform {

void rename_if_free_now(const std::filesystem::path::value_type* from,
                        const std::filesystem::path::value_type* to) noexcept {
  // Without MOVEFILE_REPLACE_EXISTING a taken name fails the move.
  (void)::MoveFileExW(from, to, 0);
}

}  // namespace nolva::platform
