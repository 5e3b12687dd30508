// render_markdown: parses the text and feeds every event to a fresh
// renderer. Pure: keeps nothing between calls and may run on any thread.
#include "panes/viewer/markdown.hpp"

#include "panes/viewer/markdown/events.hpp"
#include "panes/viewer/markdown/renderer.hpp"

namespace nolva::panes::viewer {

RenderedMarkdown render_markdown(std::string_view text, std::size_t width, bool light) {
  if (width == 0) return {};
  markdown::MarkdownRenderer r;
  r.palette = &markdown_palette(light);
  r.width = width;
  r.light = light;
  markdown::for_each_markdown_event(text, [&](const markdown::Event& event) { markdown::on_markdown_event(r, event); });
  markdown::flush_spans(r);
  return RenderedMarkdown{std::move(r.lines), std::move(r.headings)};
}

}  // namespace nolva::panes::viewer
