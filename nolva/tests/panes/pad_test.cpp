/*
 * Tests the scratch pad pane: typing and pasting into its editor, switching to a rendered view and
 * back, saving to a file on a fake clock, and the notices it draws above the text. Each test
 * drives the fixture's pad with keys, pastes and mouse events, then draws it into a fresh buffer
 * and reads rows, colours and the caret back. Timed saves happen only when a test advances the
 * FakeClock and then calls tick. The pad reads and saves scratch/work.md inside a ScratchDir, so a
 * second pane on the same path sees what the first one saved.
 */
#include "panes/pad.hpp"

#include <gtest/gtest.h>

#include <vector>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "../test_files.hpp"
#include "panes/viewer/markdown_palette.hpp"
#include "platform/host.hpp"
#include "../drawn_text.hpp"
#include "../key_events.hpp"

namespace nolva::panes {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;

using drawn::Screen;

using key_events::ch;

// The members are declared with dir and clock first because pad's initializer uses dir.path(),
// file() and clock. Members are built in declaration order, so moving pad above them would hand it
// an unbuilt directory and clock.
class PadPaneTest : public ::testing::Test {
 protected:
  scratch::ScratchDir dir;
  sync::FakeClock clock;
  // Nothing creates this file until the pad saves, which is why tests can check that it does not
  // exist yet.
  fs::path file() const { return dir.path() / "scratch" / "work.md"; }
  PadPane pad{dir.path(), file(), Theme::Dark, clock};

