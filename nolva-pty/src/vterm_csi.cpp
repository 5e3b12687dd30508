// The rewriting of CSI sequences libvterm misreads (see vterm_csi.hpp).
#include "vterm_csi.hpp"

#include <algorithm>
#include <span>
#include <string_view>

#include <fmt/format.h>

namespace nolva::pty {

namespace {

bool is_sgr(const CsiDispatch& d) { return d.final_byte == 'm' && d.intermediates.empty(); }

bool is_mode_list(const CsiDispatch& d) {
  return (d.final_byte == 'h' || d.final_byte == 'l') && (d.intermediates.empty() || d.intermediates == "?");
}

// A colour in the colon form (38:5:n, 38:2:r:g:b, 38:2:Pi:r:g:b), as the
// arguments after its 38 or 48 in the semicolon form; empty when malformed.
std::string semicolon_colour(std::span<const std::uint16_t> p) {
  if (p[1] == 5 && p.size() >= 3) return fmt::format("5;{}", p[2]);
  if (p[1] == 2 && p.size() >= 5) {
    const std::size_t r = p.size() >= 6 ? 3 : 2;
    return fmt::format("2;{};{};{}", p[r], p[r + 1], p[r + 2]);
  }
  return {};
}

// Sequences of at most kVtermArgs arguments, each the same head and final
// byte, built one group of arguments at a time.
class Chunks {
 public:
  // `limit`: the most arguments a sequence is given.
  Chunks(const CsiDispatch& d, std::string& out, bool split, std::size_t limit = kVtermArgs)
      : d_(d), out_(out), split_(split), limit_(limit) {
    // A private marker stands before the parameters, intermediates after.
    while (marker_ < d.intermediates.size() && d.intermediates[marker_] >= 0x3C) ++marker_;
  }
  ~Chunks() { close(); }

  // A group of arguments, kept together (a colour and its values); false
  // once one no longer fits and the sequence may not be split.
  bool add(std::string_view group) {
    const std::size_t args = 1 + std::size_t(std::count_if(group.begin(), group.end(),
                                                             [](char c) { return c == ';' || c == ':'; }));
    if (args > limit_) return split_;
    if (open_ && args_ + args > limit_) {
      if (!split_) return false;
      close();
    }
    if (!open_) {
      out_ += "\x1b[";
      out_ += d_.intermediates.substr(0, marker_);
      open_ = true;
      args_ = 0;
    } else {
      out_ += ';';
    }
    out_ += group;
    args_ += args;
    return true;
  }

 private:
  void close() {
    if (!open_) return;
    out_ += d_.intermediates.substr(marker_);
    out_ += d_.final_byte;
    open_ = false;
  }

  const CsiDispatch& d_;
  std::string& out_;
  bool split_;
  std::size_t limit_;
  std::size_t marker_ = 0;
  bool open_ = false;
  std::size_t args_ = 0;
};

std::string joined(std::span<const std::uint16_t> values, char separator) {
  std::string s;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) s += separator;
    s += fmt::to_string(values[k]);
  }
  return s;
}

void append_sgr(const CsiDispatch& d, std::string& out) {
  const CsiParams& params = d.params;
  Chunks chunks(d, out, true);
  for (std::size_t i = 0; i < params.size();) {
    const auto p = params[i];
    const std::size_t span = sgr_code_span(params, i);
    if (p[0] == 58 || p[0] == 59) {
      // Not drawn: taken and dropped with its colour.
    } else if ((p[0] == 38 || p[0] == 48) && p.size() > 1) {
      if (std::string colour = semicolon_colour(p); !colour.empty()) {
        chunks.add(fmt::format("{};{}", p[0], colour));
      }
    } else if (span > 1) {
      std::string group;
      for (std::size_t k = i; k < i + span; ++k) group += (k > i ? ";" : "") + fmt::to_string(params[k][0]);
      chunks.add(group);
    } else {
      chunks.add(joined(p, ':'));
    }
    i += span;
  }
}

}  // namespace

void append_for_vterm(const CsiDispatch& d, std::string& out) {
  if (is_sgr(d)) {
    append_sgr(d, out);
    return;
  }
  // libvterm takes only the first of several DEC private modes.
  Chunks chunks(d, out, is_mode_list(d), d.intermediates == "?" ? 1 : kVtermArgs);
  for (std::size_t i = 0; i < d.params.size(); ++i) {
    if (!chunks.add(joined(d.params[i], ':'))) break;
  }
}

}  // namespace nolva::pty
