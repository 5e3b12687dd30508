// The console's output code page: UTF-8 while the program runs, so that the
// C library's writes of UTF-8 text show as such, and the one found at start
// put back at exit and on the fatal path.
#pragma once

namespace nolva::platform {

// Puts back the code page found at start, once. Neither allocates nor locks.
void restore_output_code_page() noexcept;

}  // namespace nolva::platform
