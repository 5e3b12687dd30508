// Styled text: spans (a text and its style) and lines (spans with a line
// style and an optional alignment). Renderers return lines; panes draw them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tui/style.hpp"

namespace tui {

enum class Alignment : unsigned char { Left, Center, Right };

struct Span {
  std::string content;  // UTF-8
  Style style;

  Span() = default;
  Span(std::string text, Style s = {}) : content(std::move(text)), style(s) {}
  Span(const char* text, Style s = {}) : content(text), style(s) {}
  friend bool operator==(const Span&, const Span&) = default;
};

struct Line {
  std::vector<Span> spans;
  Style style;
  std::optional<Alignment> alignment;

  Line() = default;
  Line(std::vector<Span> s, Style st = {}) : spans(std::move(s)), style(st) {}
  Line(Span s) { spans.push_back(std::move(s)); }
  Line(std::string text, Style s = {}) { spans.emplace_back(std::move(text), s); }
  Line(const char* text, Style s = {}) { spans.emplace_back(text, s); }

  // The text of all spans, without styles.
  std::string text() const {
    std::string out;
    for (const auto& s : spans) out += s.content;
    return out;
  }
  friend bool operator==(const Line&, const Line&) = default;
};

}  // namespace tui
