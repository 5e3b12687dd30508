// The flowchart parser: links found outside quotes and brackets, two-part
// links joined, '&' groups expanded into edges.
#include "panes/viewer/mermaid/flow/parse.hpp"

#include <array>
#include <unordered_map>

#include "panes/viewer/mermaid/lex.hpp"
#include "text.hpp"
#include "tui/buffer.hpp"
#include "utf8proc.h"

namespace nolva::panes::viewer::mermaid::flow {

namespace {

// One link as the lexer found it. `open` is set only for a run of exactly two line characters with
// no mark at either end, such as "--" in "A -- yes --> B". Such a link may be the first half of a
// two-part link. `label` comes from a "|text|" that follows the link.
struct LinkToken {
  std::optional<std::string> label;
  bool open = false;
  LineStyle line = LineStyle::Normal;
  EdgeMark end_mark = EdgeMark::None;
  EdgeMark start_mark = EdgeMark::None;
};

// The opening and closing delimiters of a node shape, and the box style that shape is drawn with.
struct Shape {
  std::string_view open;
  std::string_view close;
  BoxStyle style;
};

// match_shape takes the first row that fits, so order matters: the nine two-character rows come
// before the one-character ones. For example, "((x))" matches "((" and "))" rather than "(" and
// ")".
constexpr std::array<Shape, 13> kShapes{{
    {"([", "])", BoxStyle::Rounded},
    {"[[", "]]", BoxStyle::Square},
    {"[(", ")]", BoxStyle::Rounded},
    {"((", "))", BoxStyle::Rounded},
    {"[/", "/]", BoxStyle::Square},
    {"[/", "\\]", BoxStyle::Square},
    {"[\\", "\\]", BoxStyle::Square},
    {"[\\", "/]", BoxStyle::Square},
    {"{{", "}}", BoxStyle::Double},
    {"[", "]", BoxStyle::Square},
    {"(", ")", BoxStyle::Rounded},
    {"{", "}", BoxStyle::Double},
    {">", "]", BoxStyle::Square},
}};

// ASCII takes a fast path that accepts only digits and Latin letters. Other scalars count when
// utf8proc puts them in a letter or number category.
bool is_alnum(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  auto cat = utf8proc_category(utf8proc_int32_t(c));
  switch (cat) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

// The characters a link's line run is made of.
bool is_run_char(char32_t c) { return c == '-' || c == '.' || c == '='; }

// The statement as scalars with their byte offsets, for look-ahead.
struct Scalars {
  std::vector<char32_t> chars;
  std::vector<std::size_t> offsets;  // one more than chars: the end
};

// Each scalar's start offset is recorded before next_scalar advances i. The final push of s.size()
// means offsets[i + 1] always bounds scalar i, the last one included. For example, "a→" gives two
// chars and offsets {0, 1, 4}.
Scalars decode(std::string_view s) {
  Scalars out;
  for (std::size_t i = 0; i < s.size();) {
    out.offsets.push_back(i);
    out.chars.push_back(tui::next_scalar(s, i));
  }
  out.offsets.push_back(s.size());
  return out;
}

// '>' is always an arrow. 'o' and 'x' count as a mark only when no letter, digit or '_' follows.
// So "A --x B" ends in a cross, but in "A --xB" the 'x' stays text and starts the id "xB".
EdgeMark end_mark_at(const Scalars& sc, std::size_t j) {
  if (j >= sc.chars.size()) return EdgeMark::None;
  char32_t c = sc.chars[j];
  if (c == '>') return EdgeMark::Arrow;
  if (c != 'o' && c != 'x') return EdgeMark::None;
  bool last = j + 1 == sc.chars.size();
  if (!last && (is_alnum(sc.chars[j + 1]) || sc.chars[j + 1] == '_')) return EdgeMark::None;
  return c == 'o' ? EdgeMark::Circle : EdgeMark::Cross;
}

// Piece k is the text before link k and piece k + 1 the text after it, so pieces always holds one
// more entry than links.
struct Lexed {
  std::vector<std::string> pieces;
  std::vector<LinkToken> links;
};

// Walks the scalars while tracking quotes and bracket depth. A link is looked for only outside
// both, so "-->" inside "[...]" or "..." stays part of the node text.
Lexed lex_statement(std::string_view stmt) {
  Lexed out;
  Scalars sc = decode(stmt);
  const std::size_t n = sc.chars.size();
  std::string piece;
  bool quoted = false;
  std::size_t depth = 0;
  std::size_t i = 0;
  while (i < n) {
    char32_t c = sc.chars[i];
    // Copies the current scalar's bytes into the piece and steps past it.
    auto append_here = [&] {
      piece.append(stmt.substr(sc.offsets[i], sc.offsets[i + 1] - sc.offsets[i]));
      ++i;
    };
    if (c == '"') {
      quoted = !quoted;
      append_here();
      continue;
    }
    if (quoted) {
      append_here();
      continue;
    }
    // A surplus closing bracket leaves depth at zero rather than wrapping it.
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
      append_here();
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      if (depth > 0) --depth;
      append_here();
      continue;
    }
    if (depth > 0) {
      append_here();
      continue;
    }
    LinkToken link;
    std::size_t run = i;
    // Only '-' or '=' may follow a start mark; a '.' may not.
    bool next_is_run = i + 1 < n && (sc.chars[i + 1] == '-' || sc.chars[i + 1] == '=');
    if (c == '<' && next_is_run) {
      link.start_mark = EdgeMark::Arrow;
      run = i + 1;
    } else if ((c == 'o' || c == 'x') && next_is_run && (i == 0 || nolva::is_whitespace(sc.chars[i - 1]))) {
      link.start_mark = c == 'o' ? EdgeMark::Circle : EdgeMark::Cross;
      run = i + 1;
    }
    std::size_t run_end = run;
    while (run_end < n && is_run_char(sc.chars[run_end])) ++run_end;
    // A single run character is plain text, so "A-B" reads as one node id.
    if (run_end - run < 2) {
      append_here();
      continue;
    }
    // '=' wins over '.': "=.=" is thick, and "-.->" is dotted.
    bool thick = false, dotted = false;
    for (std::size_t k = run; k < run_end; ++k) {
      thick |= sc.chars[k] == '=';
      dotted |= sc.chars[k] == '.';
    }
    link.line = thick ? LineStyle::Thick : dotted ? LineStyle::Dotted : LineStyle::Normal;
    std::size_t after = run_end;
    link.end_mark = end_mark_at(sc, run_end);
    if (link.end_mark != EdgeMark::None) ++after;
    link.open = link.start_mark == EdgeMark::None && link.end_mark == EdgeMark::None &&
                run_end - run == 2;
    // A label is taken only when a closing '|' exists. Otherwise after stays put, and the '|'
    // falls into the next piece's text.
    std::size_t k = after;
    while (k < n && nolva::is_whitespace(sc.chars[k])) ++k;
    if (k < n && sc.chars[k] == '|' && k + 1 < n) {
      std::size_t close = k + 1;
      while (close < n && sc.chars[close] != '|') ++close;
      if (close < n) {
        link.label = node_text(stmt.substr(sc.offsets[k + 1], sc.offsets[close] - sc.offsets[k + 1]));
        after = close + 1;
      }
    }
    out.pieces.push_back(std::move(piece));
    piece.clear();
    out.links.push_back(std::move(link));
    // Skips the link, its end mark and any label.
    i = after;
  }
  // The final piece is always pushed. A statement without links therefore gives one piece and no
  // links.
  out.pieces.push_back(std::move(piece));
  return out;
}

// Two halves of a link around a label ("A -- yes --> B") become one link.
void join_two_part_links(Lexed& lx) {
  // For "A -- yes --> B", the lexer gives pieces "A ", " yes ", " B" and links "--" (open) and
  // "-->". The result is pieces "A ", " B" and one arrow link labelled "yes". The line style comes
  // from the first half; the marks and any |label| come from the second. An open link with nothing
  // after it is kept as a plain link.
  Lexed out;
  out.pieces.push_back(std::move(lx.pieces[0]));
  std::size_t k = 0;
  while (k < lx.links.size()) {
    LinkToken& link = lx.links[k];
    std::string& text = lx.pieces[k + 1];
    if (link.open && k + 1 < lx.links.size()) {
      LinkToken& second = lx.links[k + 1];
      LinkToken joined;
      joined.line = link.line;
      joined.end_mark = second.end_mark;
      joined.start_mark = second.start_mark;
      joined.label = second.label ? second.label : node_text(text);
      out.links.push_back(std::move(joined));
      out.pieces.push_back(std::move(lx.pieces[k + 2]));
      k += 2;
    } else {
      out.links.push_back(std::move(link));
      out.pieces.push_back(std::move(text));
      k += 1;
    }
  }
  lx = std::move(out);
}

// Blank parts are dropped, so "A & & B" gives two parts. A blank piece gives none, and
// read_statement then fails.
std::vector<std::string_view> split_group(std::string_view text) {
  std::vector<std::string_view> parts;
  for (auto part : split_outside(text, '&'))
    if (!trim_white(part).empty()) parts.push_back(part);
  return parts;
}

// Accepts only letters, digits, '-', '.' and '_'. An empty id passes here; read_node rejects it
// first.
bool valid_id(std::string_view id) {
  for (std::size_t i = 0; i < id.size();) {
    char32_t c = tui::next_scalar(id, i);
    if (!(is_alnum(c) || c == '-' || c == '.' || c == '_')) return false;
  }
  return true;
}

// The first nine rows need at least four bytes, so their delimiters cannot overlap. "[/]" (three
// bytes) skips "[/" "/]" and matches "[" "]" with "/" inside.
std::optional<Shape> match_shape(std::string_view shape) {
  for (std::size_t row = 0; row < kShapes.size(); ++row) {
    const Shape& s = kShapes[row];
    bool two = row < 9;
    if (two && shape.size() < 4) continue;
    if (!two && shape.size() < 2) continue;
    if (shape.starts_with(s.open) && shape.ends_with(s.close)) return s;
  }
  return std::nullopt;
}

class Builder {
 public:
  // The node's index, or none when the part cannot be read as a node.
  std::optional<std::uint64_t> read_node(std::string_view part) {
    part = trim_white(part);
    // Everything from the first ":::" is dropped before the id and shape are read.
    if (auto cut = part.find(":::"); cut != std::string_view::npos) part = part.substr(0, cut);
    part = trim_white(part);
    if (part.empty()) return std::nullopt;
    // The shape starts at the first of "[{(>", and the id is the trimmed text before it. With no
    // such character, the whole part is the id, so "A B" fails on its blank.
    std::size_t open = part.find_first_of("[{(>");
    std::string_view id = open == std::string_view::npos ? part : trim_white(part.substr(0, open));
    if (id.empty() || !valid_id(id)) return std::nullopt;
    std::optional<std::string> label;
    BoxStyle style = BoxStyle::Square;
    if (open != std::string_view::npos) {
      std::string_view shape = part.substr(open);
      auto s = match_shape(shape);
      // An unknown shape fails the whole statement.
      if (!s) return std::nullopt;
      std::string cleaned = clean_label(
          shape.substr(s->open.size(), shape.size() - s->open.size() - s->close.size()));
      label = cleaned.empty() ? std::string(id) : std::move(cleaned);
      style = s->style;
    }
    // A new id gets the next index, nodes.size(). A later mention with a shape replaces the label
    // and style, while a bare mention keeps them. For example, "A" then "A(Two)" leaves a rounded
    // box "Two".
    auto [it, fresh] = ids_.try_emplace(std::string(id), graph.nodes.size());
    if (fresh) {
      graph.nodes.push_back({label ? *label : std::string(id), style});
    } else if (label) {
      graph.nodes[it->second] = {std::move(*label), style};
    }
    return it->second;
  }

