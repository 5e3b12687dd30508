// Keeping the queue at an end: which items go to drafts, in what order and
// words, and that a keeping never writes over an earlier run's file.
#include "panes/queue/keep.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../../test_files.hpp"
#include "panes/queue.hpp"

namespace nolva::panes {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lists a folder's entries, returning none when the folder is absent, since directory_iterator on
// a missing path throws.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  if (fs::exists(dir))
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

// Each test gets a queue rooted at repo and a drafts folder under profile, which is not created
// until something is kept there.
struct QueueKeepTest : ::testing::Test {
  scratch::ScratchDir dir;
  sync::FakeClock clock;
  QueuePane q = new_queue_pane(dir.path() / "repo", "claude", clock);
  fs::path drafts() const { return dir.path() / "profile" / "drafts"; }
  // add_item appends the item, and the helper then overwrites the status and mode of that last
  // item.
  void add(std::string text, ItemStatus status, DeliveryMode mode = DeliveryMode::Typed) {
    add_item(q, std::move(text));
    q.items.back().status = std::move(status);
    q.items.back().mode = mode;
  }
};

TEST_F(QueueKeepTest, ItemsNoAgentTookAndTheOneBeingWrittenAreKeptInQueueOrder) {
  add("waiting one", ItemStatus::pending());
  add("already typed", ItemStatus::sent());
  // An item started in the background has been taken by an agent, so like the sent one it is left
  // out.
  add("running in the background", ItemStatus::started("s-1"), DeliveryMode::Background);
  add("refused\nover two lines", ItemStatus::failed("claude not found"), DeliveryMode::Background);
  add("for a closed agent", ItemStatus::undeliverable());
  // The editor's text is kept as the last entry, trimmed of its surrounding spaces and newline.
  q.editor = "  half written  \n";

  auto keeping = queue_keeping(q);
  ASSERT_TRUE(keeping);
  // The count is the pending, failed and undeliverable items plus the text in the editor, which
  // makes 4.
  EXPECT_EQ(keeping->count, 4u);
  const std::string& t = keeping->text;
  EXPECT_EQ(t.find("already typed"), std::string::npos) << t;
  EXPECT_EQ(t.find("running in the background"), std::string::npos) << t;
  std::size_t at = 0;
  for (std::string_view expected :
       {"──── 1 of 4 · typed · waiting ────\nwaiting one\n",
        "──── 2 of 4 · background · failed: claude not found ────\nrefused\nover two lines\n",
        "──── 3 of 4 · typed · its agent had closed ────\nfor a closed agent\n",
        "──── 4 of 4 · being written ────\nhalf written\n"}) {
    // Each block is searched for after the end of the previous one, so the check also proves the
    // order.
    std::size_t found = t.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " in\n" << t;
    at = found + expected.size();
  }

  // keep_queue returns nothing on success and records the file it wrote in kept_copy.
  ASSERT_EQ(keep_queue(q, drafts(), clock), std::nullopt);
  ASSERT_TRUE(q.kept_copy);
  EXPECT_EQ(q.kept_copy->parent_path(), drafts());
  EXPECT_TRUE(q.kept_copy->filename().string().starts_with("queue-repo-")) << *q.kept_copy;
  // The file ends with the keeping text, and anything before it is not checked.
  EXPECT_TRUE(scratch::slurp(*q.kept_copy).ends_with(t));
  auto note = queue_kept_note(q);
  ASSERT_TRUE(note);
  EXPECT_EQ(disk::warning_text(*note), "4 queued items kept in drafts/" + q.kept_copy->filename().string());
}

TEST_F(QueueKeepTest, NothingLeftToKeepWritesNothingAndWarnsOfNothing) {
  add("done", ItemStatus::sent());
  // An editor holding only whitespace counts as empty, and the only item was already sent.
  q.editor = " \n ";
  EXPECT_EQ(queue_keeping(q), std::nullopt);
  EXPECT_EQ(keep_queue(q, drafts(), clock), std::nullopt);
  EXPECT_TRUE(files_in(drafts()).empty());
  EXPECT_EQ(queue_kept_note(q), std::nullopt);
}

TEST_F(QueueKeepTest, AKeepingReplacesOnlyThisRunsEarlierFileAndOnlyWhenTheItemsChanged) {
  // An earlier run's file under the name this keeping would take stays whole.
  fs::create_directories(drafts());
  // The name this keeping would take at the current clock time is given to another run's file
  // first.
  const fs::path earlier_run = drafts() / ("queue-" + disk::kept_copy_stem(q.root, clock) + ".txt");
  { std::ofstream(earlier_run) << "an earlier run's queue"; }

  add("one", ItemStatus::pending());
  ASSERT_EQ(keep_queue(q, drafts(), clock), std::nullopt);
  const fs::path first = *q.kept_copy;
  // The keeping chose another name rather than write over the existing file.
  EXPECT_NE(first, earlier_run);
  EXPECT_EQ(scratch::slurp(earlier_run), "an earlier run's queue");

  clock.advance(5s);
  ASSERT_EQ(keep_queue(q, drafts(), clock), std::nullopt);
  // Keeping the same items again five seconds later writes nothing new, so kept_copy still names
  // the first file.
  EXPECT_EQ(*q.kept_copy, first) << "the same items are not written again";

  q.editor = "two";
  auto stale = queue_kept_note(q);
  ASSERT_TRUE(stale);
  // With the editor holding "two", the note counts 2 items and treats them as lost, since the kept
  // file lacks the new one.
  EXPECT_EQ(disk::warning_text(*stale), "2 queued items will be lost") << "the file does not hold the new item yet";
  ASSERT_EQ(keep_queue(q, drafts(), clock), std::nullopt);
  EXPECT_NE(*q.kept_copy, first);
  // The rewrite replaces this run's earlier file, so only the other run's file and the new one
  // remain.
  EXPECT_FALSE(fs::exists(first)) << "this run's older file goes";
  EXPECT_TRUE(fs::exists(earlier_run));
  EXPECT_EQ(files_in(drafts()).size(), 2u);
}

// A quit kept the items, was cancelled, and then the items went: this run's
// file goes with them, whichever way the run ends next; another run's stays.
TEST_F(QueueKeepTest, AFileKeptByACancelledQuitGoesOnceNoPromptInItWaits) {
  fs::create_directories(drafts());
  // A file from another run, named in the same pattern, which no case may remove.
  const fs::path other_run = drafts() / "queue-repo-0000000000000000-20261216-000000.txt";
  { std::ofstream(other_run) << "another run's queue"; }
  struct Case {
    const char* how;
    void (*empty)(QueuePane&);
    bool by_quit;  // a second quit's keeping, else the loop's turn
  } cases[] = {
      {"delivered, at the next turn",
       [](QueuePane& q) {
         for (auto& item : q.items) item.status = ItemStatus::sent();
         q.editor.reset();
       },
       false},
      {"deleted, at the next turn",
       [](QueuePane& q) {
         q.items.clear();
         q.editor = " \n";
       },
       false},
      {"deleted, at the next quit",
       [](QueuePane& q) {
         q.items.clear();
         q.editor.reset();
       },
       true},
  };
  for (const auto& c : cases) {
    q.items.clear();
    add("one", ItemStatus::pending());
    q.editor = "two";
    // The keeping holds the pending item and the editor's "two".
    ASSERT_EQ(keep_queue(q, drafts(), clock), std::nullopt) << c.how;
    const fs::path kept = *q.kept_copy;
    q.editor.reset();
    // Once the editor is closed the pending item is still in the file, so drop_stale_queue_file
    // keeps it.
    drop_stale_queue_file(q);
    EXPECT_TRUE(fs::exists(kept)) << c.how << ": the waiting item is still in it";
    c.empty(q);
    if (c.by_quit)
      EXPECT_EQ(keep_queue(q, drafts(), clock), std::nullopt) << c.how;
    else
      drop_stale_queue_file(q);
    EXPECT_FALSE(fs::exists(kept)) << c.how;
    EXPECT_FALSE(q.kept_copy) << c.how;
    EXPECT_EQ(queue_kept_note(q), std::nullopt) << c.how;
    EXPECT_EQ(files_in(drafts()), std::vector<fs::path>{other_run}) << c.how;
    // Moves the clock so each case keeps at a new time.
    clock.advance(1s);
  }
}

// The end's keeper writes from a snapshot: its new file replaces this run's
// earlier one, which lists items that may have gone since.
TEST_F(QueueKeepTest, AKeepingWrittenFromASnapshotReplacesThisRunsEarlierFile) {
  add("delivered since", ItemStatus::pending());
  add("still waiting", ItemStatus::pending());
  ASSERT_EQ(keep_queue(q, drafts(), clock), std::nullopt);
  const fs::path earlier = *q.kept_copy;
  q.items.front().status = ItemStatus::sent();
  clock.advance(1s);
  // The snapshot holds only the item still waiting; passing the earlier path as kept_copy makes
  // the write replace that file.
  auto kept = write_queue_keeping(drafts(), q.root, queue_keeping(q)->text, q.kept_copy, clock);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_FALSE(fs::exists(earlier));
  EXPECT_EQ(files_in(drafts()), std::vector<fs::path>{*kept});
  EXPECT_EQ(scratch::slurp(*kept).find("delivered since"), std::string::npos) << scratch::slurp(*kept);
  EXPECT_NE(scratch::slurp(*kept).find("still waiting"), std::string::npos) << scratch::slurp(*kept);
}

TEST_F(QueueKeepTest, WithoutADraftsFolderTheItemsAreSaidToBeLost) {
  add("one", ItemStatus::pending());
  // With no drafts folder, keep_queue returns the reason in place of the empty result that means
  // success.
  EXPECT_EQ(keep_queue(q, std::nullopt, clock), "nowhere in your profile to keep it");
  auto note = queue_kept_note(q);
  ASSERT_TRUE(note);
  EXPECT_EQ(disk::warning_text(*note), "1 queued item will be lost");
  // A single item gets the singular "item" in both the warning and the line shown after exit.
  EXPECT_EQ(disk::after_exit_line(*note), "nolva could not keep 1 queued item");
}

}  // namespace
}  // namespace nolva::panes
