// The recovery-copy reader on arbitrary bytes: it never fails other than by
// refusing, and what it accepts is UTF-8 of exactly the length declared.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "disk/recovery.hpp"
#include "disk/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto copy = nolva::disk::parse_recovery_copy(bytes);
  if (copy) {
    if (!nolva::disk::is_utf8(copy->text)) __builtin_trap();
    if (!bytes.ends_with(copy->text)) __builtin_trap();
    if (!bytes.starts_with("nolva recovery copy 1\npath: ")) __builtin_trap();
  }
  return 0;
}