  // groups[k] holds the node indices of piece k. Link k joins every node of group k to every node
  // of group k + 1, so "A & B --> C & D" yields four edges. A missing side, as in "A -->", fails
  // the statement. parse_flowchart then drops the whole graph, including nodes already added.
  bool read_statement(std::string_view stmt) {
    Lexed lx = lex_statement(stmt);
    join_two_part_links(lx);
    std::vector<std::vector<std::uint64_t>> groups;
    for (const auto& piece : lx.pieces) {
      auto parts = split_group(piece);
      if (parts.empty()) return false;
      auto& group = groups.emplace_back();
      for (auto part : parts) {
        auto node = read_node(part);
        if (!node) return false;
        group.push_back(*node);
      }
      // Stop early on absurd input; the limit is checked exactly at the end.
      if (graph.nodes.size() > kMaxNodes) return false;
    }
    for (std::size_t k = 0; k < lx.links.size(); ++k) {
      const LinkToken& link = lx.links[k];
      for (auto from : groups[k])
        for (auto to : groups[k + 1]) {
          // The check runs before the push, so kMaxEdges + 1 edges can exist here.
          // parse_flowchart's final check rejects that.
          if (graph.edges.size() > kMaxEdges) return false;
          graph.edges.push_back({link.label, from, to, link.line, link.end_mark, link.start_mark});
        }
    }
    return true;
  }

