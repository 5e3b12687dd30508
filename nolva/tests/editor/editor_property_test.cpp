// Random edit sequences against the editor, checking after every step that
// the layout cache (its row counts, the lines it has cut, the rows it shows)
// equals one built from scratch, that the history stays
// within its caps, that undo and redo walk back and forth exactly, and that
// every key leaves the caret where a plain model of the keys puts it.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "editor/editor.hpp"
#include "editor/chars.hpp"
#include "editor/wrap.hpp"

namespace nolva::editor {
namespace {

using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;
namespace viewer = panes::viewer;

const std::vector<std::string> kPieces = {
    "a", "b", "x", "_", " ", "\t", "\n", "\r\n", "\r", "\u4e2d", "e\u0301", "\u00e9", "{", "}",
    "/*", "*/", "\"", "//", "\x01", "\x1b", "int ", ";",
};

// Where each key leaves the caret, worked out from the line lengths alone.
// Columns count characters; every text here is valid UTF-8, so a character
// is a byte that does not continue another.
struct CaretModel {
  std::vector<std::uint64_t> chars;  // characters of each line
  Position caret;
  std::uint64_t goal = 0;

  static CaretModel of(const Editor& e) {
    CaretModel m;
    for (const auto& line : e.buffer.lines()) {
      std::uint64_t n = 0;
      for (unsigned char b : line) n += (b & 0xC0) != 0x80;
      m.chars.push_back(n);
    }
    m.caret = e.buffer.caret();
    m.goal = e.buffer.goal_column();
    return m;
  }

  void place(std::uint64_t line, std::uint64_t column) {
    caret = {line, column};
    goal = column;
  }

  // A caret key; the goal column is part of the answer.
  void move(KeyCode code) {
    const auto [line, column] = caret;
    const std::uint64_t last = chars.size() - 1;
    switch (code) {
      case KeyCode::Left:
        if (column > 0) place(line, column - 1);
        else if (line > 0) place(line - 1, chars[line - 1]);
        else goal = 0;
        break;
      case KeyCode::Right:
        if (column < chars[line]) place(line, column + 1);
        else if (line < last) place(line + 1, 0);
        else goal = column;
        break;
      case KeyCode::Up:
        if (line > 0) caret = {line - 1, std::min(goal, chars[line - 1])};
        break;
      case KeyCode::Down:
        if (line < last) caret = {line + 1, std::min(goal, chars[line + 1])};
        break;
      case KeyCode::Home: place(line, 0); break;
      case KeyCode::End: place(line, chars[line]); break;
      default: break;
    }
  }

  // An edit key that changed the text; the caret alone is the answer.
  void edit(const KeyEvent& key, const BufferConfig& config) {
    const auto [line, column] = caret;
    switch (key.code) {
      case KeyCode::Backspace:
        if (column > 0) place(line, column - 1);
        else place(line - 1, chars[line - 1]);
        break;
      case KeyCode::Delete: break;
      case KeyCode::Enter: place(line + 1, 0); break;
      case KeyCode::Tab: place(line, column + (config.tab_mode == TabMode::Tabs ? 1 : config.tab_width)); break;
      case KeyCode::Char:
        if (key.ch == '\n' || key.ch == '\r') place(line + 1, 0);
        else if (key.ch == '\t' && config.tab_mode == TabMode::ExpandTabs) place(line, column + config.tab_width);
        else place(line, column + 1);
        break;
      default: break;
    }
  }
};

struct Fuzzer {
  std::mt19937 rng;
  Editor editor;
  EditView view;
  viewer::Syntax syntax;
  std::uint64_t width = 12;
  std::uint64_t height = 6;
  std::map<std::uint64_t, std::string> text_at_version;  // the text each version stands for
  std::string original;
  std::vector<VisibleRow> shown;  // the rows of the last draw

  Fuzzer(std::uint32_t seed, const BufferConfig& config, std::string text, viewer::Syntax s)
      : rng(seed), editor(config, text), syntax(s), original(editor.buffer.text()) {
    text_at_version[0] = original;
  }

  std::uint64_t pick(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); }

  std::string random_text(std::uint64_t pieces) {
    std::string out;
    for (std::uint64_t i = 0; i < pieces; ++i) out += kPieces[pick(kPieces.size())];
    return out;
  }

  void draw() {
    editor.layout.relayout(editor.buffer.lines(), editor.edit_count, width, syntax, 0, editor.highlight);
    shown = scroll_caret_into_view(view, editor, height);
  }

  // A key of the editor's own, its caret checked against the model.
  EditorKeyOutcome press(const KeyEvent& key) {
    CaretModel model = CaretModel::of(editor);
    const EditorKeyOutcome outcome = handle_editor_key(editor, key);
    const bool caret_key = key.code != KeyCode::Char && key.code != KeyCode::Backspace &&
                           key.code != KeyCode::Delete && key.code != KeyCode::Enter && key.code != KeyCode::Tab;
    if (caret_key) {
      model.move(key.code);
      EXPECT_EQ(editor.buffer.goal_column(), model.goal) << "goal after key " << int(key.code);
    } else if (outcome == EditorKeyOutcome::Edited) {
      model.edit(key, editor.buffer.config());
    }
    EXPECT_EQ(editor.buffer.caret(), model.caret) << "caret after key " << int(key.code) << " " << std::uint32_t(key.ch);
    return outcome;
  }

