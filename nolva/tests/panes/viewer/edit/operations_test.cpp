#include "panes/viewer/edit/operations.hpp"

#include <gtest/gtest.h>

#include "disk/recovery.hpp"
#include "edit_fixture.hpp"
#include "panes/viewer/edit/keep.hpp"

namespace nolva::panes::viewer {
namespace {

using testing::EditFixture;
using testing::put;
using testing::slurp;
using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;
namespace fs = std::filesystem;

// The files view on the fixture's workspace, its recovery copies in the
// fixture's drafts folder.
class EditOperationsTest : public EditFixture {
 protected:
  ViewerPane& pane() {
    if (!pane_) {
      pane_.emplace(new_viewer_pane(root()));
      pane_->drafts = drafts;
    }
    return *pane_;
  }
  // The page shows a file and e opens the edit view on it.
  EditSession& edit(const std::string& relative) {
    EXPECT_TRUE(open_document(pane(), root() / relative));
    EXPECT_EQ(open_edit_session(pane()), KeyOutcome::Handled);
    EXPECT_TRUE(pane().edit.has_value());
    return *pane().edit;
  }
  KeyOutcome key(KeyEvent k) { return edit_view_key(pane(), k); }
  KeyOutcome ctrl_s() { return key(KeyEvent::character('s', KeyModifiers::Control)); }
  KeyOutcome esc() { return key(KeyEvent::key(KeyCode::Esc)); }
  // A draw of the notices at a size where they fit.
  void draw() {
    tui::Buffer buf(tui::Rect{0, 0, 100, 30});
    (void)edit_notices(pane(), buf, tui::Rect{0, 0, 100, 30});
  }
  std::string page_text() {
    auto* doc = std::get_if<TextDocument>(&pane().document);
    return doc ? doc->text : std::string("(no text document)");
  }

