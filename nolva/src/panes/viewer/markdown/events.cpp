// cmark-gfm's tree walked with its iterator and turned into our events;
// front matter is cut off before parsing and alert quotes lose their marker.
#include "panes/viewer/markdown/events.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cmark-gfm/node.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "text.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::viewer::markdown {
namespace {

// One line of `text` from byte `pos`: its content without the line feed (and
// without a carriage return before it), and where the next line begins.
struct SourceLine {
  std::string_view content;
  std::size_t next = 0;
};

SourceLine line_at(std::string_view text, std::size_t pos) {
  std::size_t lf = text.find('\n', pos);
  std::size_t end = lf == std::string_view::npos ? text.size() : lf;
  std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
  std::string_view content = text.substr(pos, end - pos);
  if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  return {content, next};
}

std::string_view trim_end_blank(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_blank(std::string_view s) { return trim_end_blank(s).empty(); }

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

std::string_view chunk_text(const cmark_chunk& c) {
  if (c.data == nullptr || c.len <= 0) return {};
  return {reinterpret_cast<const char*>(c.data), std::size_t(c.len)};
}

std::string_view literal_of(cmark_node* node) {
  const char* lit = cmark_node_get_literal(node);
  return lit ? std::string_view(lit) : std::string_view();
}

std::string_view literal_url(cmark_node* node) {
  const char* url = cmark_node_get_url(node);
  return url ? std::string_view(url) : std::string_view();
}

bool type_is(cmark_node* node, std::string_view name) {
  const char* t = cmark_node_get_type_string(node);
  return t != nullptr && name == t;
}

// The parts of a quote's opening paragraph that make an alert marker: the
// text nodes of its first line and the break after them. Empty when the
// quote is no alert.
struct AlertMarker {
  AlertKind kind = AlertKind::None;
  std::vector<cmark_node*> nodes;
  bool whole_paragraph = false;
};

AlertMarker find_alert(cmark_node* quote) {
  AlertMarker out;
  cmark_node* para = cmark_node_first_child(quote);
  if (para == nullptr || cmark_node_get_type(para) != CMARK_NODE_PARAGRAPH) return out;
  std::string first_line;
  std::vector<cmark_node*> nodes;
  cmark_node* child = cmark_node_first_child(para);
  for (; child != nullptr; child = cmark_node_next(child)) {
    auto type = cmark_node_get_type(child);
    if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) break;
    if (type != CMARK_NODE_TEXT) return out;
    first_line += literal_of(child);
    nodes.push_back(child);
  }
  AlertKind kind = alert_of_marker(first_line);
  if (kind == AlertKind::None) return out;
  out.kind = kind;
  out.nodes = std::move(nodes);
  if (child != nullptr) {
    out.nodes.push_back(child);  // the break after the marker
    out.whole_paragraph = cmark_node_next(child) == nullptr;
  } else {
    out.whole_paragraph = true;
  }
  if (out.whole_paragraph) out.nodes.push_back(para);
  return out;
}

// A paragraph of an item of a tight list is not its own block: its inline
// content belongs to the item directly.
bool in_tight_item(cmark_node* para) {
  cmark_node* item = cmark_node_parent(para);
  if (item == nullptr || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
  cmark_node* list = cmark_node_parent(item);
  return list != nullptr && cmark_node_get_list_tight(list) != 0;
}

bool in_block_quote(cmark_node* node) {
  for (cmark_node* n = cmark_node_parent(node); n != nullptr; n = cmark_node_parent(n))
    if (cmark_node_get_type(n) == CMARK_NODE_BLOCK_QUOTE) return true;
  return false;
}

// cmark-gfm 0.29 looks for a task box from the start of the source line, so
// an item inside a block quote ("> - [x] done") keeps its box as text. Such an
// item's opening text node and the bytes of its box with the blanks after it.
struct QuotedTask {
  cmark_node* text = nullptr;
  std::size_t strip = 0;
  bool checked = false;
};

std::optional<QuotedTask> quoted_task(cmark_node* item) {
  if (!in_block_quote(item)) return std::nullopt;
  cmark_node* para = cmark_node_first_child(item);
  if (para == nullptr || cmark_node_get_type(para) != CMARK_NODE_PARAGRAPH) return std::nullopt;
  cmark_node* text = cmark_node_first_child(para);
  if (text == nullptr || cmark_node_get_type(text) != CMARK_NODE_TEXT) return std::nullopt;
  std::string_view lit = literal_of(text);
  if (lit.size() < 4 || lit[0] != '[' || lit[2] != ']' || (lit[3] != ' ' && lit[3] != '\t')) return std::nullopt;
  if (lit[1] != ' ' && lit[1] != 'x' && lit[1] != 'X') return std::nullopt;
  std::size_t strip = 3;
  while (strip < lit.size() && (lit[strip] == ' ' || lit[strip] == '\t')) ++strip;
  return QuotedTask{text, strip, lit[1] != ' '};
}

// An e-mail autolink: cmark-gfm gives it the target "mailto:" and its text,
// and it is shown as its text alone, like any link that is its own target.
std::string link_target(cmark_node* link) {
  std::string_view target = literal_url(link);
  cmark_node* only = cmark_node_first_child(link);
  if (target.starts_with("mailto:") && only != nullptr && cmark_node_next(only) == nullptr &&
      cmark_node_get_type(only) == CMARK_NODE_TEXT && literal_of(only) == target.substr(7))
    target.remove_prefix(7);
  return std::string(target);
}

ColumnAlign align_of(std::uint8_t a) {
  switch (a) {
    case 'l': return ColumnAlign::Left;
    case 'c': return ColumnAlign::Center;
    case 'r': return ColumnAlign::Right;
    default: return ColumnAlign::None;
  }
}

// Events go to the sink one at a time through one reused event, so a large
// document costs no event list and no allocation per event: each is staged,
// completed by the code that made it, and handed on when the next begins.
class Walker {
 public:
  Walker(const EventSink& sink, std::uint64_t line_offset) : sink_(sink), line_offset_(line_offset) {}

  // Each top-level block before the footnote definitions (which cmark puts
  // last) is freed once walked, so the tree shrinks while the renderer's
  // rows grow. Such a block's nodes refer only to nodes inside it, to the
  // document, and (footnote references) to the definitions; definitions
  // refer to each other, so they are kept until the end.
  void walk(cmark_node* doc) {
    cmark_node* block = cmark_node_first_child(doc);
    while (block != nullptr) {
      cmark_node* next = cmark_node_next(block);
      walk_block(block);
      if (cmark_node_get_type(block) != CMARK_NODE_FOOTNOTE_DEFINITION) {
        hand_on();
        skipped_.clear();
        pending_task_ = nullptr;
        task_text_ = nullptr;
        cmark_node_free(block);
      }
      block = next;
    }
    hand_on();
  }

  void walk_block(cmark_node* block) {
    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(block));
    cmark_event_type ev;
    while ((ev = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
      cmark_node* node = cmark_iter_get_node(iter.get());
      bool enter = ev == CMARK_EVENT_ENTER;
      if (!skipped_.empty() && skipped_.contains(node)) continue;
      visit(node, enter);
    }
  }

 private:
  std::uint64_t line_of(cmark_node* node) const {
    int l = cmark_node_get_start_line(node);
    return line_offset_ + std::uint64_t(l > 0 ? l - 1 : 0);
  }

  void hand_on() {
    if (!staged_) return;
    staged_ = false;
    sink_(event_);
  }

  // Hands on the staged event and stages a new one, whose further fields
  // the caller may set through `staged()` until the next.
  void push(EventKind kind, bool end, cmark_node* node, std::string_view text = {}) {
    hand_on();
    event_.kind = kind;
    event_.end = end;
    assign_shown_text(event_.text, text, true);  // keeps the reused text's room
    event_.number = 0;
    event_.has_number = false;
    event_.alert = AlertKind::None;
    event_.alignments.clear();
    event_.line = !end && node != nullptr ? line_of(node) : 0;
    event_.fenced = false;
    event_.code.clear();
    staged_ = true;
  }
  Event& staged() { return event_; }

  void visit(cmark_node* node, bool enter) {
    auto type = cmark_node_get_type(node);
    switch (type) {
      case CMARK_NODE_DOCUMENT: return;
      case CMARK_NODE_PARAGRAPH:
        if (in_tight_item(node)) {
          if (enter) task_marker_after(node);
          return;
        }
        push(EventKind::Paragraph, !enter, node);
        if (enter) task_marker_after(node);
        return;
      case CMARK_NODE_HEADING: {
        push(EventKind::Heading, !enter, node);
        staged().number = std::uint64_t(cmark_node_get_heading_level(node));
        return;
      }
      case CMARK_NODE_BLOCK_QUOTE: {
        push(EventKind::BlockQuote, !enter, node);
        if (enter) {
          AlertMarker marker = find_alert(node);
          staged().alert = marker.kind;
          for (cmark_node* n : marker.nodes) skipped_.insert(n);
        }
        return;
      }
      case CMARK_NODE_CODE_BLOCK:
        if (!enter) return;  // a leaf: the iterator reports it once
        {
          const char* info = cmark_node_get_fence_info(node);
          int length = 0, offset = 0;
          char fence_char = 0;
          bool fenced = cmark_node_get_fenced(node, &length, &offset, &fence_char) != 0;
          push(EventKind::CodeBlock, false, node, fenced && info ? std::string_view(info) : std::string_view());
          staged().fenced = fenced;
          staged().code.assign(literal_of(node));
          push(EventKind::Text, false, node, literal_of(node));
          push(EventKind::CodeBlock, true, node);
        }
        return;
      case CMARK_NODE_HTML_BLOCK:
        if (!enter) return;
        push(EventKind::HtmlBlock, false, node);
        push(EventKind::Text, false, node, literal_of(node));
        push(EventKind::HtmlBlock, true, node);
        return;
      case CMARK_NODE_THEMATIC_BREAK:
        if (enter) push(EventKind::Rule, false, node);
        return;
      case CMARK_NODE_LIST: {
        push(EventKind::List, !enter, node);
        if (enter && cmark_node_get_list_type(node) == CMARK_ORDERED_LIST) {
          int start = cmark_node_get_list_start(node);
          staged().number = std::uint64_t(start > 0 ? start : 0);
          staged().has_number = true;
        }
        return;
      }
      case CMARK_NODE_ITEM:
        push(EventKind::Item, !enter, node);
        if (enter && !type_is(node, "tasklist")) {
          if (auto task = quoted_task(node)) {
            pending_task_ = node;
            pending_checked_ = task->checked;
            task_text_ = task->text;
            task_strip_ = task->strip;
          }
        } else if (enter) {
          pending_task_ = node;
          pending_checked_ = cmark_gfm_extensions_get_tasklist_item_checked(node);
          // An item whose first block is no paragraph shows its box first.
          cmark_node* first = cmark_node_first_child(node);
          if (first == nullptr || cmark_node_get_type(first) != CMARK_NODE_PARAGRAPH) task_marker_for(node);
        }
        return;
      case CMARK_NODE_FOOTNOTE_DEFINITION:
        push(EventKind::FootnoteDefinition, !enter, node, enter ? chunk_text(node->as.literal) : std::string_view());
        return;
      case CMARK_NODE_TEXT:
        if (enter) {
          std::string_view lit = literal_of(node);
          if (node == task_text_) lit.remove_prefix(std::min(task_strip_, lit.size()));
          push(EventKind::Text, false, node, lit);
        }
        return;
      case CMARK_NODE_CODE:
        if (enter) push(EventKind::Code, false, node, literal_of(node));
        return;
      case CMARK_NODE_HTML_INLINE:
        if (enter) push(EventKind::InlineHtml, false, node, literal_of(node));
        return;
      case CMARK_NODE_SOFTBREAK:
        if (enter) push(EventKind::SoftBreak, false, nullptr);
        return;
      case CMARK_NODE_LINEBREAK:
        if (enter) push(EventKind::HardBreak, false, nullptr);
        return;
      case CMARK_NODE_EMPH: push(EventKind::Emphasis, !enter, node); return;
      case CMARK_NODE_STRONG: push(EventKind::Strong, !enter, node); return;
      case CMARK_NODE_LINK:
      case CMARK_NODE_IMAGE: {
        push(type == CMARK_NODE_LINK ? EventKind::Link : EventKind::Image, !enter, node,
             !enter ? std::string() : type == CMARK_NODE_LINK ? link_target(node) : std::string(literal_url(node)));
        return;
      }
      case CMARK_NODE_FOOTNOTE_REFERENCE:
        if (enter) {
          cmark_node* def = node->parent_footnote_def;
          push(EventKind::FootnoteReference, false, node, def ? chunk_text(def->as.literal) : chunk_text(node->as.literal));
        }
        return;
      default: break;
    }
    // Nodes of the extensions.
    if (type_is(node, "table")) {
      push(EventKind::Table, !enter, node);
      if (enter) {
        std::uint16_t columns = cmark_gfm_extensions_get_table_columns(node);
        std::uint8_t* aligns = cmark_gfm_extensions_get_table_alignments(node);
        for (std::uint16_t i = 0; i < columns; ++i)
          staged().alignments.push_back(aligns ? align_of(aligns[i]) : ColumnAlign::None);
      }
    } else if (type_is(node, "table_header")) {
      push(EventKind::TableHead, !enter, node);
    } else if (type_is(node, "table_row")) {
      push(EventKind::TableRow, !enter, node);
    } else if (type_is(node, "table_cell")) {
      push(EventKind::TableCell, !enter, node);
    } else if (type_is(node, "strikethrough")) {
      push(EventKind::Strikethrough, !enter, node);
    }
  }

  // The task box goes at the start of the item's first row: right after
  // the start of its first paragraph.
  void task_marker_after(cmark_node* para) {
    cmark_node* item = cmark_node_parent(para);
    if (item != nullptr && item == pending_task_ && cmark_node_first_child(item) == para) task_marker_for(item);
  }

  void task_marker_for(cmark_node* item) {
    pending_task_ = nullptr;
    push(EventKind::TaskMarker, false, item);
    staged().number = pending_checked_ ? 1 : 0;
  }

  const EventSink& sink_;
  Event event_;
  bool staged_ = false;
  std::uint64_t line_offset_;
  std::unordered_set<cmark_node*> skipped_;
  cmark_node* pending_task_ = nullptr;
  bool pending_checked_ = false;
  cmark_node* task_text_ = nullptr;
  std::size_t task_strip_ = 0;
};

void ensure_extensions() {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

}  // namespace

AlertKind alert_of_marker(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  line = trim_end_blank(line);
  if (line.size() < 4 || line.substr(0, 2) != "[!" || line.back() != ']') return AlertKind::None;
  std::string word;
  for (char c : line.substr(2, line.size() - 3)) word += char((c >= 'a' && c <= 'z') ? c - 32 : c);
  if (word == "NOTE") return AlertKind::Note;
  if (word == "TIP") return AlertKind::Tip;
  if (word == "IMPORTANT") return AlertKind::Important;
  if (word == "WARNING") return AlertKind::Warning;
  if (word == "CAUTION") return AlertKind::Caution;
  return AlertKind::None;
}

std::optional<FrontMatter> split_front_matter(std::string_view text) {
  SourceLine open = line_at(text, 0);
  if (trim_end_blank(open.content) != "---" || open.next >= text.size()) return std::nullopt;
  // A blank line right after the fence makes it a rule, not front matter.
  if (is_blank(line_at(text, open.next).content)) return std::nullopt;
  FrontMatter fm;
  fm.lines = 1;
  std::size_t pos = open.next;
  while (pos < text.size()) {
    SourceLine l = line_at(text, pos);
    ++fm.lines;
    std::string_view fence = trim_end_blank(l.content);
    if (fence == "---" || fence == "...") {
      fm.bytes = l.next;
      return fm;
    }
    fm.body.append(text.substr(pos, l.next - pos));
    if (l.next == text.size() && (fm.body.empty() || fm.body.back() != '\n')) fm.body += '\n';
    pos = l.next;
  }
  return std::nullopt;
}

std::vector<Event> parse_markdown(std::string_view text) {
  std::vector<Event> out;
  for_each_markdown_event(text, [&](const Event& e) { out.push_back(e); });
  return out;
}

void for_each_markdown_event(std::string_view text, const EventSink& sink) {
  std::uint64_t line_offset = 0;
  if (auto fm = split_front_matter(text)) {
    Event e;
    e.kind = EventKind::Metadata;
    sink(e);
    e.kind = EventKind::Text;
    e.text = shown_text(fm->body, true);
    sink(e);
    e.kind = EventKind::Metadata;
    e.end = true;
    e.text.clear();
    sink(e);
    text.remove_prefix(fm->bytes);
    line_offset = fm->lines;
  }

  ensure_extensions();
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_FOOTNOTES));
  if (!parser) return;
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser.get(), ext);
  }
  cmark_parser_feed(parser.get(), text.data(), text.size());
  std::unique_ptr<cmark_node, NodeDeleter> doc(cmark_parser_finish(parser.get()));
  if (!doc) return;
  Walker(sink, line_offset).walk(doc.get());
}

}  // namespace nolva::panes::viewer::markdown
