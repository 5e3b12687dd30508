// The stand-ins and the table of characters libvterm measures otherwise. A
// stand-in is a base character of the wanted width (none for a character of
// no width, which libvterm then joins to the glyph before, as it does a
// mark), a marker and the character in three digits, all of them marks to
// libvterm, so a glyph carries its own character back whatever libvterm did
// between (a mark joined to it in a later write, a glyph repeated).
#include "vterm_widths.hpp"

#include <atomic>
#include <cstring>
#include <mutex>

#include <vterm.h>

#include "tui/buffer.hpp"

namespace nolva::pty {

namespace {

// Bases libvterm measures 2 and 1 that text has no use for: the last
// characters of planes 3 and 16, unassigned and private.
constexpr char32_t kWideBase = 0x3FFFD;
constexpr char32_t kNarrowBase = 0x10FFFD;
// Markers: a character after a base, and a character of no width.
constexpr char32_t kCarried = 0xE0001;
constexpr char32_t kJoined = 0xE007F;
// Digits: the supplementary variation selectors.
constexpr char32_t kDigit = 0xE0100;
constexpr char32_t kDigits = 240;

constexpr char32_t kScalars = 0x110000;
constexpr std::size_t kPage = 256;
constexpr std::uint8_t kAlike = 0xFF;

// Per character, once its page is ready: kAlike, or the width libvterm must
// be made to give it.
std::array<std::uint8_t, kScalars> mended;
std::array<std::atomic<bool>, kScalars / kPage> page_ready;
std::mutex page_fill;

bool surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// How libvterm prints one page's characters, each after an `x`: the width
// it gives a character of its own, or, for one it joins to the x as a mark,
// what it adds to the x's width (a few marks it counts as wide); -1 where it
// printed nothing.
struct Probe {
  char32_t first = 0;
  std::array<std::int8_t, kPage> width;
  std::array<bool, kPage> joined;
};

int on_probe_glyph(VTermGlyphInfo* info, VTermPos /*pos*/, void* user) {
  auto& probe = *static_cast<Probe*>(user);
  const bool joined = info->chars[0] == 'x';
  const std::uint32_t c = joined ? info->chars[1] : info->chars[0];
  if (c == 0 || c < probe.first || c - probe.first >= kPage) return 1;
  probe.width[c - probe.first] = std::int8_t(joined ? info->width - 1 : info->width);
  probe.joined[c - probe.first] = joined;
  return 1;
}

void fill_page(std::size_t page) {
  Probe probe;
  probe.first = char32_t(page * kPage);
  probe.width.fill(-1);
  probe.joined.fill(false);
  std::string text;
  for (char32_t c = probe.first; c < probe.first + kPage; ++c) {
    if (c < 0xA0 || surrogate(c)) continue;
    text += 'x';
    tui::append_utf8(text, c);
  }
  if (!text.empty()) {
    // Room for every pair on one row: three columns at most each.
    VTerm* vt = vterm_new(1, int(4 * kPage));
    vterm_set_utf8(vt, 1);
    VTermState* state = vterm_obtain_state(vt);
    VTermStateCallbacks callbacks{};
    callbacks.putglyph = &on_probe_glyph;
    vterm_state_set_callbacks(state, &callbacks, &probe);
    vterm_state_reset(state, 1);
    vterm_input_write(vt, text.data(), text.size());
    vterm_free(vt);
  }
  for (std::size_t i = 0; i < kPage; ++i) {
    const char32_t c = probe.first + char32_t(i);
    const int ours = VtermWidths::width(c);
    // Alike: a character of its own as wide, or a mark of no width.
    const bool alike = probe.width[i] < 0 || (probe.width[i] == ours && probe.joined[i] == (ours == 0));
    mended[c] = alike ? kAlike : std::uint8_t(ours);
  }
}

void append_stand_in(std::string& out, char32_t c, int width) {
  if (width > 0) tui::append_utf8(out, width == 2 ? kWideBase : kNarrowBase);
  tui::append_utf8(out, width > 0 ? kCarried : kJoined);
  tui::append_utf8(out, kDigit + c / (kDigits * kDigits));
  tui::append_utf8(out, kDigit + c / kDigits % kDigits);
  tui::append_utf8(out, kDigit + c % kDigits);
}

// Where the first byte from `at` on that is not ASCII stands, or the end;
// eight bytes at a time, as most output is ASCII.
std::size_t skip_ascii(std::string_view bytes, std::size_t at) {
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
  return at;
}

// skip_ascii, with `control` set when the ASCII skipped holds a control
// (ESC among them) or DEL.
std::size_t skip_ascii_noting_controls(std::string_view bytes, std::size_t at, bool& control) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    if ((word & kHigh) != 0) break;
    // A byte below 0x20, or 0x7F (all below 0x80 here).
    const std::uint64_t del = word ^ (0x7F * kOnes);
    if ((((word - 0x20 * kOnes) | (del - kOnes)) & ~word & kHigh) != 0) control = true;
  }
  for (; at < bytes.size(); ++at) {
    const auto b = static_cast<unsigned char>(bytes[at]);
    if (b >= 0x80) break;
    if (b < 0x20 || b == 0x7F) control = true;
  }
  return at;
}