  // One random action; true when it was an undo or a redo.
  bool step() {
    const auto r = pick(100);
    const KeyModifiers none = KeyModifiers::None;
    EditorKeyOutcome outcome = EditorKeyOutcome::NothingDone;
    bool history_move = false;
    if (r < 30) {
      const std::string piece = kPieces[pick(kPieces.size())];
      const DecodedChar first = decode_char(piece, 0);
      outcome = press(KeyEvent::character(first.code, none));
    } else if (r < 38) {
      outcome = press(KeyEvent::key(KeyCode::Backspace));
    } else if (r < 44) {
      outcome = press(KeyEvent::key(KeyCode::Delete));
    } else if (r < 48) {
      outcome = press(KeyEvent::key(KeyCode::Enter));
    } else if (r < 50) {
      outcome = press(KeyEvent::key(KeyCode::Tab));
    } else if (r < 56) {
      outcome = paste_as_edit(editor, random_text(1 + pick(12)));
    } else if (r < 59) {
      // A cut: a stretch of the text taken out as one whole-text step.
      std::string text = editor.buffer.text();
      const std::size_t from = pick(text.size() + 1);
      const std::size_t len = pick(text.size() - from + 1);
      text.erase(from, len);
      outcome = replace_all_as_edit(editor, text);
    } else if (r < 66) {
      history_move = true;
      outcome = handle_editor_key(editor, KeyEvent::character('z', KeyModifiers::Control));
    } else if (r < 70) {
      history_move = true;
      outcome = handle_editor_key(editor, KeyEvent::character('y', KeyModifiers::Control));
    } else if (r < 90) {
      static const KeyCode moves[] = {KeyCode::Left, KeyCode::Right, KeyCode::Up,
                                      KeyCode::Down, KeyCode::Home,  KeyCode::End};
      outcome = press(KeyEvent::key(moves[pick(6)]));
    } else if (r < 96) {
      if (caret_from_screen(view, editor, pick(height), pick(width + 2)) == CaretPlacement::Moved) {
        view.follow_caret = true;
      }
    } else if (r < 98) {
      width = pick(20);
    } else {
      view.view_scroll.top = pick(editor.layout.total_rows() + 3);
    }
    if (outcome == EditorKeyOutcome::Edited || outcome == EditorKeyOutcome::CaretMoved) view.follow_caret = true;
    if (outcome == EditorKeyOutcome::Edited && !history_move) {
      text_at_version[editor.undo.current_version()] = editor.buffer.text();
    }
    draw();
    return history_move && outcome == EditorKeyOutcome::Edited;
  }
};

// The layout of the cache against one made from scratch for the same text:
// every line's place and row count, the rows of each line the cache has cut
// (without cutting more), and the rows the last draw showed.
void expect_layout_matches(Fuzzer& f) {
  const LineLayoutCache& cache = f.editor.layout;
  const auto& lines = f.editor.buffer.lines();
  LineLayoutCache fresh;
  fresh.relayout(lines, 0, f.width, nullptr, 0, true);
  ASSERT_EQ(cache.line_count(), lines.size());
  ASSERT_EQ(cache.total_rows(), fresh.total_rows());
  ASSERT_EQ(cache.edit_count(), f.editor.edit_count);
  std::optional<viewer::SyntaxTheme> theme;
  std::optional<viewer::LineHighlighter> state;
  if (!cache.plain()) {
    theme.emplace(viewer::make_syntax_theme(f.syntax, false));
    state = viewer::new_line_highlighter(*theme);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineLayout& want = fresh.line(i);
    ASSERT_EQ(cache.line_text(i), lines[i]) << i;
    ASSERT_EQ(cache.first_row(i), fresh.first_row(i)) << i;
    ASSERT_EQ(cache.line_rows(i), want.rows.size()) << i;
    const LineLayout* got = cache.kept_layout(i);
    if (got && !got->wrap_starts.empty()) {
      ASSERT_EQ(got->wrap_starts, want.wrap_starts) << i;
      ASSERT_EQ(got->rows.size(), want.rows.size()) << i;
      for (std::size_t r = 0; r < got->rows.size(); ++r) ASSERT_EQ(got->rows[r].text(), want.rows[r].text()) << i;
      if (cache.plain()) {
        ASSERT_EQ(got->rows, want.rows) << i;
      }
    }
    if (theme && i < cache.stale_from()) {
      ASSERT_TRUE(got) << "highlighted line " << i << " keeps no layout";
      const auto spans = line_spans(viewer::highlight_line(*theme, *state, lines[i]), lines[i]);
      ASSERT_EQ(got->spans, spans) << "line " << i;
      ASSERT_EQ(got->checkpoint, state) << "line " << i;
      if (!got->wrap_starts.empty()) {
        ASSERT_EQ(got->rows, rows_from_spans(lines[i], *got)) << i;
      }
    }
  }
  LineLayoutCache drawn;
  drawn.relayout(lines, 0, f.width, f.syntax, 0, f.editor.highlight);
  ASSERT_EQ(f.shown, drawn.highlight_visible(f.view.view_scroll.top, f.height));
}

void expect_within_caps(const UndoHistory& h) {
  ASSERT_LE(h.undo_entries().size(), h.max_entries());
  std::uint64_t bytes = 0;
  for (const auto& e : h.undo_entries()) bytes += e.record.removed.size() + e.record.inserted.size();
  for (const auto& e : h.redo_entries()) bytes += e.record.removed.size() + e.record.inserted.size();
  ASSERT_EQ(h.stored_bytes(), bytes);
  if (h.undo_entries().size() + h.redo_entries().size() > 1) { ASSERT_LE(h.stored_bytes(), h.max_bytes()); }
}

// On a copy of the text and its history: redo to the newest version, undo
// back to the oldest one kept (the original text unless steps were trimmed)
// and redo to the newest again.
void expect_round_trip(const Fuzzer& f) {
  EditBuffer buffer = f.editor.buffer;
  UndoHistory history = f.editor.undo;
  while (history.redo(buffer)) {
  }
  const std::string newest = buffer.text();
  ASSERT_EQ(newest, f.text_at_version.at(history.current_version()));
  while (history.undo(buffer)) {
  }
  ASSERT_EQ(buffer.text(), f.text_at_version.at(history.base_version()));
  if (history.base_version() == 0) { ASSERT_EQ(buffer.text(), f.original); }
  while (history.redo(buffer)) {
  }
  ASSERT_EQ(buffer.text(), newest);
}

void run(Fuzzer& f, int steps) {
  f.draw();
  for (int s = 0; s < steps; ++s) {
    SCOPED_TRACE(testing::Message() << "step " << s);
    const bool moved = f.step();
    ASSERT_FALSE(::testing::Test::HasNonfatalFailure());
    ASSERT_NO_FATAL_FAILURE(expect_layout_matches(f));
    ASSERT_NO_FATAL_FAILURE(expect_within_caps(f.editor.undo));
    const Position caret = f.editor.buffer.caret();
    ASSERT_LT(caret.line, f.editor.buffer.lines().size());
    ASSERT_LE(caret.column, f.editor.buffer.line_chars(caret.line));
    ASSERT_LE(f.editor.buffer.stored_size(), f.editor.buffer.config().byte_limit);
    if (moved) { ASSERT_EQ(f.editor.buffer.text(), f.text_at_version.at(f.editor.undo.current_version())); }
    ASSERT_NO_FATAL_FAILURE(expect_round_trip(f));
  }
  // All the way forth, back and forth again.
  while (redo_edit(f.editor)) {
  }
  const std::string final_text = f.editor.buffer.text();
  EXPECT_EQ(final_text, f.text_at_version.at(f.editor.undo.current_version()));
  while (undo_edit(f.editor)) {
  }
  EXPECT_EQ(f.editor.buffer.text(), f.text_at_version.at(f.editor.undo.base_version()));
  if (f.editor.undo.base_version() == 0) { EXPECT_EQ(f.editor.buffer.text(), f.original); }
  while (redo_edit(f.editor)) {
  }
  EXPECT_EQ(f.editor.buffer.text(), final_text);
  f.draw();
  expect_layout_matches(f);
}

TEST(EditorProperty, PlainRandomEditsKeepLayoutAndHistoryExact) {
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Fuzzer f(seed, {TabMode::Spaces, 2, 65536, 1, 0}, "int main() {\n\treturn 0;\n}\n", nullptr);
    run(f, 300);
    EXPECT_EQ(f.editor.undo.base_version(), 0u);
  }
}

TEST(EditorProperty, SmallLimitsTrimTheHistory) {
  // A 512-byte text keeps at most 2048 bytes of history: the caps are reached.
  Fuzzer f(7, {TabMode::ExpandTabs, 2, 512, 2, 3}, "start\r\n", nullptr);
  run(f, 1200);
  EXPECT_GT(f.editor.undo.base_version(), 0u);
}

TEST(EditorProperty, HighlightedRandomEditsMatchAFreshHighlight) {
  const viewer::Syntax cpp = viewer::syntax_for_token("cpp");
  ASSERT_NE(cpp, nullptr);
  for (std::uint32_t seed : {11u, 12u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Fuzzer f(seed, {TabMode::Tabs, 2, 65536, 1, 0},
             "/* head */\nint a = 1;\n// x\nchar* s = \"q\";\n\tint b;\n", cpp);
    run(f, 250);
  }
}

}  // namespace
}  // namespace nolva::editor
