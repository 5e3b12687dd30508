#include "panes/viewer/highlight/syntax_set.hpp"

#include <gtest/gtest.h>

namespace nolva::panes::viewer::highlight {
namespace {

// A set of made-up syntaxes whose words and first lines overlap, so that
// each lookup has to pick the one defined last.
SyntaxSet overlapping_set() {
  auto syntax = [](std::string name, std::vector<std::string> ext, std::string first_line) {
    SyntaxReference s;
    s.name = std::move(name);
    s.file_extensions = std::move(ext);
    s.first_line_match = std::move(first_line);
    return s;
  };
  return SyntaxSet({syntax("Alpha", {"al", "shared", "Build"}, "^#!.*\\bscript\\b"),
                    syntax("Beta", {"be", "SHARED"}, "^#!.*\\bscript\\b"),
                    syntax("Shared", {"sh2"}, ""),
                    syntax("gamma", {"ga"}, "^<gamma>"),
                    syntax("Gamma", {"\xC3\xA9t"}, "")},
                   nullptr);
}

std::string name_of(const SyntaxReference* s) { return s == nullptr ? "<none>" : s->name; }

TEST(SyntaxSet, LookupsTakeTheLastDefinedMatch) {
  const SyntaxSet set = overlapping_set();
  struct Case {
    const char* how;
    const char* word;
    const char* syntax;
  } cases[] = {
      {"extension", "shared", "Beta"},     // both list it: the later wins
      {"extension", "Shared", "Beta"},     // ASCII case is ignored
      {"extension", "build", "Alpha"},     // a whole file name is just a longer word
      {"extension", "al", "Alpha"},
      {"extension", "Alpha", "<none>"},    // names are not extensions
      {"extension", "", "<none>"},
      {"extension", "\xC3\x89T", "<none>"},  // only ASCII letters fold
      {"extension", "\xC3\xA9T", "Gamma"},
      {"token", "shared", "Beta"},         // an extension beats a name defined later
      {"token", "SH2", "Shared"},
      {"token", "GAMMA", "Gamma"},         // two names equal but for case: the later
      {"token", "beta", "Beta"},
      {"token", "delta", "<none>"},
      {"first line", "#!/usr/bin/script -x", "Beta"},
      {"first line", "\xEF\xBB\xBF#!/usr/bin/script", "Beta"},  // a leading BOM is skipped
      {"first line", "\xEF\xBB\xBF<gamma>", "gamma"},
      {"first line", " #!/usr/bin/script", "<none>"},
      {"first line", "\xEF\xBB\xBF\xEF\xBB\xBF<gamma>", "<none>"},  // only one BOM
      {"first line", "", "<none>"},
  };
  for (const auto& c : cases) {
    const std::string how = c.how;
    const SyntaxReference* found = how == "extension" ? set.find_by_extension(c.word)
                                   : how == "token"   ? set.find_by_token(c.word)
                                                      : set.find_by_first_line(c.word);
    EXPECT_EQ(name_of(found), c.syntax) << how << " " << c.word;
  }
}

TEST(SyntaxSet, GrammarOnlyForItsOwnSyntaxes) {
  const SyntaxSet set = overlapping_set();
  SyntaxReference stranger;
  EXPECT_EQ(set.grammar(stranger), nullptr);
  EXPECT_EQ(set.grammar(set.syntaxes()[1]), nullptr);  // no library: nothing to build from
}

}  // namespace
}  // namespace nolva::panes::viewer::highlight
