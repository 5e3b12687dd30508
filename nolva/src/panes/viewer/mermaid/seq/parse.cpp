// The sequence diagram parser: one statement at a time, dispatched on its
// first word; a statement that cannot be read refuses the whole block.
#include "panes/viewer/mermaid/seq/parse.hpp"

#include <array>
#include <charconv>
#include <limits>

#include "panes/viewer/mermaid/lex.hpp"
#include "panes/viewer/mermaid/seq/draw.hpp"
#include "panes/viewer/mermaid/seq/listing.hpp"
#include "text.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::viewer::mermaid::seq {

namespace {

// One arrow token and the way its message is drawn.
struct Arrow {
  std::string_view text;
  bool dotted;
  bool both_ends;
  ArrowHead head;
};

// Order matters. message() tries the entries in this order at each position, so a longer token
// must come before any token that is its prefix; otherwise "-->>" would match "-->" and leave ">"
// on the receiver's name.
constexpr std::array<Arrow, 10> kArrows{{
    {"<<-->>", true, true, ArrowHead::Filled},
    {"<<->>", false, true, ArrowHead::Filled},
    {"-->>", true, false, ArrowHead::Filled},
    {"--x", true, false, ArrowHead::Crossed},
    {"--)", true, false, ArrowHead::Async},
    {"-->", true, false, ArrowHead::Plain},
    {"->>", false, false, ArrowHead::Filled},
    {"-x", false, false, ArrowHead::Crossed},
    {"-)", false, false, ArrowHead::Async},
    {"->", false, false, ArrowHead::Plain},
}};

std::string cleaned(std::string_view text) { return join_words(clean_label(text)); }

// Only A to Z are folded; every other byte, including every byte of non-ASCII letters, must match
// exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The first word (up to the first white space) and the rest, left-trimmed.
std::pair<std::string_view, std::string_view> first_word(std::string_view s) {
  // The scan steps one scalar at a time. at marks where the white-space scalar begins, so the word
  // excludes it; a statement with no white space is all word, with an empty rest.
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    if (nolva::is_whitespace(tui::next_scalar(s, i)))
      return {s.substr(0, at), trim_white(s.substr(i))};
  }
  return {s, {}};
}

std::optional<std::uint64_t> parse_number(std::string_view token) {
  // A single leading "+" is allowed, so "+5" reads as 5; "+" alone, "-5" and "5a" give none.
  if (!token.empty() && token[0] == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  for (char c : token)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  // from_chars fails on values past the uint64 range, so an overlong run of digits gives none
  // rather than a wrapped number.
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc{} || end != token.data() + token.size()) return std::nullopt;
  return value;
}

// Accumulates one diagram across statements. blocks_ is the stack of open block keywords, checked
// by dividers and "end". The numbering state carries from one message to the next, and counted_ is
// compared with kMaxCountedItems.
class Parser {
 public:
  bool statement(std::string_view stmt) {
    stmt = trim_white(stmt);
    // Blank statements are accepted and add nothing.
    if (stmt.empty()) return true;
    auto [word, rest] = first_word(stmt);
    // These keywords are refused outright, so any diagram using them makes parse_sequence_diagram
    // return none.
    if (word == "box" || word == "link" || word == "links" || word == "properties" ||
        word == "create" || word == "destroy")
      return false;
    if (word == "participant" || word == "actor") return participant(rest);
    // Both "title" and "title:" are accepted as the first word; title() drops any colons left at
    // the front of the rest.
    if (word == "title" || word == "title:") return title(rest);
    if (word == "activate" || word == "deactivate") {
      // Names the participant, declaring it if new; an empty name refuses the statement.
      auto p = declare_participant(d_, rest, std::nullopt);
      if (!p) return false;
      d_.items.push_back(Activation{*p, word == "activate"});
      return true;
    }
    if (word == "autonumber") return autonumber(rest);
    if (word == "loop" || word == "alt" || word == "opt" || word == "par" || word == "critical" ||
        word == "break" || word == "rect") {
      // The keyword is kept on the stack so that dividers can check which block they are in.
      blocks_.emplace_back(word);
      d_.items.push_back(BlockStart{std::string(word), cleaned(rest)});
      ++counted_;
      return true;
    }
    if (word == "else" || word == "and" || word == "option") return divider(word, rest);
    if (word == "end") {
      // An "end" with no open block refuses the whole diagram.
      if (blocks_.empty()) return false;
      blocks_.pop_back();
      d_.items.push_back(BlockEnd{});
      return true;
    }
    // "Note" matches in any ASCII case. When no position words follow, note() gives none and the
    // whole statement is tried as a message instead.
    if (ascii_iequal(word, "note"))
      if (auto read = note(rest)) return *read;
    return message(stmt);
  }

  std::optional<SequenceDiagram> finish() {
    // A block left open, or a diagram with no participants, no items and no title, gives none. The
    // limits are checked again here as well.
    if (!blocks_.empty()) return std::nullopt;
    if (d_.participants.empty() && d_.items.empty() && !d_.title) return std::nullopt;
    if (d_.participants.size() > kMaxParticipants || counted_ > kMaxCountedItems) return std::nullopt;
    return std::move(d_);
  }