  // Each call renders into a new buffer of the given size, 40 by 10 unless a test asks otherwise.
  // Nothing drawn by an earlier call carries over into the rows a test reads.
  Screen draw(std::uint16_t width = 40, std::uint16_t height = 10) {
    Screen s{tui::Buffer(tui::Rect{0, 0, width, height})};
    tui::Frame frame{s.buffer};
    pad.render(frame, tui::Rect{0, 0, width, height});
    return s;
  }
  // Calls value() on the result, so any test that uses this helper expects handle_key to succeed.
  KeyOutcome key(const KeyEvent& k) { return pad.handle_key(k).value(); }
  void type(std::string_view text) {
    // A newline goes in as the Enter key and any other byte as a plain character. Because
    // ASSERT_EQ sits in a void helper, a failure returns from type only and the calling test keeps
    // running.
    for (char c : text) ASSERT_EQ(key(c == '\n' ? KeyEvent::key(KeyCode::Enter) : ch(c)), KeyOutcome::Handled);
  }
  // Only the kind is set, so the event carries the default column and row.
  KeyOutcome wheel(pty::MouseEventKind kind) {
    return pad.handle_mouse(pty::MouseEvent{.kind = kind}).value();
  }
};

TEST_F(PadPaneTest, AnEmptyPadWelcomesBelowTheCaretLineWhileEditingAndFromTheTopRendered) {
  Screen s = draw();
  EXPECT_EQ(pad.title(), "pad");
  // The footer names the key that switches views; in rendered mode it names the plain t that
  // switches back.
  EXPECT_EQ(pad.footer(), "alt+t→rendered");
  EXPECT_TRUE(pad.takes_typing());
  EXPECT_EQ(s.row(0), "");
  EXPECT_EQ(s.row(1), "This is the scratch pad. Write here");
  EXPECT_EQ(s.buffer.at(0, 1).fg, viewer::kDarkPalette.muted);
  EXPECT_EQ(s.buffer.at(0, 0).bg, viewer::kDarkPalette.background);
  // The caret sits on the empty top row, which is why the welcome starts one row lower while
  // editing.
  EXPECT_EQ(pad.caret(), (std::pair<std::uint16_t, std::uint16_t>{0, 0}));

  // Alt+t switches to the rendered view, where nothing is typed and there is no caret.
  EXPECT_EQ(key(ch('t', KeyModifiers::Alt)), KeyOutcome::Handled);
  s = draw();
  EXPECT_EQ(pad.title(), "pad · rendered");
  EXPECT_EQ(pad.footer(), "t→editing");
  EXPECT_FALSE(pad.takes_typing());
  EXPECT_EQ(s.row(0), "This is the scratch pad. Write here");
  EXPECT_EQ(pad.caret(), std::nullopt);
}

// Timing trace: "!" lands at 1500 ms and restarts the two-second wait. At 1500+1999 ms the tick
// does not save. One more millisecond makes exactly 2000 ms since the last edit, and that tick
// saves.
TEST_F(PadPaneTest, TypingSavesTwoSecondsAfterTheLastEditAndTheNextRunReadsItBack) {
  type("# Plan\n- ship");
  // The clock has not moved since the keys were typed, so the pending save is dated to that
  // moment.
  EXPECT_EQ(pad.unsaved_since(), clock.now());
  clock.advance(1500ms);
  type("!");  // every edit restarts the wait
  clock.advance(1999ms);
  EXPECT_FALSE(pad.tick());
  EXPECT_FALSE(fs::exists(file()));
  clock.advance(1ms);
  // tick reports only a change that needs a redraw; a save that succeeds needs none.
  EXPECT_FALSE(pad.tick()) << "a save that succeeds shows nothing new";
  EXPECT_EQ(scratch::slurp(file()), "# Plan\n- ship!");
  EXPECT_EQ(pad.unsaved_since(), std::nullopt);

  // A second pane on the same path loads the saved text and puts the caret at its end: column 7,
  // after the seven characters of "- ship!", on row 1.
  PadPane next{dir.path(), file(), Theme::Dark, clock};
  Screen s{tui::Buffer(tui::Rect{0, 0, 40, 10})};
  tui::Frame frame{s.buffer};
  next.render(frame, tui::Rect{0, 0, 40, 10});
  EXPECT_EQ(s.row(0), "# Plan");
  EXPECT_EQ(s.row(1), "- ship!");
  EXPECT_EQ(next.caret(), (std::pair<std::uint16_t, std::uint16_t>{7, 1}));
}

// Steady typing never pauses for two seconds: the pad is saved once ten
// seconds of edits are unsaved, and every ten seconds while they go on.
TEST_F(PadPaneTest, SteadyTypingIsSavedEveryTenSeconds) {
  // Trace with a key every 500 ms and a tick right after each key. The idle wait never reaches two
  // seconds. The first unsaved key, i=0 at 0 ms, is 10 s old at i=20, which saves. The next
  // unsaved key, i=21 at 10500 ms, reaches 10 s at i=41.
  std::vector<int> saved_at;  // the keys, counted from 0, each followed by a save
  for (int i = 0; i < 50; ++i) {
    type("x");
    // The flag is read before tick, so a save shows up as a change from unsaved to saved.
    const bool unsaved = pad.has_unsaved_edits();
    (void)pad.tick();
    if (unsaved && !pad.has_unsaved_edits()) saved_at.push_back(i);
    clock.advance(500ms);
  }
  EXPECT_EQ(saved_at, (std::vector<int>{20, 41}));
  // Keys 0 to 41 were saved; keys 42 to 49 are still waiting when the loop ends.
  EXPECT_EQ(scratch::slurp(file()), std::string(42, 'x'));
}

TEST_F(PadPaneTest, ALongPadOpensAtItsEndWhereTheCaretIsAndTheFirstKeyTypesInSight) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += fmt::format("{}line {}", i > 1 ? "\n" : "", i);
  // Read by the first draw, or by a first key that moves nothing.
  for (bool first_key : {false, true}) {
    SCOPED_TRACE(first_key ? "first key" : "first draw");
    // The file is rewritten for each case, so both start from the same 30 lines whatever the
    // previous case typed.
    dir.write("scratch/work.md", text);
    // Assigning replaces the fixture's pad with one that has not read the file yet.
    pad = PadPane{dir.path(), file(), Theme::Dark, clock};
    // Ctrl+S with nothing unsaved moves nothing, yet it is enough to load the file before the
    // first draw.
    if (first_key) { EXPECT_EQ(key(ch('s', KeyModifiers::Control)), KeyOutcome::Ignored); }
    Screen s = draw(20, 10);  // too narrow for a scrollbar
    EXPECT_EQ(s.row(9), "line 30");
    EXPECT_EQ(pad.caret(), (std::pair<std::uint16_t, std::uint16_t>{7, 9}));
    type("!");
    s = draw(20, 10);
    EXPECT_EQ(s.row(9), "line 30!");
  }
}

TEST_F(PadPaneTest, CtrlSSavesOnlyWhatIsUnsavedAndUndoingToTheSavedTextNeedsNoSave) {
  // With nothing typed, Ctrl+S neither creates the file nor reports a change.
  EXPECT_EQ(key(ch('s', KeyModifiers::Control)), KeyOutcome::Ignored);
  EXPECT_FALSE(fs::exists(file()));

  type("abc");
  // A successful save returns Ignored because no notice appeared or went; Handled here signals
  // something to redraw.
  EXPECT_EQ(key(ch('s', KeyModifiers::Control)), KeyOutcome::Ignored) << "saved, and no notice changed";
  EXPECT_EQ(scratch::slurp(file()), "abc");

  type("de");
  EXPECT_TRUE(pad.has_unsaved_edits());
  // Undo removes "de" and leaves exactly the saved "abc", which counts as nothing unsaved.
  EXPECT_EQ(key(ch('z', KeyModifiers::Control)), KeyOutcome::Handled);
  EXPECT_FALSE(pad.has_unsaved_edits()) << "back at the saved text";
  clock.advance(1h);
  // An hour later tick still writes nothing, because the text matches the file.
  EXPECT_FALSE(pad.tick());
  EXPECT_EQ(scratch::slurp(file()), "abc");
}

