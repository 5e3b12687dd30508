// How the quit prompt and the lines after the exit name what an end kept:
// the title takes every note's words or none, and a note on a line of its
// own gives up its words before the name of its file in drafts.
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

TEST(KeptNote, TheTitleTakesTheWordsOnlyWhenAllFit) {
  const std::string full = "unsaved t.txt kept in drafts/" + kName +
                           " · unsaved a.md kept as a recovery copy · unsaved pad text will be lost";
  EXPECT_EQ(quit_warning_line(notes(), str_width(full)), full);
  EXPECT_EQ(quit_warning_line(notes(), str_width(full) - 1), std::nullopt) << "never a cut name in the title";
  EXPECT_EQ(quit_warning_line({}, 0), "");
}

// A line of its own gives up the words, then "drafts/", before the name.
TEST(KeptNote, ALineOfItsOwnCutsTheNameLast) {
  const KeptNote kept = notes()[0];
  const std::string words = "unsaved t.txt kept in drafts/" + kName;
  const std::string brief = "drafts/" + kName + " holds unsaved t.txt";
  struct Case {
    std::size_t room;
    std::string expected;
  } cases[] = {
      {str_width(words), words},
      {str_width(words) - 1, brief},
      {str_width(brief) - 1, kName},
      {str_width(kName), kName},
      {10, "t.txt-b89…"},
  };
  for (const auto& c : cases) {
    const std::string line = kept_line(kept, c.room);
    EXPECT_EQ(line, c.expected) << c.room;
    EXPECT_LE(str_width(line), c.room);
  }
  EXPECT_EQ(kept_line(notes()[2], 80), "unsaved pad text will be lost");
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
