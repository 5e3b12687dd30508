// Inline elements of rendered markdown: emphasis, code, links and images
// with their shortened targets, HTML, footnote references, breaks and task
// boxes, each turned into spans at the end of the pending spans.
#include "panes/viewer/markdown/renderer.hpp"

#include <fmt/format.h>

#include "panes/viewer/markdown.hpp"
#include "text.hpp"

namespace nolva::panes::viewer {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// True only for a non-empty string that starts with an ASCII letter and goes on in letters,
// digits, '+', '-' or '.': "git+ssh" passes, "1http" and "" do not.
bool is_scheme(std::string_view s) {
  if (s.empty() || !is_ascii_alpha(s.front())) return false;
  for (char c : s)
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

}  // namespace

std::string shorten_url(std::string_view url, std::size_t width) {
  // The 3 columns are as many as link() wraps around a target (" (" and ")"). At width 90, a URL
  // of up to 27 columns is kept as written.
  if (str_width(url) + 3 <= width / 3) return std::string(url);
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos || !is_scheme(url.substr(0, sep))) return std::string(url);
  std::string_view after = url.substr(sep + 3);
  std::size_t tail_at = after.find_first_of("/?#");
  std::string_view authority = after.substr(0, tail_at == std::string_view::npos ? after.size() : tail_at);
  std::string_view tail = tail_at == std::string_view::npos ? std::string_view() : after.substr(tail_at);
  std::size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (host.empty()) return std::string(url);
  if ((tail.empty() || tail == "/") && at == std::string_view::npos) return std::string(host);
  return fmt::format("{}/…", host);
}

}  // namespace nolva::panes::viewer

namespace nolva::panes::viewer::markdown {
namespace {

void push_style(MarkdownRenderer& r) { r.style_stack.push_back(r.current); }

// An end with no matching start falls back to the default style instead of popping an empty stack.
void pop_style(MarkdownRenderer& r) {
  if (r.style_stack.empty()) {
    r.current = tui::Style{};
    return;
  }
  r.current = r.style_stack.back();
  r.style_stack.pop_back();
}

// The end restores the style saved at the start rather than removing the modifier, so italic
// ending inside bold text leaves it bold.
void toggle(MarkdownRenderer& r, const Event& e, tui::Modifier m) {
  if (!e.end) {
    push_style(r);
    r.current = r.current.add(m);
  } else {
    pop_style(r);
  }
}

// The room a shown target is shortened for: the width less the list
// indentation and the quote bars.
std::size_t target_room(const MarkdownRenderer& r) {
  // Each quote level costs two columns.
  return sat_sub(sat_sub(r.width, r.indent_width), 2 * r.quote_depth);
}

// The start saves the target and where the link's spans begin in `pending`. The end joins those
// spans' text. The muted, shortened target is added only when it is non-empty and differs from the
// shown text after trimming, so a link whose text is its URL shows it once.
void link(MarkdownRenderer& r, const Event& e) {
  if (!e.end) {
    r.link_target = e.text;
    r.link_start = r.pending.size();
    push_style(r);
    r.current = tui::fg(r.palette->link).add(tui::Modifier::Underlined);
    return;
  }
  pop_style(r);
  if (!r.link_target) return;
  std::string target = std::move(*r.link_target);
  r.link_target.reset();
  std::string text = joined_text(r.pending, r.link_start);
  if (trim_unicode(text) != trim_unicode(target) && !target.empty()) {
    r.pending.emplace_back(fmt::format(" ({})", shorten_url(target, target_room(r))), tui::fg(r.palette->muted));
  }
}

void image(MarkdownRenderer& r, const Event& e) {
  if (!e.end) {
    // The marker goes before `image_start`, so it is not counted as the image's alt text.
    r.pending.emplace_back("▨ ", tui::fg(r.palette->muted));
    r.image_start = r.pending.size();
    r.image_target = e.text;
    push_style(r);
    r.current = tui::fg(r.palette->muted);
    return;
  }
  pop_style(r);
  if (!r.image_target) return;
  std::string target = std::move(*r.image_target);
  r.image_target.reset();
  // The target stands in only when the alt text is empty or all white space.
  if (trim_unicode(joined_text(r.pending, r.image_start)).empty() && !target.empty())
    r.pending.emplace_back(shorten_url(target, target_room(r)), tui::fg(r.palette->muted));
}

}  // namespace

// Block kinds reach the default case and add nothing here.
void on_inline_event(MarkdownRenderer& r, const Event& e) {
  const MarkdownPalette& pal = *r.palette;
  switch (e.kind) {
    case EventKind::Text:
      r.pending.emplace_back(e.text, r.current);
      return;
    case EventKind::Emphasis: toggle(r, e, tui::Modifier::Italic); return;
    case EventKind::Strong: toggle(r, e, tui::Modifier::Bold); return;
    case EventKind::Strikethrough: toggle(r, e, tui::Modifier::CrossedOut); return;
    case EventKind::Link: link(r, e); return;
    case EventKind::Image: image(r, e); return;
    case EventKind::Code: {
      // Inline code keeps the surrounding modifiers, such as bold inside strong text, and changes
      // only the foreground colour.
      tui::Style s = r.current;
      s.fg = pal.inline_code;
      r.pending.emplace_back(e.text, s);
      return;
    }
    case EventKind::InlineHtml:
      r.pending.emplace_back(e.text, tui::fg(pal.muted));
      return;
    case EventKind::FootnoteReference:
      r.pending.emplace_back(fmt::format("[^{}]", e.text), tui::fg(pal.muted).add(tui::Modifier::Bold));
      return;
    case EventKind::SoftBreak:
      r.pending.emplace_back(" ");
      return;
    case EventKind::HardBreak:
      flush_spans(r);
      return;
    case EventKind::TaskMarker:
      // Any non-zero number counts as a ticked box.
      if (e.number != 0) r.pending.emplace_back("✔ ", tui::fg(pal.green));
      else r.pending.emplace_back("☐ ", tui::fg(pal.muted));
      return;
    default:
      return;
  }
}

}  // namespace nolva::panes::viewer::markdown
