/*
 * Checks what the Pane base class returns for the operations a subclass may leave alone, using a
 * minimal subclass called through a base reference.
 */
#include "panes/pane.hpp"

#include <gtest/gtest.h>

namespace nolva::panes {
namespace {

// A pane that provides only what every pane must.
class MinimalPane final : public Pane {
 public:
  std::string title() const override { return "minimal"; }
  void render(tui::Frame&, tui::Rect) override {}
  // Only these overrides are required; the test below calls none of them.
  PaneResult<KeyOutcome> handle_key(const pty::KeyEvent&) override { return KeyOutcome::Handled; }
  PaneResult<KeyOutcome> handle_mouse(const pty::MouseEvent&) override { return KeyOutcome::Ignored; }
  PaneResult<KeyOutcome> scroll_key(const pty::KeyEvent&) override { return KeyOutcome::Ignored; }
};

TEST(Pane, DefaultsOfTheOptionalOperations) {
  MinimalPane pane;
  // The calls go through a Pane reference, so what is checked is the base class's behaviour for
  // any pane that does not override these operations.
  Pane& p = pane;
  EXPECT_FALSE(p.tick());
  EXPECT_FALSE(p.takes_typing());
  EXPECT_EQ(p.esc_hint(), "esc→agent");
  EXPECT_EQ(p.footer(), std::nullopt);
  EXPECT_EQ(p.caret(), std::nullopt);
  // The default set_area succeeds, returning a result that holds a value.
  EXPECT_TRUE(p.set_area(tui::Rect{0, 0, 10, 10}).has_value());
  EXPECT_EQ(p.rows_text(0, 5), std::nullopt);
  // The default paste ignores the text it is given.
  EXPECT_EQ(p.paste("text").value(), KeyOutcome::Ignored);
}

}  // namespace
}  // namespace nolva::panes