TEST_F(PadPaneTest, AFileChangedOnDiskIsLeftAloneAndTheNoticeStandsAboveTheText) {
  // The first draw loads the pad while the file does not exist yet.
  draw();
  type("mine");
  // This save succeeds and writes "mine", which the next line then overwrites from outside the
  // pad.
  key(ch('s', KeyModifiers::Control));
  std::ofstream(file(), std::ios::binary) << "the other window's text";
  type(" more");
  // The pad sees that the file changed on disk, so it does not write. It returns Handled because a
  // notice now needs drawing.
  EXPECT_EQ(key(ch('s', KeyModifiers::Control)), KeyOutcome::Handled);
  EXPECT_EQ(scratch::slurp(file()), "the other window's text");

  Screen s = draw(60, 12);
  EXPECT_TRUE(s.row(0).starts_with("nolva did not save the scratch pad:"));
  EXPECT_EQ(s.buffer.at(0, 0).fg, tui::colors::Red);
  // notice_rows is the height the notice takes above the text; the text and the caret shift down
  // by that many rows.
  const std::uint16_t n = pad.notice_rows();
  ASSERT_GT(n, 2);
  EXPECT_EQ(s.row(n), "mine more");
  // The caret is at column 9, after "mine more", on row n, the first row below the notice.
  EXPECT_EQ(pad.caret(), (std::pair<std::uint16_t, std::uint16_t>{9, n}));

  // A click on the notice leaves the caret; one on the text moves it.
  EXPECT_EQ(pad.handle_mouse({.kind = pty::MouseEventKind::Down, .column = 2, .row = 0}).value(),
            KeyOutcome::Ignored);
  // A click on the text row at column 2 moves the caret there, and the next draw reports it.
  EXPECT_EQ(pad.handle_mouse({.kind = pty::MouseEventKind::Down, .column = 2, .row = n}).value(),
            KeyOutcome::Handled);
  draw(60, 12);
  EXPECT_EQ(pad.caret(), (std::pair<std::uint16_t, std::uint16_t>{2, n}));

  // With one row the text keeps it.
  draw(60, 1);
  // With one row there is no room for the notice, so it takes no rows.
  EXPECT_EQ(pad.notice_rows(), 0);
}

TEST_F(PadPaneTest, APasteThatWouldPassTheLimitIsRefusedWholeAndSaidSo) {
  const std::string refused =
      "That would not fit. The pad holds 64 KiB, and what will not fit is turned away whole rather than trimmed to "
      "the room left, so nothing was added.";
  // Joins the notice rows with a space after each, so a notice wrapped over several rows compares
  // as one sentence.
  auto notices = [&](std::uint16_t width) {
    Screen s = draw(width, 20);
    std::string out;
    for (std::uint16_t y = 0; y < pad.notice_rows(); ++y) out += s.row(y) + " ";
    return out;
  };
  // Fills the pad to 10 bytes under the limit, so the 11-byte paste that follows would pass it by
  // one.
  ASSERT_EQ(pad.paste(std::string(pad::kPadLimit - 10, 'a')).value(), KeyOutcome::Handled);
  // The refused paste still returns Handled, because the refusal notice has to be drawn.
  EXPECT_EQ(pad.paste(std::string(11, 'b')).value(), KeyOutcome::Handled);
  EXPECT_EQ(pad.store().editor.buffer.text_size(), pad::kPadLimit - 10) << "nothing of it went in";
  EXPECT_EQ(notices(200), refused + " ");
  type("c");
  EXPECT_EQ(notices(200), "") << "the next edit that fits clears it";
  // The typed "c" left 9 bytes of room, so these 9 bytes fill the pad exactly to the limit and are
  // accepted. The notice then says the pad is full.
  EXPECT_EQ(pad.paste(std::string(9, 'd')).value(), KeyOutcome::Handled);
  EXPECT_EQ(notices(200),
            "The pad is full at 64 KiB and will take nothing more. Move some of what is here somewhere else to make "
            "room. ");
  // An empty paste changes nothing and reports Ignored.
  EXPECT_EQ(pad.paste("").value(), KeyOutcome::Ignored);
}

