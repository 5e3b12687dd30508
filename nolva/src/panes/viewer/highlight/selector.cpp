// Injection selectors: a path of scope names matches a stack when its names
// match scopes of the stack in order (a name matches a scope equal to it or
// beginning with it and a dot); "-" negates, space joins, "," and "|" choose,
// parentheses group.
#include "panes/viewer/highlight/selector.hpp"

#include <cctype>

namespace nolva::panes::viewer::highlight {

// A parsed selector tree held by shared pointers to const nodes, so copies of a selector share one
// tree.
struct InjectionSelector::Node {
  enum class Kind : std::uint8_t { Path, Not, All, Any };
  Kind kind = Kind::Path;
  std::vector<std::string> names;                 // Path
  std::vector<std::shared_ptr<const Node>> parts;  // Not (one), All, Any
};

namespace {

using Node = InjectionSelector::Node;
using NodePtr = std::shared_ptr<const Node>;

// Because '-' is a name character, "c-string" is one name; a token that begins with '-' is still
// the negation, since advance tests for it first.
bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '_' || c == '-' ||
         c == '*' || c == '+' || c == '#';
}

class SelectorReader {
public:
  explicit SelectorReader(std::string_view s) : s_(s) { advance(); }

  // A token: a name, "L:"/"R:", or one of , | - ( ); empty at the end.
  const std::string& token() const { return token_; }
  void advance() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    token_.clear();
    if (pos_ == s_.size()) return;
    const char c = s_[pos_];
    // "L" or "R" counts as a side marker only when a colon follows directly; otherwise it starts a
    // name.
    if ((c == 'L' || c == 'R') && pos_ + 1 < s_.size() && s_[pos_ + 1] == ':') {
      token_ = s_.substr(pos_, 2);
      pos_ += 2;
    } else if (c == ',' || c == '|' || c == '-' || c == '(' || c == ')') {
      token_ = std::string(1, c);
      ++pos_;
    } else if (name_char(c)) {
      const std::size_t start = pos_;
      while (pos_ < s_.size() && name_char(s_[pos_])) ++pos_;
      token_ = s_.substr(start, pos_ - start);
    } else {
      // Each recursion consumes one character, so a run of stray characters still ends.
      ++pos_;  // a stray character: skipped
      advance();
    }
  }
  bool is_name() const {
    return !token_.empty() && token_ != "," && token_ != "|" && token_ != "-" && token_ != "(" &&
           token_ != ")" && token_ != "L:" && token_ != "R:";
  }

private:
  std::string_view s_;
  std::size_t pos_ = 0;
  std::string token_;
};

NodePtr parse_any(SelectorReader& r, int depth);

// A "-" negates only the next operand, but a name operand takes every following name, so "-a b"
// negates the path "a b".
NodePtr parse_operand(SelectorReader& r, int depth) {
  if (r.token() == "-") {
    r.advance();
    auto inner = parse_operand(r, depth);
    if (!inner) return nullptr;
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::Not;
    n->parts.push_back(inner);
    return n;
  }
  if (r.token() == "(") {
    r.advance();
    // Nesting deeper than 32 groups yields no operand, which ends the enclosing parse_all. A
    // missing ")" is tolerated.
    auto inner = depth < 32 ? parse_any(r, depth + 1) : nullptr;
    if (r.token() == ")") r.advance();
    return inner;
  }
  if (r.is_name()) {
    auto n = std::make_shared<Node>();
    while (r.is_name()) {
      n->names.push_back(r.token());
      r.advance();
    }
    return n;
  }
  return nullptr;
}

// Operands side by side must all match; returns null when not one operand could be read.
NodePtr parse_all(SelectorReader& r, int depth) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::All;
  while (auto operand = parse_operand(r, depth)) n->parts.push_back(operand);
  return n->parts.empty() ? nullptr : n;
}

// Alternatives that parse to nothing are dropped; an Any with no parts evaluates to false.
NodePtr parse_any(SelectorReader& r, int depth) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Any;
  for (;;) {
    if (auto part = parse_all(r, depth)) n->parts.push_back(part);
    if (r.token() != "," && r.token() != "|") break;
    r.advance();
  }
  return n;
}

// "string" matches "string.quoted" and "string", but not "strings".
bool scope_matches(std::string_view scope, std::string_view name) {
  return scope.starts_with(name) && (scope.size() == name.size() || scope[name.size()] == '.');
}

bool eval(const Node& n, const std::vector<std::string_view>& scopes) {
  switch (n.kind) {
    case Node::Kind::Path: {
      // Each name takes the first matching scope after the one the previous name took, so
      // "source.c string" matches the stack source.c, meta.x, string.quoted.
      std::size_t at = 0;
      for (const auto& name : n.names) {
        while (at < scopes.size() && !scope_matches(scopes[at], name)) ++at;
        if (at == scopes.size()) return false;
        ++at;
      }
      return true;
    }
    case Node::Kind::Not:
      return !eval(*n.parts.front(), scopes);
    case Node::Kind::All:
      for (const auto& p : n.parts)
        if (!eval(*p, scopes)) return false;
      return true;
    case Node::Kind::Any:
      for (const auto& p : n.parts)
        if (eval(*p, scopes)) return true;
      return false;
  }
  return false;
}

}  // namespace

bool InjectionSelector::matches(const std::vector<std::string_view>& scopes) const {
  // A default selector, with no root, matches nothing.
  return root != nullptr && eval(*root, scopes);
}

// At top level a "," or "|" starts a new selector with its own side marker: "L:a, b" gives two
// selectors, and only the first has priority -1.
std::vector<InjectionSelector> parse_injection_selector(std::string_view text) {
  std::vector<InjectionSelector> out;
  SelectorReader r(text);
  while (!r.token().empty()) {
    InjectionSelector sel;
    if (r.token() == "L:" || r.token() == "R:") {
      sel.priority = r.token() == "L:" ? -1 : 1;
      r.advance();
    }
    sel.root = parse_all(r, 0);
    if (sel.root) out.push_back(std::move(sel));
    // Past the separator, or past a token that starts nothing.
    if (!r.token().empty()) r.advance();
  }
  return out;
}

}  // namespace nolva::panes::viewer::highlight