  // Called after every statement, so parsing stops as soon as a limit is passed.
  bool over_limits() const {
    return d_.participants.size() > kMaxParticipants || counted_ > kMaxCountedItems;
  }

 private:
  bool participant(std::string_view rest) {
    // The id is cut at the first " as ", and everything after it is the alias. For example, "A as
    // Alice Smith" gives id "A" with the label "Alice Smith".
    std::size_t as = rest.find(" as ");
    std::optional<std::string_view> alias;
    std::string_view id = rest;
    if (as != std::string_view::npos) {
      id = rest.substr(0, as);
      alias = rest.substr(as + 4);
    }
    return declare_participant(d_, id, alias).has_value();
  }

  bool title(std::string_view rest) {
    while (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
    std::string t = cleaned(rest);
    if (!t.empty()) d_.title = std::move(t);
    return true;
  }

  bool autonumber(std::string_view rest) {
    auto tokens = split_words(rest);
    // A bare "autonumber" restarts at 1 with step 1. "autonumber 10 5" numbers the messages 10,
    // 15, 20, and so on. Tokens past the second are ignored, and a step of 0 repeats the same
    // number.
    if (tokens.empty()) {
      numbering_ = true;
      next_ = 1;
      step_ = 1;
      return true;
    }
    if (tokens[0] == "off") {
      numbering_ = false;
      return true;
    }
    auto start = parse_number(tokens[0]);
    if (!start) return false;
    std::uint64_t step = 1;
    if (tokens.size() > 1) {
      auto s = parse_number(tokens[1]);
      if (!s) return false;
      step = *s;
    }
    numbering_ = true;
    next_ = *start;
    step_ = step;
    return true;
  }

  bool divider(std::string_view word, std::string_view rest) {
    // A divider must be directly inside its own block: "else" in "alt", "and" in "par", "option"
    // in "critical". An "else" inside a loop nested in an alt is refused.
    std::string_view owner = word == "else" ? "alt" : word == "and" ? "par" : "critical";
    if (blocks_.empty() || blocks_.back() != owner) return false;
    d_.items.push_back(Divider{std::string(word), cleaned(rest)});
    ++counted_;
    return true;
  }

  // None when the position words are missing (then it is a message).
  std::optional<bool> note(std::string_view rest) {
    NotePosition position;
    std::optional<std::string_view> after;
    // The position words are tried in this order, and "left" or "right" counts only when "of"
    // follows it. A keyword with nothing after it yields an empty rest, which then fails the colon
    // check.
    if ((after = note_position_rest(rest, "over"))) {
      position = NotePosition::Over;
    } else if (auto left = note_position_rest(rest, "left"); left && (after = note_position_rest(*left, "of"))) {
      position = NotePosition::LeftOf;
    } else if (auto right = note_position_rest(rest, "right"); right && (after = note_position_rest(*right, "of"))) {
      position = NotePosition::RightOf;
    } else {
      return std::nullopt;
    }
    std::size_t colon = after->find(':');
    // A note without a colon is refused, not read as a message.
    if (colon == std::string_view::npos) return false;
    std::vector<std::uint64_t> named;
    std::string_view names = after->substr(0, colon);
    std::size_t start = 0;
    // The names before the colon are split on commas, skipping empty pieces, so "A,,B" names two
    // participants. A third name refuses the note, and a single name is stored as both first and
    // second.
    while (start <= names.size()) {
      std::size_t comma = names.find(',', start);
      std::string_view piece = trim_white(names.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (!piece.empty()) {
        if (named.size() == 2) return false;
        auto p = declare_participant(d_, piece, std::nullopt);
        if (!p) return false;
        named.push_back(*p);
      }
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (named.empty()) return false;
    d_.items.push_back(Note{cleaned(after->substr(colon + 1)), named[0], named.back(), position});
    ++counted_;
    return true;
  }

  bool message(std::string_view stmt) {
    std::size_t at = std::string_view::npos;
    const Arrow* arrow = nullptr;
    // Finds the leftmost position where any arrow starts; at that position the first matching
    // table entry wins.
    for (std::size_t i = 0; i < stmt.size() && !arrow; ++i) {
      for (const auto& a : kArrows) {
        if (stmt.substr(i).starts_with(a.text)) {
          arrow = &a;
          at = i;
          break;
        }
      }
    }
    // An arrow at position 0 leaves no sender, so the statement is refused.
    if (!arrow || at == 0) return false;
    std::string_view after = stmt.substr(at + arrow->text.size());
    std::size_t colon = after.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view receiver = trim_white(after.substr(0, colon));
    ActivationMark mark = ActivationMark::NoMark;
    // A single "-" or "+" before the receiver marks a deactivation or an activation; "A->>+B: x"
    // activates B.
    if (!receiver.empty() && receiver.front() == '-') {
      mark = ActivationMark::Deactivate;
      receiver.remove_prefix(1);
    } else if (!receiver.empty() && receiver.front() == '+') {
      mark = ActivationMark::Activate;
      receiver.remove_prefix(1);
    }
    // The sender is declared before the receiver, so a new sender gets the lower index.
    auto from = declare_participant(d_, stmt.substr(0, at), std::nullopt);
    if (!from) return false;
    auto to = declare_participant(d_, receiver, std::nullopt);
    if (!to) return false;
    Message m;
    m.label = cleaned(after.substr(colon + 1));
    if (numbering_) {
      // The current number is taken, then next_ advances by the step, stopping at the uint64
      // maximum instead of wrapping.
      m.number = next_;
      next_ = next_ > std::numeric_limits<std::uint64_t>::max() - step_
                  ? std::numeric_limits<std::uint64_t>::max()
                  : next_ + step_;
    }
    m.from = *from;
    m.to = *to;
    m.dotted = arrow->dotted;
    m.both_ends = arrow->both_ends;
    m.head = arrow->head;
    m.mark = mark;
    d_.items.push_back(std::move(m));
    ++counted_;
    return true;
  }

  SequenceDiagram d_;
  std::vector<std::string> blocks_;
  bool numbering_ = false;
  std::uint64_t next_ = 1;
  std::uint64_t step_ = 1;
  std::size_t counted_ = 0;  // messages, notes, block starts and dividers
};

}  // namespace

std::optional<std::uint64_t> declare_participant(SequenceDiagram& diagram, std::string_view id,
                                                 std::optional<std::string_view> alias) {
  // The id is trimmed, and the label comes from the alias when one is given, else from the id. A
  // new id gets the next index, so each index equals its place in participants. A repeated id is
  // relabelled only when an alias comes with it.
  id = trim_white(id);
  if (id.empty()) return std::nullopt;
  std::string label = cleaned(alias ? *alias : id);
  if (label.empty()) return std::nullopt;
  auto [it, fresh] = diagram.ids.try_emplace(std::string(id), diagram.participants.size());
  if (fresh)
    diagram.participants.push_back(std::move(label));
  else if (alias)
    diagram.participants[it->second] = std::move(label);
  return it->second;
}

std::optional<std::string_view> note_position_rest(std::string_view text, std::string_view keyword) {
  // The keyword must be followed by white space or by nothing, so "overall" does not match "over"
  // and gives none.
  if (text.size() < keyword.size() || !ascii_iequal(text.substr(0, keyword.size()), keyword))
    return std::nullopt;
  std::string_view rest = text.substr(keyword.size());
  if (rest.empty()) return rest;
  std::size_t i = 0;
  if (!nolva::is_whitespace(tui::next_scalar(rest, i))) return std::nullopt;
  return trim_white(rest);
}

std::string numbered_label(const Message& message) {
  // A number 3 with the label "hi" gives "3. hi"; with an empty label it gives "3.".
  if (!message.number) return message.label;
  std::string out = std::to_string(*message.number) + ".";
  if (!message.label.empty()) out += " " + message.label;
  return out;
}

std::vector<std::string> required_words(const SequenceDiagram& diagram) {
  std::vector<std::string> words;
  // Collects the title, the participant labels, the block and divider keywords and labels, the
  // note labels and the numbered message labels. Ends and activations add nothing, and the sender
  // and receiver names are covered by the participants.
  auto add = [&](std::string_view text) {
    for (auto w : split_words(text)) words.emplace_back(w);
  };
  if (diagram.title) add(*diagram.title);
  for (const auto& p : diagram.participants) add(p);
  for (const auto& item : diagram.items) {
    if (auto* b = std::get_if<BlockStart>(&item)) {
      add(b->keyword);
      add(b->label);
    } else if (auto* d = std::get_if<Divider>(&item)) {
      add(d->keyword);
      add(d->label);
    } else if (auto* n = std::get_if<Note>(&item)) {
      add(n->label);
    } else if (auto* m = std::get_if<Message>(&item)) {
      add(numbered_label(*m));
    }
  }
  return words;
}

std::optional<SequenceDiagram> parse_sequence_diagram(const std::vector<std::string>& body) {
  Parser parser;
  // Stops at the first refused statement, or as soon as a limit is passed.
  for (const auto& stmt : body) {
    if (!parser.statement(stmt)) return std::nullopt;
    if (parser.over_limits()) return std::nullopt;
  }
  return parser.finish();
}

std::optional<std::vector<tui::Line>> render_sequence_diagram(const std::vector<std::string>& body,
                                                              std::uint16_t width,
                                                              const MarkdownPalette& palette) {
  auto diagram = parse_sequence_diagram(body);
  if (!diagram) return std::nullopt;
  // The words are computed once and used to check both the picture and the listing.
  auto words = required_words(*diagram);
  // The drawn picture is tried first; the item listing is used only when no picture is returned.
  if (auto picture = draw_sequence_diagram(*diagram, words, width, palette)) return picture;
  return list_sequence_diagram(*diagram, words, width, palette);
}

}  // namespace nolva::panes::viewer::mermaid::seq
