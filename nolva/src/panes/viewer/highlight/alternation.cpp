// Literal alternations factored into prefix trees. The engine tries an
// alternation's branches in order; at one position the words that match are
// prefixes of one another, so the tree keeps the order when, at each node,
// the word ending there comes before or after every word below one branch.
// Branches that start with different characters never match together.
#include "panes/viewer/highlight/alternation.hpp"

#include <optional>
#include <vector>

#include "panes/viewer/highlight/pattern_syntax.hpp"

namespace nolva::panes::viewer::highlight {
namespace {

// Fewer words than this gain nothing from factoring.
constexpr std::size_t kMinWords = 4;

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

class Trie {
public:
  explicit Trie(const std::vector<std::string_view>& words) : nodes_(1) {
    for (std::size_t i = 0; i < words.size(); ++i) insert(words[i], int(i));
  }

  // The alternation the tree stands for, or nothing when it cannot keep the
  // words' order.
  std::optional<std::string> pattern() const {
    std::string out;
    if (!emit(0, out, false)) return std::nullopt;
    return out;
  }

private:
  struct Node {
    std::vector<std::pair<char, std::size_t>> children;  // in order of first appearance
    int word = -1;          // the index of the word ending here
    int low = 0, high = 0;  // the least and greatest index of the words from here down
  };

  void insert(std::string_view word, int index) {
    // A repeated word only repeats a try that already failed: the first stands.
    std::size_t at = 0;
    for (char c : word) {
      at = child(at, c);
      if (at == 0) break;
    }
    if (at != 0 && nodes_[at].word >= 0) return;
    at = 0;
    for (char c : word) {
      std::size_t next = child(at, c);
      if (next == 0) {
        next = nodes_.size();
        nodes_[at].children.emplace_back(c, next);
        nodes_.push_back(Node{{}, -1, index, index});
      }
      nodes_[next].high = index;
      at = next;
    }
    nodes_[at].word = index;
  }

  std::size_t child(std::size_t at, char c) const {
    for (const auto& [ch, next] : nodes_[at].children)
      if (ch == c) return next;
    return 0;
  }

  // The branches below `at`, in a group of their own when `wrap` and more
  // than one.
  bool emit(std::size_t at, std::string& out, bool wrap) const {
    const Node& node = nodes_[at];
    std::vector<std::string> before, after;
    for (const auto& [c, child] : node.children) {
      const Node& n = nodes_[child];
      std::string branch(1, c);
      if (!emit(child, branch, true)) return false;
      if (node.word < 0 || n.high < node.word) before.push_back(std::move(branch));
      else if (n.low > node.word) after.push_back(std::move(branch));
      else return false;  // the word here falls between words below one branch
    }
    std::vector<std::string> parts = std::move(before);
    if (node.word >= 0 && !node.children.empty()) parts.emplace_back();
    for (auto& p : after) parts.push_back(std::move(p));
    if (parts.size() == 1) {
      out += parts[0];
      return true;
    }
    if (parts.empty()) return true;
    if (wrap) out += "(?:";
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) out += '|';
      out += parts[i];
    }
    if (wrap) out += ')';
    return true;
  }

  std::vector<Node> nodes_;
};

// The words of a group's content when it is nothing but word|word|...
std::optional<std::vector<std::string_view>> literal_words(std::string_view content) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= content.size(); ++i) {
    if (i == content.size() || content[i] == '|') {
      if (i == start) return std::nullopt;
      words.push_back(content.substr(start, i - start));
      start = i + 1;
    } else if (!is_word_char(content[i])) {
      return std::nullopt;
    }
  }
  if (words.size() < kMinWords) return std::nullopt;
  return words;
}

}  // namespace

std::string factor_literal_alternations(std::string_view source) {
  struct Replacement {
    std::size_t begin, end;
    std::string text;
  };
  std::vector<Replacement> replacements;
  std::vector<std::size_t> open;  // where each open group's content starts
  const std::string original(source);
  for (std::size_t i = 0; i < source.size();) {
    const char c = source[i];
    if (c == '\\') {
      auto end = skip_escape(source, i);
      if (!end) return original;
      i = *end;
    } else if (c == '[') {
      auto end = skip_class(source, i);
      if (!end) return original;
      i = *end;
    } else if (c == '(') {
      // Options, comments, absence and conditions: not worth reading.
      auto group = open_group(source, i);
      if (!group) return original;
      open.push_back(group->content);
      i = group->content;
    } else if (c == ')') {
      if (open.empty()) return original;
      const std::size_t begin = open.back();
      open.pop_back();
      if (auto words = literal_words(source.substr(begin, i - begin)))
        if (auto text = Trie(*words).pattern()) replacements.push_back({begin, i, std::move(*text)});
      ++i;
    } else {
      ++i;
    }
  }
  if (!open.empty() || replacements.empty()) return original;
  std::string out;
  std::size_t at = 0;
  for (const auto& r : replacements) {
    out.append(source.substr(at, r.begin - at));
    out += r.text;
    at = r.end;
  }
  out.append(source.substr(at));
  return out;
}

}  // namespace nolva::panes::viewer::highlight
