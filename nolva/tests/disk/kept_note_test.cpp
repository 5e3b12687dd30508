// How the quit prompt and the lines after the exit name what an end kept:
// a short title gives up the words before the names in drafts.
#include "disk/kept_note.hpp"

#include <gtest/gtest.h>

#include "text.hpp"

namespace nolva::disk {
namespace {

const std::string kName = "t.txt-b89a48ae17412bd6-20261216-112755.txt";

std::vector<KeptNote> notes() {
  return {{KeptNote::Kind::Kept, "unsaved t.txt", "/p/drafts/" + kName, {}},
          {KeptNote::Kind::RecoveryCopy, "unsaved a.md", "/p/drafts/a-00.txt", "opening a.md offers it back"},
          {KeptNote::Kind::Lost, "unsaved pad text", std::nullopt, {}}};
}

TEST(KeptNote, TheTitleGivesUpWordsBeforeTheNameInDrafts) {
  const std::string full = "unsaved t.txt kept in drafts/" + kName +
                           " · unsaved a.md kept as a recovery copy · unsaved pad text will be lost";
  const std::string brief =
      "drafts/" + kName + " holds unsaved t.txt · unsaved a.md kept as a recovery copy · unsaved pad text will be lost";
  struct Case {
    std::size_t room;
    std::string expected;
  } cases[] = {{str_width(full), full}, {str_width(full) - 1, brief}, {0, brief}};
  for (const auto& c : cases) EXPECT_EQ(quit_warning_line(notes(), c.room), c.expected) << c.room;
  EXPECT_LT(brief.find(kName), 8u) << "the name comes first, where a cut title still shows it";
}

TEST(KeptNote, TheLinesAfterTheExitGiveFullPaths) {
  std::vector<std::string> lines;
  for (const auto& n : notes()) lines.push_back(after_exit_line(n));
  EXPECT_EQ(lines, (std::vector<std::string>{"nolva kept unsaved t.txt in /p/drafts/" + kName,
                                             "nolva kept unsaved a.md as a recovery copy in /p/drafts/a-00.txt; opening a.md offers it back",
                                             "nolva could not keep unsaved pad text"}));
}

}  // namespace
}  // namespace nolva::disk
