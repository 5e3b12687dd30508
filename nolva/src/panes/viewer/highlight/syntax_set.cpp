// Looking syntaxes up by token, extension and first line, and building each
// syntax's grammar once, on first use.
#include "panes/viewer/highlight/syntax_set.hpp"

#include <mutex>

#include "panes/viewer/highlight/grammar.hpp"
#include "panes/viewer/highlight/regex.hpp"

namespace nolva::panes::viewer::highlight {
namespace {

// Only the bytes A to Z change, so UTF-8 bytes above 0x7F pass through untouched and "CPP" and
// "cpp" give the same key.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The UTF-8 byte order mark, which find_by_first_line strips before matching.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

// A single mutex guards every member. `tried` is kept apart from `grammars` so that a grammar
// whose build gave null is not built again.
struct SyntaxSet::Lazy {
  std::mutex mutex;
  std::vector<std::unique_ptr<Regex>> first_line;  // made together on first use
  std::vector<std::shared_ptr<const Grammar>> grammars;
  std::vector<bool> tried;
};

// Each map entry is overwritten by any later syntax with the same key, which is why the last
// defined syntax wins a lookup.
SyntaxSet::SyntaxSet(std::vector<SyntaxReference> syntaxes, std::shared_ptr<GrammarLibrary> library)
    : syntaxes_(std::move(syntaxes)), library_(std::move(library)), lazy_(std::make_shared<Lazy>()) {
  for (std::size_t i = 0; i < syntaxes_.size(); ++i) {
    // The position is recorded so that grammar() can check that a reference really is this set's
    // element.
    syntaxes_[i].index = i;
    for (const auto& e : syntaxes_[i].file_extensions) by_extension_[ascii_lower(e)] = i;
    by_name_[ascii_lower(syntaxes_[i].name)] = i;
  }
  // Both vectors are sized here, so grammar() indexes them without growing them.
  lazy_->grammars.resize(syntaxes_.size());
  lazy_->tried.resize(syntaxes_.size());
}

const SyntaxReference* SyntaxSet::find_by_extension(std::string_view extension) const {
  auto it = by_extension_.find(ascii_lower(extension));
  return it == by_extension_.end() ? nullptr : &syntaxes_[it->second];
}

const SyntaxReference* SyntaxSet::find_by_token(std::string_view token) const {
  if (auto s = find_by_extension(token)) return s;
  auto it = by_name_.find(ascii_lower(token));
  return it == by_name_.end() ? nullptr : &syntaxes_[it->second];
}

const SyntaxReference* SyntaxSet::find_by_first_line(std::string_view line) const {
  if (line.starts_with(kBom)) line.remove_prefix(kBom.size());
  std::lock_guard lock(lazy_->mutex);
  // An empty vector means the patterns are not built yet; they are all made at once, one slot per
  // syntax and null where a syntax has no pattern, so slot i lines up with syntaxes_[i].
  if (lazy_->first_line.empty()) {
    for (const auto& s : syntaxes_)
      lazy_->first_line.push_back(s.first_line_match.empty() ? nullptr
                                                             : std::make_unique<Regex>(s.first_line_match));
  }
  const std::string safe = well_formed_utf8(line);
  Captures m;
  // The loop counts down from the end, so the last defined syntax that matches wins; a search
  // result of nullopt counts as no match.
  for (std::size_t i = syntaxes_.size(); i-- > 0;) {
    const auto& re = lazy_->first_line[i];
    if (re && re->search(safe, 0, true, true, m).value_or(false)) return &syntaxes_[i];
  }
  return nullptr;
}

std::shared_ptr<const Grammar> SyntaxSet::grammar(const SyntaxReference& syntax) const {
  // A copy of a SyntaxReference, or one from another set, fails the address check and gets null,
  // as does every syntax when no library was given.
  if (syntax.index >= syntaxes_.size() || &syntaxes_[syntax.index] != &syntax || !library_) return nullptr;
  std::lock_guard lock(lazy_->mutex);
  // Grammar::create runs at most once per syntax, and it runs while the lock is held, so
  // concurrent callers wait for that build.
  if (!lazy_->tried[syntax.index]) {
    lazy_->tried[syntax.index] = true;
    lazy_->grammars[syntax.index] = Grammar::create(library_, syntax.scope);
  }
  return lazy_->grammars[syntax.index];
}

}  // namespace nolva::panes::viewer::highlight
