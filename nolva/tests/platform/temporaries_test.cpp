#include "platform/temporaries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../test_files.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"

namespace nolva::platform {
namespace {

namespace fs = std::filesystem;

// What the end of the process removes: the temporaries noted and not yet
// forgotten, and nothing else, whatever order notes come and go in.
TEST(NotedTemporaries, TheEndRemovesWhatIsNotedAndNothingElse) {
  scratch::ScratchDir dir;
  const fs::path kept = dir.write("kept.tmp", "put in place");
  const fs::path left = dir.write("left.tmp", "cut short");
  const fs::path moved = dir.write("moved.tmp", "handed on");
  const fs::path bystander = dir.write("other.tmp", "not ours");
  NotedTemporary kept_note(kept);
  NotedTemporary left_note(left);
  NotedTemporary handed(moved);
  ASSERT_TRUE(kept_note.noted() && left_note.noted() && handed.noted());
  kept_note.forget();
  NotedTemporary holder = std::move(handed);
  EXPECT_FALSE(handed.noted());
  {
    NotedTemporary gone(dir.path() / "gone.tmp");  // a note whose owner is gone
  }
  dir.write("gone.tmp", "made after its note went");

  remove_noted_temporaries();
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(moved));
  EXPECT_TRUE(fs::exists(bystander));
  EXPECT_TRUE(fs::exists(dir.path() / "gone.tmp"));
  // Each once: a file of the same name made afterwards stays.
  dir.write("left.tmp", "again");
  remove_noted_temporaries();
  EXPECT_TRUE(fs::exists(left));
}

// A noted folder goes with what was noted in it, noted before or after it,
// but not with anything else inside.
TEST(NotedTemporaries, ANotedFolderGoesOnceWhatWasNotedInItHasGone) {
  scratch::ScratchDir dir;
  for (bool folder_first : {true, false}) {
    SCOPED_TRACE(folder_first ? "the folder noted first" : "the file noted first");
    const std::string name = folder_first ? "first" : "second";
    const fs::path folder = dir.path() / name;
    fs::create_directory(folder);
    const fs::path inside = dir.write(name + "/copy", "scratch");
    std::vector<NotedTemporary> notes;
    notes.emplace_back(folder_first ? folder : inside);
    notes.emplace_back(folder_first ? inside : folder);
    remove_noted_temporaries();
    EXPECT_FALSE(fs::exists(inside));
    EXPECT_FALSE(fs::exists(folder));
  }
  const fs::path kept_in = dir.path() / "kept";
  fs::create_directory(kept_in);
  dir.write("kept/other", "not noted");
  NotedTemporary note(kept_in);
  remove_noted_temporaries();
  EXPECT_TRUE(fs::exists(kept_in / "other"));
}

TEST(NotedTemporaries, AForkedCopyRemovesNoneOfItsParents) {
  if (host_is_windows()) GTEST_SKIP() << "no fork on this system";
  scratch::ScratchDir dir;
  const fs::path parents = dir.write("parent.tmp", "mine");
  NotedTemporary note(parents);
  auto child = run_in_forked_child([] { remove_noted_temporaries(); });
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_TRUE(fs::exists(parents));
  note.forget();
}

// A full table notes no more: such a temporary is left as before, and the
// notes that fit still work.
TEST(NotedTemporaries, AFullTableNotesNoMore) {
  scratch::ScratchDir dir;
  std::vector<NotedTemporary> notes;
  for (int i = 0; i < 200; ++i) notes.emplace_back(dir.path() / ("t" + std::to_string(i)));
  const auto noted = std::count_if(notes.begin(), notes.end(), [](const NotedTemporary& n) { return n.noted(); });
  EXPECT_GT(noted, 0);
  EXPECT_LT(noted, 200);
  EXPECT_FALSE(NotedTemporary(dir.path() / std::string(5000, 'n')).noted());
}

}  // namespace
}  // namespace nolva::platform
