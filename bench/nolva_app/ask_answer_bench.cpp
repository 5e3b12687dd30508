// The ask view taking one answer (the argument's bytes, 1 MB at most) that
// arrives in 100-byte pieces, drawn after every piece as a screen that keeps
// up would draw it: each piece applied, the offered commands found again and
// the transcript rendered for a 100x40 pane. The answer is paragraphs, lists
// and code blocks, as an agent writes them. Reported per whole answer, with
// the bytes per second taken.
//
// BM_AskAnswerRenderedWhole does the same work the way the view did it
// before its transcript grew by settled blocks: every answer parsed for
// commands and the whole transcript rendered again for each piece.
//
// BM_AskAnswerShape/<shape>/<bytes>/<most_kib> takes answers of one shape
// as the screen loop does while the reader is not ahead of it, a drain of
// 64 pieces between two frames (a reader ahead joins its pieces):
// paragraphs, one paragraph of 100-byte lines, one code block of 100-byte
// lines, and short lines of 12 bytes arriving one a piece. <most_kib> is
// the most of one block read again on every frame, in KiB: 0 reads a block
// again whole however long it grows, as the view did before long blocks
// were cut at their lines; 8 is the view as it is.
//
// BM_AskStreamRead/<shape>/<bytes> is the reader thread's part of such an
// answer: the stream lines that carry it (one text delta a piece, as
// `claude` prints them) read from memory through the reader's routine and
// turned into events, nothing drawn.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "ask/reader.hpp"
#include "json/strict_reader.hpp"
#include "panes/ask.hpp"
#include "panes/ask/render.hpp"
#include "panes/viewer/markdown.hpp"
#include "panes/viewer/markdown/events.hpp"
#include "sync/clock.hpp"
#include "tui/buffer.hpp"

namespace {

using namespace nolva;

std::string answer_text(std::size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) {
    switch (i % 4) {
      case 0:
        out += "The reader thread hands each line to the loop, which applies it to the view and draws "
               "the frame; " + std::to_string(i) + " of them so far, and **none** is parsed twice.\n\n";
        break;
      case 1: out += "- one point about `apply_ask_event`\n- another, a little longer than the first\n\n"; break;
      case 2: out += "```sh\nmake test -j4 # " + std::to_string(i) + "\n```\n\n"; break;
      default: out += "## Part " + std::to_string(i) + "\n\nA short paragraph follows the heading.\n\n"; break;
    }
  }
  out.resize(bytes);
  return out;
}

constexpr std::size_t kPiece = 100;

panes::AskPane asking_pane() {
  panes::AskPane pane{"/work/repo", "claude", sync::SteadyClock::instance()};
  pane.agent = ask::AskAgent{ask::AskKind::Claude, LaunchCommand{"/bin/claude", "/bin/claude", {}, {}}};
  pane.input = "explain the loop";
  panes::submit_question(pane);
  return pane;
}

void BM_AskAnswerIn100BytePieces(benchmark::State& state) {
  const std::string answer = answer_text(std::size_t(state.range(0)));
  const tui::Rect area{0, 0, 100, 40};
  for (auto _ : state) {
    panes::AskPane pane = asking_pane();
    tui::Buffer buffer(area);
    for (std::size_t at = 0; at < answer.size(); at += kPiece) {
      panes::apply_ask_event(pane, ask::event::Text{answer.substr(at, kPiece)});
      tui::Frame frame{buffer};
      pane.render(frame, area);
    }
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(answer.size()));
}
BENCHMARK(BM_AskAnswerIn100BytePieces)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AskAnswerRenderedWhole(benchmark::State& state) {
  const std::string answer = answer_text(std::size_t(state.range(0)));
  for (auto _ : state) {
    panes::AskPane pane = asking_pane();
    std::size_t rows = 0;
    for (std::size_t at = 0; at < answer.size(); at += kPiece) {
      panes::apply_ask_event(pane, ask::event::Text{answer.substr(at, kPiece)});
      for (const panes::AskTurn& turn : pane.turns)
        if (const auto* q = std::get_if<panes::AskQuestion>(&turn))
          benchmark::DoNotOptimize(panes::viewer::markdown::parse_markdown(q->answer));
      rows += panes::viewer::render_markdown(panes::transcript_document(pane), 99, false).lines.size();
    }
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(answer.size()));
}
BENCHMARK(BM_AskAnswerRenderedWhole)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

