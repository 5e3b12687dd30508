// Quoting and escaping of outside texts inside reports.
#include "debug_quote.hpp"

#include <cstdint>
#include <utility>

#include <fmt/format.h>
#include <utf8proc.h>

namespace nolva {

namespace {

// The length of the well-formed UTF-8 sequence at `i` and its code point,
// or a length of 0 when none starts there.
std::pair<std::size_t, char32_t> scalar_at(std::string_view s, std::size_t i) {
  utf8proc_int32_t cp = 0;
  const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                              utf8proc_ssize_t(s.size() - i), &cp);
  if (n <= 0) return {0, 0};
  return {std::size_t(n), char32_t(cp)};
}

// Appends `text` with its control characters escaped; with `quoting`, a
// double quote and a backslash too.
void append_escaped(std::string& out, std::string_view text, bool quoting) {
  for (std::size_t i = 0; i < text.size();) {
    const auto [n, cp] = scalar_at(text, i);
    if (n == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    const char c = text[i];
    if (cp >= 0x80 && cp < 0xA0) {
      // The C1 controls, CSI among them.
      out += fmt::format("\\u{{{:x}}}", std::uint32_t(cp));
    } else if (n > 1) {
      out += text.substr(i, n);
    } else if (quoting && (c == '"' || c == '\\')) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
    i += n;
  }
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text, true);
  out += '"';
  return out;
}

std::string debug_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, false);
  return out;
}

}  // namespace nolva
