// Name lengths as each system counts them.
#include "disk/name_rules.hpp"

#include "disk/utf8.hpp"

namespace nolva::disk {

namespace {

bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::size_t name_length(std::string_view name, NameRules rules) {
  return rules == NameRules::Windows ? utf16_length(name) : name.size();
}

std::string_view name_prefix(std::string_view name, std::size_t room, NameRules rules) {
  std::size_t used = 0;
  for (std::size_t start = 0; start < name.size();) {
    // One character: its first byte and the continuation bytes after it, at
    // most four bytes, so bytes that are not UTF-8 count one by one.
    std::size_t end = start + 1;
    while (end < name.size() && end - start < 4 && continues_character(name[end])) ++end;
    used += name_length(name.substr(start, end - start), rules);
    if (used > room) return name.substr(0, start);
    start = end;
  }
  return name;
}

}  // namespace nolva::disk