// The character a marker at `at` carries, when it is one this side made for
// a character of `width`; else none (0).
char32_t carried(const std::uint32_t* chars, std::size_t at, int width) {
  char32_t c = 0;
  for (std::size_t k = 1; k <= 3; ++k) {
    const std::uint32_t d = chars[at + k];
    if (d < kDigit || d >= kDigit + kDigits) return 0;
    c = c * kDigits + (d - kDigit);
  }
  return c < kScalars && VtermWidths::mended_width(c) == width ? c : 0;
}

}  // namespace

int VtermWidths::mended_width(char32_t c) {
  if (c < 0xA0 || c >= kScalars) return -1;
  const std::size_t page = c / kPage;
  if (!page_ready[page].load(std::memory_order_acquire)) {
    std::lock_guard lock(page_fill);
    if (!page_ready[page].load(std::memory_order_relaxed)) {
      fill_page(page);
      page_ready[page].store(true, std::memory_order_release);
    }
  }
  return mended[c] == kAlike ? -1 : mended[c];
}

std::string_view VtermWidths::rewrite(std::string_view bytes) {
  if (held_.empty() && skip_ascii(bytes, 0) == bytes.size()) return bytes;
  if (!held_.empty()) {
    joined_ = std::exchange(held_, {});
    joined_ += bytes;
    bytes = joined_;
  }
  return rewrite_into(bytes);
}

std::string_view VtermWidths::rewrite_into(std::string_view in) {
  bool mending = false;  // out_ holds what is written so far
  std::size_t copied = 0;
  std::size_t i = 0;
  while ((i = skip_ascii(in, i)) < in.size()) {
    const auto lead = static_cast<unsigned char>(in[i]);
    // Malformed UTF-8 reaches libvterm as the replacement character, one for
    // each byte no character starts with and one for each character cut
    // short: libvterm keeps the start of a character cut by a control and
    // finishes it with the bytes after a later sequence.
    auto replace = [&](std::size_t n) {
      if (!mending) out_.clear();
      mending = true;
      out_.append(in.substr(copied, i - copied));
      out_ += "\xef\xbf\xbd";
      i += n;
      copied = i;
    };
    const std::size_t len = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    if (len == 1) {
      replace(1);
      continue;
    }
    char32_t c = lead & (0x7F >> len);
    std::size_t k = 1;
    for (; k < len && i + k < in.size(); ++k) {
      const auto b = static_cast<unsigned char>(in[i + k]);
      const bool out_of_range = k == 1 && ((lead == 0xE0 && b < 0xA0) || (lead == 0xED && b > 0x9F) ||
                                           (lead == 0xF0 && b < 0x90) || (lead == 0xF4 && b > 0x8F));
      if ((b & 0xC0) != 0x80 || out_of_range) break;
      c = c << 6 | (b & 0x3F);
    }
    if (k < len && i + k == in.size()) {
      held_.assign(in.substr(i));
      in = in.substr(0, i);
      break;
    }
    if (k < len) {
      replace(k);
      continue;
    }
    // A C1 control written as UTF-8 is dropped: libvterm gives it a width of
    // -1, which moves the cursor back over the glyph before, where terminals
    // ignore it.
    const bool control = c < 0xA0;
    if (const int width = control ? -1 : mended_width(c); width >= 0 || control) {
      if (!mending) out_.clear();
      mending = true;
      out_.append(in.substr(copied, i - copied));
      if (!control) append_stand_in(out_, c, width);
      copied = i + len;
    }
    i += len;
  }
  if (!mending) return in;
  out_.append(in.substr(copied));
  return out_;
}

