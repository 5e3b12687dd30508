// render_markdown: parses the text and feeds every event to a fresh
// renderer. Pure: keeps nothing between calls and may run on any thread.
#include "panes/viewer/markdown.hpp"

#include "panes/viewer/markdown/events.hpp"
#include "panes/viewer/markdown/renderer.hpp"

namespace nolva::panes::viewer {

RenderedRows render_markdown_rows(std::string_view text, std::size_t width, bool light,
                                  BackgroundHighlighter* background) {
  if (width == 0) return {};
  markdown::MarkdownRenderer r;
  r.background = background;
  r.palette = &markdown_palette(light);
  r.width = width;
  r.light = light;
  // Rendered text runs about as long as its source; a span or a row per few
  // bytes of it. Room taken once spares copying as the page grows.
  r.lines.reserve(2 * text.size(), text.size() / 4, text.size() / 16);
  markdown::for_each_markdown_event(text, [&](const markdown::Event& event) { markdown::on_markdown_event(r, event); });
  markdown::flush_spans(r);
  return RenderedRows{std::move(r.lines), std::move(r.headings)};
}

RenderedMarkdown render_markdown(std::string_view text, std::size_t width, bool light) {
  RenderedRows r = render_markdown_rows(text, width, light);
  return RenderedMarkdown{r.rows.to_lines(), std::move(r.headings)};
}

}  // namespace nolva::panes::viewer