enum class Shape : std::uint8_t { Paragraphs, OneParagraph, OneCodeBlock, ShortLines };

// The answer's pieces in the order they arrive.
std::vector<std::string> answer_pieces(Shape shape, std::size_t bytes) {
  std::vector<std::string> pieces;
  std::size_t size = 0;
  auto add = [&](std::string piece) {
    size += piece.size();
    pieces.push_back(std::move(piece));
  };
  if (shape == Shape::Paragraphs) {
    const std::string text = answer_text(bytes);
    for (std::size_t at = 0; at < text.size(); at += kPiece) add(text.substr(at, kPiece));
    return pieces;
  }
  if (shape == Shape::OneCodeBlock) add("```\n");
  for (int i = 0; size < bytes; ++i) {
    if (shape == Shape::ShortLines) {
      add(fmt::format("line {:06}\n", i));
      continue;
    }
    // 100 bytes ending in a single line feed.
    std::string piece = fmt::format("piece {:07} of the one block that goes on and on", i);
    piece.resize(kPiece - 1, '.');
    add(piece + "\n");
  }
  return pieces;
}

constexpr std::size_t kPiecesPerFrame = 64;

void BM_AskAnswerShape(benchmark::State& state) {
  const auto shape = Shape(state.range(0));
  const std::vector<std::string> pieces = answer_pieces(shape, std::size_t(state.range(1)));
  const tui::Rect area{0, 0, 100, 40};
  std::size_t bytes = 0;
  for (const std::string& piece : pieces) bytes += piece.size();
  for (auto _ : state) {
    panes::AskPane pane = asking_pane();
    pane.long_block_bytes =
        state.range(2) == 0 ? std::numeric_limits<std::size_t>::max() : std::size_t(state.range(2)) << 10;
    tui::Buffer buffer(area);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      panes::apply_ask_event(pane, ask::event::Text{pieces[i]});
      if ((i + 1) % kPiecesPerFrame != 0 && i + 1 != pieces.size()) continue;
      tui::Frame frame{buffer};
      pane.render(frame, area);
    }
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_AskAnswerShape)
    ->ArgNames({"shape", "bytes", "most_kib"})
    // Before: every shape at 256 KiB, and 1 MiB of each that is one block.
    ->ArgsProduct({{0, 1, 2, 3}, {256 << 10}, {0}})
    ->ArgsProduct({{1, 2, 3}, {1 << 20}, {0}})
    // After: up to the most an answer keeps; and short lines under other
    // bounds of a block.
    ->ArgsProduct({{0, 1, 2, 3}, {256 << 10, 2 << 20, 8 << 20}, {8}})
    ->ArgsProduct({{3}, {2 << 20}, {2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_AskStreamRead(benchmark::State& state) {
  std::string stream;
  for (const std::string& piece : answer_pieces(Shape(state.range(0)), std::size_t(state.range(1))))
    stream += R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)" +
              json::json_string(piece) + "}}}\n";
  std::size_t events = 0;
  for (auto _ : state) {
    std::size_t at = 0;
    ask::ReadSome read = [&](std::span<char> into) -> std::expected<std::optional<std::size_t>, std::string> {
      const std::size_t n = std::min(into.size(), stream.size() - at);
      std::copy_n(stream.data() + at, n, into.data());
      at += n;
      return std::optional<std::size_t>(n);
    };
    auto [tx, rx] = sync::unbounded<ask::AskEvent>();
    ask::read_ask_lines(read, ask::ReaderFlavour::ClaudeJson, "claude", tx, std::nullopt);
    while (rx.try_recv()) ++events;
  }
  benchmark::DoNotOptimize(events);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(stream.size()));
}
BENCHMARK(BM_AskStreamRead)
    ->ArgNames({"shape", "bytes"})
    ->ArgsProduct({{0, 3}, {2 << 20}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