std::size_t VtermWidths::mark_at(std::string_view text, std::size_t at, char32_t& mark) {
  if (at >= text.size() || static_cast<unsigned char>(text[at]) < 0x80) return 0;
  std::size_t i = at;
  const char32_t c = tui::next_scalar(text, i);
  if (c == kJoined) {
    // The marker and its three digits: the character they carry.
    std::array<std::uint32_t, 5> chars{c, 0, 0, 0, 0};
    std::size_t end = i;
    for (std::size_t k = 1; k <= 3 && end < text.size(); ++k) chars[k] = tui::next_scalar(text, end);
    if (const char32_t real = carried(chars.data(), 0, 0); real != 0) {
      mark = real;
      return end - at;
    }
  }
  if (c < 0xA0 || width(c) != 0) return 0;
  mark = c;
  return i - at;
}

std::size_t VtermWidths::next_run_mark(std::string_view text, std::size_t from, std::size_t end, bool after_ascii,
                                       bool in_sequence) {
  char32_t mark = 0;
  const std::string_view part = text.substr(0, end);
  bool control = in_sequence;
  for (std::size_t i = from; i < end;) {
    const std::size_t other = skip_ascii_noting_controls(part, i, control);
    if (other >= end) break;
    // A run of libvterm's text goes on past a character that is not ASCII,
    // and past ASCII after it unless a control or sequence ends it.
    if (other > i && other > from && (after_ascii || control) && mark_at(text, other, mark) != 0) return other;
    control = false;
    i = other;
    while (i < end && static_cast<unsigned char>(text[i]) >= 0x80) ++i;
  }
  return end;
}

std::size_t VtermWidths::next_ascii_after_other(std::string_view text, std::size_t from, std::size_t end) {
  for (std::size_t i = skip_ascii(text.substr(0, end), from); i < end; ++i) {
    if (static_cast<unsigned char>(text[i]) < 0x80 && i > from) return i;
  }
  return end;
}

std::size_t VtermWidths::wide_at(std::string_view text, std::size_t at) {
  if (at >= text.size() || static_cast<unsigned char>(text[at]) < 0x80) return 0;
  std::size_t i = at;
  const char32_t c = tui::next_scalar(text, i);
  // Past the stand-ins, libvterm measures every character as `width` does.
  if (c != kWideBase && (mended_width(c) >= 0 || width(c) != 2)) return 0;
  // A stand-in's marker and digits, then any marks.
  if (c == kWideBase) {
    for (int k = 0; k < 4 && i < text.size(); ++k) tui::next_scalar(text, i);
  }
  char32_t mark = 0;
  for (std::size_t n; (n = mark_at(text, i, mark)) != 0;) i += n;
  return i - at;
}

std::size_t VtermWidths::next_wide(std::string_view text, std::size_t from, std::size_t end) {
  const std::string_view part = text.substr(0, end);
  for (std::size_t i = skip_ascii(part, from); i < end; i = skip_ascii(part, i)) {
    if (wide_at(part, i) != 0) return i;
    do ++i;
    while (i < end && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80);
  }
  return end;
}

bool VtermWidths::restore(const std::uint32_t* chars, Glyph& out) {
  // Every stand-in is four characters or more; most glyphs are one.
  if (chars[0] == 0 || chars[1] == 0) return false;
  std::size_t n = 0;
  bool marked = false;
  for (; chars[n] != 0; ++n) marked = marked || chars[n] == kCarried || chars[n] == kJoined;
  if (!marked) return false;
  std::size_t o = 0;
  for (std::size_t i = 0; i < n && o < kGlyphChars;) {
    const std::uint32_t c = chars[i];
    const int base_width = c == kWideBase ? 2 : c == kNarrowBase ? 1 : 0;
    if (i == 0 && base_width > 0 && n >= 5 && chars[1] == kCarried) {
      if (const char32_t real = carried(chars, 1, base_width); real != 0) {
        out[o++] = real;
        i += 5;
        continue;
      }
    }
    if (c == kJoined && i + 3 < n) {
      if (const char32_t real = carried(chars, i, 0); real != 0) {
        out[o++] = real;
        i += 4;
        continue;
      }
    }
    out[o++] = c;
    ++i;
  }
  out[o] = 0;
  return true;
}

}  // namespace nolva::pty
