// The parser's state between lines (the stack of open begin/end and
// begin/while rules of one grammar) and the parsing of one line into scope
// operations. The rules themselves live in the grammar; this is the value.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "panes/viewer/highlight/scope.hpp"
#include "panes/viewer/highlight/shared_stack.hpp"

namespace nolva::panes::viewer::highlight {

class Grammar;

// One open rule: which rule, the scopes it pushed and, when its end or while
// pattern refers back into the begin match, that pattern made concrete.
struct StackFrame {
  std::uint32_t rule = 0;
  Scope name_scope = kNoScope;
  Scope content_scope = kNoScope;
  std::string end_source;  // empty unless the end or while pattern had back-references
  bool begin_captured_eol = false;  // the begin match reached the line feed
  friend bool operator==(const StackFrame&, const StackFrame&) = default;
};

// The most rules a state holds open, the grammar's own included: past it a
// begin rule is not opened, and the text goes on as the innermost rule's
// content. No real text nests so deep; a text of constructs that open and
// never close would otherwise make each line cost its whole depth.
inline constexpr std::size_t kMostOpenRules = 256;

// Copied freely, at the cost of a reference; two states that compare equal
// parse every following line alike.
struct ParseState {
  std::shared_ptr<const Grammar> grammar;
  SharedStack<StackFrame> stack;
  bool first_line = true;  // the syntax's own scope is pushed at the start of the first line

  friend bool operator==(const ParseState& a, const ParseState& b) {
    return a.grammar == b.grammar && a.first_line == b.first_line && a.stack == b.stack;
  }
};

enum class ParseError : std::uint8_t {
  NoGrammar,   // the state belongs to no grammar
  Runaway,     // the line took more steps than a line may
  RegexLimit,  // a pattern gave up inside the regular-expression engine
};

// Parses one line (ending in a line feed) from `state`, advancing it, and
// appends the line's scope operations to `ops`. On an error the state is left
// where parsing stopped and `ops` holds the operations up to there, so that a
// scope stack kept beside the state can follow it.
std::expected<void, ParseError> parse_line(ParseState& state, std::string_view line, ScopeOps& ops);

// The same, for a caller that has no use for a failed line's operations.
std::expected<ScopeOps, ParseError> parse_line(ParseState& state, std::string_view line);

}  // namespace nolva::panes::viewer::highlight