  std::optional<ViewerPane> pane_;
};

TEST_F(EditOperationsTest, EscWithUnsavedTextKeepsItInThePageAndRefusesToLeave) {
  write("a.txt", "one\n");
  write("b.txt", "other\n");
  edit("a.txt");
  EXPECT_EQ(key(KeyEvent::character('X')), KeyOutcome::Handled);
  EXPECT_EQ(pane().unsaved_file_name(), "a.txt");
  EXPECT_EQ(pane().unsaved_path(), root() / "a.txt");
  EXPECT_EQ(esc(), KeyOutcome::Handled);
  ASSERT_TRUE(pane().edit.has_value());
  EXPECT_FALSE(pane().edit->editing);
  EXPECT_EQ(page_text(), "Xone\n");

  // Leaving the file, moving to another root: refused with the notice.
  EXPECT_FALSE(open_document(pane(), root() / "b.txt"));
  EXPECT_EQ(pane().notice, "a.txt has unsaved text: F1, E to save or discard it");
  EXPECT_FALSE(set_viewer_root(pane(), scratch_.path()));
  EXPECT_EQ(pane().root, root());
  EXPECT_EQ(page_text(), "Xone\n");

  // e goes back to the same text; Ctrl+S from the page ends the session.
  EXPECT_EQ(open_edit_session(pane()), KeyOutcome::Handled);
  EXPECT_TRUE(pane().edit->editing);
  EXPECT_EQ(esc(), KeyOutcome::Handled);
  EXPECT_EQ(save(pane()), KeyOutcome::Handled);
  EXPECT_FALSE(pane().edit.has_value());
  EXPECT_EQ(slurp(root() / "a.txt"), "Xone\n");
  EXPECT_EQ(page_text(), "Xone\n");
  EXPECT_TRUE(open_document(pane(), root() / "b.txt"));
}

TEST_F(EditOperationsTest, DiscardNeedsTheSecondXWithThePromptDrawnBetween) {
  write("a.txt", "one\n");
  edit("a.txt");
  key(KeyEvent::character('X'));
  esc();
  ASSERT_TRUE(pane().edit.has_value());

  // x, then another key: the prompt goes and the next x only asks again.
  discard_edit(pane(), take_discard_prompt(pane()));
  draw();
  EXPECT_EQ(pane().edit->discard_prompt, DiscardPrompt::Shown);
  (void)take_discard_prompt(pane());  // what every key of the view does first
  EXPECT_EQ(pane().edit->discard_prompt, DiscardPrompt::Off);
  discard_edit(pane(), take_discard_prompt(pane()));
  ASSERT_TRUE(pane().edit.has_value());
  EXPECT_EQ(pane().edit->discard_prompt, DiscardPrompt::Asked);

  // x, the prompt is drawn, x: the text is thrown away and the file shown as on disk.
  draw();
  discard_edit(pane(), take_discard_prompt(pane()));
  EXPECT_FALSE(pane().edit.has_value());
  EXPECT_EQ(page_text(), "one\n");
  EXPECT_EQ(slurp(root() / "a.txt"), "one\n");
}

TEST_F(EditOperationsTest, ADiscardPromptThatWasNotDrawnDoesNotDiscard) {
  write("a.txt", "one\n");
  edit("a.txt");
  key(KeyEvent::character('X'));
  esc();
  discard_edit(pane(), take_discard_prompt(pane()));
  // Too small to show it: still only asked.
  tui::Buffer buf(tui::Rect{0, 0, 100, 1});
  (void)edit_notices(pane(), buf, tui::Rect{0, 0, 100, 1});
  discard_edit(pane(), take_discard_prompt(pane()));
  ASSERT_TRUE(pane().edit.has_value());
  EXPECT_TRUE(holds_unsaved(*pane().edit));
}

TEST_F(EditOperationsTest, AFileThatCannotBeEditedNamesTheRecoveryCopyKeptForIt) {
  const auto bin = write("data.bin", std::string("a\0b", 3));
  ASSERT_EQ(disk::write_recovery_copy(*drafts, root(), fs::canonical(bin), "kept", std::nullopt, clock), std::nullopt);
  ASSERT_TRUE(open_document(pane(), bin));
  EXPECT_EQ(open_edit_session(pane()), KeyOutcome::Handled);
  EXPECT_FALSE(pane().edit.has_value());
  ASSERT_TRUE(pane().edit_notice.has_value());
  EXPECT_EQ(pane().edit_notice->rfind("data.bin is read-only here. ", 0), 0u) << *pane().edit_notice;
  EXPECT_NE(pane().edit_notice->find(" Unsaved text for it from an earlier session is in " +
                                     disk::recovery_copy_path(*drafts, fs::canonical(bin)).string() + "."),
            std::string::npos)
      << *pane().edit_notice;
}

TEST_F(EditOperationsTest, ANewFileTakesItsNeighboursLineEndingsAndLeavesNothingWhenLeftEmpty) {
  write("win/old.txt", "a\r\nb\r\n");
  ListOutcome named{ListOutcome::Kind::NewFile, false, root() / "win", "sub/new.txt"};
  pane().browse.new_name = "sub/new.txt";
  EXPECT_EQ(apply_list_outcome(pane(), named), KeyOutcome::Handled);
  ASSERT_TRUE(pane().edit.has_value());
  EXPECT_EQ(pane().edit->line_ending, disk::LineEnding::Crlf);
  EXPECT_FALSE(pane().edit->read_bytes.has_value());
  EXPECT_EQ(pane().mode, ViewerMode::Page);

  // Esc with nothing typed: back to the list, no file made.
  EXPECT_EQ(esc(), KeyOutcome::Handled);
  EXPECT_FALSE(pane().edit.has_value());
  EXPECT_EQ(pane().mode, ViewerMode::List);
  EXPECT_FALSE(fs::exists(root() / "win/sub"));

  // Typed and saved: the folder is made and the text has CRLF breaks.
  pane().browse.new_name = "sub/new.txt";
  apply_list_outcome(pane(), named);
  key(KeyEvent::character('h'));
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_EQ(ctrl_s(), KeyOutcome::Handled);
  EXPECT_EQ(slurp(root() / "win/sub/new.txt"), "h\r\n");
  ASSERT_TRUE(pane().last_save.has_value());
  EXPECT_EQ(pane().last_save->bytes, "h\r\n");
}

TEST_F(EditOperationsTest, OurOwnSaveReportedByTheWatcherChangesNothing) {
  const auto file = write("a.txt", "one\n");
  edit("a.txt");
  key(KeyEvent::character('X'));
  ASSERT_EQ(ctrl_s(), KeyOutcome::Handled);
  EXPECT_EQ(on_file_changed(pane(), file), 0);
  EXPECT_EQ(pane().edit->disk_change, std::nullopt);
  EXPECT_EQ(pane().edit->message, std::nullopt);
  EXPECT_EQ(on_file_changed(pane(), root() / "elsewhere.txt"), 2);

  // Another program writes while text is unsaved: warned, and Ctrl+S refuses once.
  key(KeyEvent::character('Y'));
  put(file, "theirs\n");
  EXPECT_EQ(on_file_changed(pane(), file), 1);
  EXPECT_EQ(ctrl_s(), KeyOutcome::Handled);
  EXPECT_EQ(slurp(file), "theirs\n");
  draw();
  EXPECT_EQ(ctrl_s(), KeyOutcome::Handled);
  EXPECT_EQ(slurp(file), "XYone\n");
}

TEST_F(EditOperationsTest, QuitKeepsTheTextAndTheNextOpeningOffersAndResumesIt) {
  write("a.txt", "one\n");
  edit("a.txt");
  key(KeyEvent::character('X'));
  EXPECT_EQ(pane().quit_warning(), "unsaved a.txt will be lost");
  pane().keep_unsaved_on_quit();
  EXPECT_EQ(pane().quit_warning(), "unsaved a.txt kept as a recovery copy");
  pane_.reset();

  ASSERT_TRUE(open_document(pane(), root() / "a.txt"));
  EXPECT_EQ(pane().recovery_offer,
            "Unsaved text for a.txt from a moment ago is kept in a recovery copy · e to resume it.");
  EXPECT_EQ(open_edit_session(pane()), KeyOutcome::Handled);
  EXPECT_EQ(pane().edit->editor.buffer.text(), "Xone\n");
  EXPECT_EQ(pane().recovery_offer, std::nullopt);

  // Undo takes the text back: the copy goes, and nothing is offered again.
  EXPECT_EQ(key(KeyEvent::character('z', KeyModifiers::Control)), KeyOutcome::Handled);
  EXPECT_EQ(pane().edit->editor.buffer.text(), "one\n");
  esc();
  EXPECT_FALSE(pane().edit.has_value());
  ASSERT_TRUE(open_document(pane(), root() / "a.txt"));
  EXPECT_EQ(pane().recovery_offer, std::nullopt);
}

}  // namespace
}  // namespace nolva::panes::viewer
