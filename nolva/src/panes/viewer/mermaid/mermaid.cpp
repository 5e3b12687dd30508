// The front door: source lines read without comments, the header word
// recognised, and the rest handed to the flowchart or sequence renderer.
#include "panes/viewer/mermaid/mermaid.hpp"

#include "panes/viewer/mermaid/flow/layout.hpp"
#include "panes/viewer/mermaid/lex.hpp"
#include "panes/viewer/mermaid/seq/parse.hpp"

namespace nolva::panes::viewer::mermaid {

namespace {

// Sources larger than kMaxSourceBytes, or widths below kMinWidth, give none before any parsing.
constexpr std::size_t kMaxSourceBytes = 32768;
constexpr std::uint16_t kMinWidth = 4;

// "graph;;" gives "graph".
std::string_view strip_trailing_semicolons(std::string_view word) {
  while (!word.empty() && word.back() == ';') word.remove_suffix(1);
  return word;
}

// A missing word means TD, and "TB" is the same. Any other word gives none, which refuses the
// chart.
std::optional<flow::FlowDirection> direction_of(std::optional<std::string_view> word) {
  if (!word) return flow::FlowDirection::TD;
  auto w = strip_trailing_semicolons(*word);
  if (w == "TD" || w == "TB") return flow::FlowDirection::TD;
  if (w == "BT") return flow::FlowDirection::BT;
  if (w == "LR") return flow::FlowDirection::LR;
  if (w == "RL") return flow::FlowDirection::RL;
  return std::nullopt;
}

}  // namespace

// Lines are cut at '\n' and lose a trailing '\r' and any comment. Lines that are blank after that
// are skipped, so next() returns only non-empty trimmed text.
std::optional<std::string> SourceLines::next() {
  while (rest_.has_value()) {
    std::string_view line;
    std::size_t nl = rest_->find('\n');
    if (nl == std::string_view::npos) {
      line = *rest_;
      rest_.reset();
    } else {
      line = rest_->substr(0, nl);
      rest_ = rest_->substr(nl + 1);
      if (rest_->empty()) rest_.reset();  // no line after a final line feed
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto kept = strip_mermaid_comment(line); !kept.empty()) return std::string(kept);
  }
  return std::nullopt;
}

// "%%" starts a comment only outside quotes: `A["50%%"] %% note` keeps `A["50%%"]`.
std::string_view strip_mermaid_comment(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') {
      line = line.substr(0, i);
      break;
    }
  }
  return trim_white(line);
}

// The header is the first non-blank line. Statements after the first on that line, as in "graph
// TD; A-->B", open the body ahead of the remaining lines.
std::optional<std::vector<tui::Line>> render_mermaid_block(std::string_view text,
                                                           std::uint16_t width,
                                                           const MarkdownPalette& palette) {
  if (width < kMinWidth || text.size() > kMaxSourceBytes) return std::nullopt;
  SourceLines lines(text);
  auto header_line = lines.next();
  if (!header_line) return std::nullopt;
  auto statements = split_statements(*header_line);
  if (statements.empty()) return std::nullopt;
  auto words = split_words(statements[0]);
  auto word = strip_trailing_semicolons(words.empty() ? std::string_view{} : words[0]);
  if (word.empty()) return std::nullopt;

  std::vector<std::string> body(statements.begin() + 1, statements.end());
  while (auto line = lines.next()) body.push_back(std::move(*line));

  if (word == "sequenceDiagram") return seq::render_sequence_diagram(body, width, palette);
  if (word == "flowchart" || word == "graph") {
    // The direction is read only from the header statement's second word.
    auto direction = direction_of(words.size() > 1 ? std::optional(words[1]) : std::nullopt);
    if (!direction) return std::nullopt;
    return flow::render_flowchart(*direction, body, width, palette);
  }
  // Any other header word is not drawn.
  return std::nullopt;
}

}  // namespace nolva::panes::viewer::mermaid