TEST_F(PadPaneTest, TheRenderingOpensWhereTheEditorWasAndScrollsByItsOwnKeys) {
  std::string text;
  // 202 lines, "- item 0" to "- item 201", with the final newline removed.
  for (int i = 0; i < 202; ++i) text += "- item " + std::to_string(i) + "\n";
  text.pop_back();
  ASSERT_EQ(pad.paste(text).value(), KeyOutcome::Handled);
  draw(40, 10);  // the caret at the end: the editor shows its last top line
  ASSERT_EQ(pad.view_scroll().top, 192u);
  // 32 wheel notches move the top from 192 to 96, three lines per notch.
  for (int i = 0; i < 32; ++i) wheel(pty::MouseEventKind::ScrollUp);
  ASSERT_EQ(pad.view_scroll().top, 96u);

  key(ch('t', KeyModifiers::Alt));
  Screen s = draw(40, 10);
  const std::size_t last = pad.view_scroll().max_top();
  ASSERT_GT(last, 0u);
  // The rendered view opens at the same fraction of its own range: 96 of 192 is half, so it opens
  // at last/2, which is mid.
  EXPECT_EQ(pad.view_scroll().top, last * 96 / 192);
  EXPECT_EQ(s.row(0).find("- item"), std::string::npos) << "list markers are drawn, not the source: " << s.row(0);

  struct Step {
    KeyEvent key;
    std::size_t top;
  };
  const std::size_t mid = last / 2;
  // Each step is checked from the previous step's position. j and k move one line, space and b
  // move nine lines for the 10-row view, G and g go to the ends, and PageDown from 0 goes to 9.
  const std::vector<Step> steps = {
      {ch('j'), mid + 1}, {ch('k'), mid}, {ch(' '), mid + 9}, {ch('b'), mid},
      {ch('G'), last},    {ch('g'), 0},   {KeyEvent::key(KeyCode::PageDown), 9},
  };
  for (const Step& st : steps) {
    EXPECT_EQ(key(st.key), KeyOutcome::Handled);
    EXPECT_EQ(pad.view_scroll().top, st.top);
  }
  EXPECT_EQ(key(ch('x')), KeyOutcome::Ignored) << "nothing is typed into the rendering";
  EXPECT_EQ(pad.paste("x").value(), KeyOutcome::Ignored);
  // Only the plain t and the Alt variants switch views; Ctrl+t is not one of them.
  EXPECT_EQ(key(ch('t', KeyModifiers::Control)), KeyOutcome::Ignored);
  EXPECT_TRUE(pad.rendered());
  EXPECT_EQ(key(ch('t')), KeyOutcome::Handled);
  EXPECT_FALSE(pad.rendered());
  key(ch('t', KeyModifiers::Alt));
  // Alt with a capital T also switches back to editing.
  EXPECT_EQ(key(ch('T', KeyModifiers::Alt)), KeyOutcome::Handled);
  EXPECT_FALSE(pad.rendered());
  draw(40, 10);
  // Back in editing, the caret is shown after "- item 201" (column 10) on the bottom row, not at
  // the scrolled-away position.
  EXPECT_EQ(pad.caret(), (std::pair<std::uint16_t, std::uint16_t>{10, 9})) << "back at the caret";
}

TEST_F(PadPaneTest, WithoutAProfileThePadStillEditsAndSaysNothingIsSaved) {
  // With no file path the pad still edits; Light is used here to check the light palette's
  // background below the notice.
  PadPane nowhere{dir.path(), std::nullopt, Theme::Light, clock};
  nowhere.paste("note");
  // The 200-column width leaves room for the notice's start and its platform rule to be found in
  // row 0.
  Screen s{tui::Buffer(tui::Rect{0, 0, 200, 10})};
  tui::Frame frame{s.buffer};
  nowhere.render(frame, tui::Rect{0, 0, 200, 10});
  EXPECT_TRUE(s.row(0).starts_with("nolva has nowhere in your profile to keep this pad")) << s.row(0);
  // Which environment variables the notice names depends on the host platform.
  const std::string rule = platform::host_is_windows() ? "set for %APPDATA%." : "set for $XDG_CONFIG_HOME or $HOME.";
  EXPECT_NE(s.row(0).find(rule), std::string::npos) << s.row(0);
  EXPECT_EQ(s.row(nowhere.notice_rows()), "note");
  EXPECT_EQ(s.buffer.at(0, nowhere.notice_rows()).bg, viewer::kLightPalette.background);
  clock.advance(1h);
  // With nowhere to save, tick never saves or reports a change, and the quit warning says the text
  // will be lost.
  EXPECT_FALSE(nowhere.tick());
  EXPECT_EQ(nowhere.quit_warning(), "unsaved pad text will be lost");
}

}  // namespace
}  // namespace nolva::panes
