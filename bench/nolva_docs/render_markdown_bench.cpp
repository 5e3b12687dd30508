// Rendering a 1 MB markdown document, beside cmark-gfm's own HTML rendering
// of the same text as the reference.
#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "panes/viewer/markdown.hpp"

namespace {

// Built once, on the first call, as a function-local static, and shared by both benchmarks, so the
// fixture read and the repetition stay out of the timed loops.
const std::string& document() {
  static const std::string doc = [] {
    std::ifstream in(std::string(NOLVA_SOURCE_DIR) + "/nolva/tests/fixtures/markdown/readme.md", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string one = ss.str();
    // Front matter only counts at the very top.
    std::string body = one.substr(one.find("# Harbour"));
    // The first copy keeps the whole file, front matter included. Each later copy appends only the
    // text from "# Harbour" on, after a newline. The loop stops once the size reaches 1 << 20 =
    // 1,048,576 bytes, so the document can overshoot that by at most one body and its newline.
    std::string out = one;
    while (out.size() < (1u << 20)) out += "\n" + body;
    return out;
  }();
  return doc;
}

void BM_RenderMarkdown(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    // state.range(0) is the width in columns, 80 or 200 from the Arg calls. The last argument is
    // the light flag, as the render tool passes it, so false renders the dark theme.
    auto r = nolva::panes::viewer::render_markdown_rows(doc, std::size_t(state.range(0)), false);
    benchmark::DoNotOptimize(r.rows.size());
  }
  // Throughput counts the whole document once per iteration.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(doc.size()));
}
BENCHMARK(BM_RenderMarkdown)->Arg(80)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_CmarkHtml(benchmark::State& state) {
  const std::string& doc = document();
  // Registering the core extensions once, before the loop, is what lets
  // cmark_find_syntax_extension find "table", "strikethrough" and "tasklist".
  cmark_gfm_core_extensions_ensure_registered();
  for (auto _ : state) {
    // A new parser per iteration, so parser setup and extension attachment are timed with the
    // parse and render.
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
    cmark_llist* exts = nullptr;
    for (const char* name : {"table", "strikethrough", "tasklist"}) {
      cmark_syntax_extension* ext = cmark_find_syntax_extension(name);
      cmark_parser_attach_syntax_extension(parser, ext);
      // The same extensions also go into a list for cmark_render_html, so the HTML output renders
      // tables, strikethrough and task lists.
      exts = cmark_llist_append(cmark_get_default_mem_allocator(), exts, ext);
    }
    cmark_parser_feed(parser, doc.data(), doc.size());
    cmark_node* root = cmark_parser_finish(parser);
    char* html = cmark_render_html(root, CMARK_OPT_FOOTNOTES, exts);
    benchmark::DoNotOptimize(html);
    // Everything allocated in the iteration is freed inside it, so memory does not grow across
    // iterations.
    std::free(html);
    cmark_llist_free(cmark_get_default_mem_allocator(), exts);
    cmark_node_free(root);
    cmark_parser_free(parser);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(doc.size()));
}
BENCHMARK(BM_CmarkHtml)->Unit(benchmark::kMillisecond);

}  // namespace
