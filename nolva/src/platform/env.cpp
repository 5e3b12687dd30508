// The environment reads both systems share.
#include "platform/env.hpp"

#include <utf8proc.h>

namespace nolva::platform {

// Walks the string one code point at a time with utf8proc_iterate, so an empty string counts as
// valid.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              utf8proc_ssize_t(s.size() - i), &cp);
    // A negative result marks a malformed or truncated sequence; otherwise `n` is the sequence's
    // byte length.
    if (n <= 0) return false;
    i += std::size_t(n);
  }
  return true;
}

}  // namespace nolva::platform