  // Filled statement by statement and moved out by parse_flowchart.
  FlowGraph graph;

 private:
  // Maps each node id to its index in graph.nodes.
  std::unordered_map<std::string, std::uint64_t> ids_;
};

enum class Keyword { Skip, Refuse, Read };

// Decided by the statement's first word. Skip drops styling statements, and Refuse makes
// parse_flowchart return none for the whole chart.
Keyword keyword_of(std::string_view stmt) {
  auto words = split_words(stmt);
  if (words.empty()) return Keyword::Read;
  auto w = words[0];
  if (w == "style" || w == "class" || w == "classDef" || w == "linkStyle") return Keyword::Skip;
  if (w == "subgraph" || w == "end" || w == "click") return Keyword::Refuse;
  return Keyword::Read;
}

}  // namespace

// clean_label's lines are joined with blanks, so "a<br>b" gives "a b". A label that is blank after
// cleaning gives none.
std::optional<std::string> node_text(std::string_view text) {
  std::string cleaned = clean_label(text);
  for (char& c : cleaned)
    if (c == '\n') c = ' ';
  std::string trimmed(trim_white(cleaned));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Each body text is cut at ';' into statements. The first refused or unreadable statement ends the
// parse with none.
std::optional<FlowGraph> parse_flowchart(const std::vector<std::string>& body) {
  Builder b;
  for (const auto& text : body) {
    for (const auto& stmt : split_statements(text)) {
      switch (keyword_of(stmt)) {
        case Keyword::Skip:
          continue;
        case Keyword::Refuse:
          return std::nullopt;
        case Keyword::Read:
          if (!b.read_statement(stmt)) return std::nullopt;
      }
    }
  }
  // The exact limits, after the early stops in read_statement.
  if (b.graph.nodes.size() > kMaxNodes || b.graph.edges.size() > kMaxEdges) return std::nullopt;
  return std::move(b.graph);
}

}  // namespace nolva::panes::viewer::mermaid::flow
