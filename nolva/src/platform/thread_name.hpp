// Naming the calling thread, so that debuggers and process listings tell the
// program's worker threads apart. Naming is best effort and never fails.
#pragma once

#include <string>
#include <string_view>

namespace nolva::platform {

// Names the calling thread; a name longer than the system allows is cut.
void set_current_thread_name(std::string_view name);

// The calling thread's name as the system keeps it; empty when unknown.
std::string current_thread_name();

}  // namespace nolva::platform
