// The set of syntax definitions stored in the program: each syntax's name,
// extensions and first-line pattern, and the lookups by token, extension and
// first line. Grammars are parsed on first use; the engine is elsewhere.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nolva::panes::viewer::highlight {

class Grammar;
class GrammarLibrary;

struct SyntaxReference {
  std::string name;
  std::vector<std::string> file_extensions;
  std::string scope;             // the grammar's scope name, "source.cpp"
  std::string first_line_match;  // empty when the grammar has none
  std::size_t index = 0;         // place in the set
};

class SyntaxSet {
public:
  SyntaxSet(std::vector<SyntaxReference> syntaxes, std::shared_ptr<GrammarLibrary> library);

  const std::vector<SyntaxReference>& syntaxes() const { return syntaxes_; }
  // Extension then name, ASCII case-insensitive; the last defined wins.
  const SyntaxReference* find_by_token(std::string_view token) const;
  // Extension (or whole file name), ASCII case-insensitive; the last defined wins.
  const SyntaxReference* find_by_extension(std::string_view extension) const;
  // The last syntax whose first-line pattern matches, a leading BOM left out.
  const SyntaxReference* find_by_first_line(std::string_view line) const;
  // The grammar of a syntax, built on first use; null when it cannot be.
  std::shared_ptr<const Grammar> grammar(const SyntaxReference& syntax) const;

  struct Lazy;

private:
  std::vector<SyntaxReference> syntaxes_;
  // Extensions and names in ASCII lower case, each to the last syntax that
  // has it: a code block asks for its syntax by token.
  std::unordered_map<std::string, std::size_t> by_extension_, by_name_;
  std::shared_ptr<GrammarLibrary> library_;
  std::shared_ptr<Lazy> lazy_;  // grammars and first-line patterns, made on first use
};

}  // namespace nolva::panes::viewer::highlight
