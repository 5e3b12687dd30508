// Opening for editing on arbitrary bytes: whatever is taken as text gives
// back exactly the bytes it came from when saved unchanged, and the reading
// for the page never fails on content.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "disk/open.hpp"
#include "disk/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto text = nolva::disk::edit_text_of(bytes);
  if (text) {
    if (nolva::disk::text_to_bytes(text->line_ending, text->bom, text->text) != bytes) __builtin_trap();
    if (text->text.find('\r') != std::string::npos && text->line_ending == nolva::disk::LineEnding::Crlf)
      __builtin_trap();
  }
  if (!nolva::disk::is_utf8(nolva::disk::decode_utf8_lossy(bytes))) __builtin_trap();
  return 0;
}
