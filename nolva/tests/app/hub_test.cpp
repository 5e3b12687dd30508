/*
 * Tests the hub's command tables and its key mapping. hub_rows turns a table of key and text rows
 * into styled lines, and fills the layout row from the current layout, width and agent count.
 * hub_key_command maps a key event to an optional command. The key reference's own new-file
 * example is run through disk::check_new_file_name, so the help text cannot drift from what that
 * check does.
 */
#include "app/hub.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "../test_files.hpp"
#include "disk/new_file.hpp"

namespace nolva::app {
namespace {

using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;

// Draws the table at the given width with a fixed height of 40. It returns the text span of the
// first line that starts with "layout:", or an empty string when no line does, which makes a
// missing row fail the comparison.
std::string layout_row(std::span<const HubRow> table, AgentLayout layout, std::uint16_t width, std::size_t agents) {
  auto lines = hub_rows(table, layout, tui::Rect{0, 0, width, 40}, agents);
  for (const auto& l : lines)
    if (l.spans[1].content.starts_with("layout:")) return l.spans[1].content;
  return {};
}

// The two-column cases sit on either side of the threshold: 163 columns falls back to one column
// and 164 gives two. Auto with a single agent stays at one column whatever the width.
TEST(HubTables, LayoutRowNamesTheModeAndWhatItGivesNow) {
  struct Case {
    AgentLayout layout;
    std::uint16_t width;
    std::size_t agents;
    const char* want;
  } cases[] = {
      {AgentLayout::Auto, 200, 1, "layout: Auto (1 column; one agent); cycle"},
      {AgentLayout::TwoColumns, 163, 2, "layout: Two columns (1 column; too narrow); cycle"},
      {AgentLayout::TwoColumns, 164, 2, "layout: Two columns (2 columns); cycle"},
      {AgentLayout::Auto, 164, 2, "layout: Auto (2 columns); cycle"},
      {AgentLayout::OneColumn, 300, 3, "layout: One column (1 column); cycle"},
      {AgentLayout::Auto, 100, 2, "layout: Auto (1 column); cycle"},
  };
  for (const auto& c : cases) {
    // Both tables must describe the layout identically.
    EXPECT_EQ(layout_row(kHubTable, c.layout, c.width, c.agents), c.want);
    EXPECT_EQ(layout_row(kKeyReference, c.layout, c.width, c.agents), c.want);
  }
}

// Each line is a 24-column key span followed by a text span. For example, "← / →" is five columns,
// so it gets 19 spaces of padding, and "Esc" gets 21.
TEST(HubTables, RowsAreAKeyFieldOf24ColumnsThenTheText) {
  auto lines = hub_rows(kHubTable, AgentLayout::Auto, tui::Rect{0, 0, 100, 40}, 1);
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[5].spans[0].content, "← / →" + std::string(19, ' '));
  EXPECT_EQ(lines[5].spans[0].style, tui::fg(tui::colors::Cyan).add(tui::Modifier::Bold));
  EXPECT_EQ(lines[5].spans[1].style, tui::fg(tui::colors::Gray));
  EXPECT_EQ(lines.back().text(), "Esc" + std::string(21, ' ') + "dismiss commands");
  auto reference = hub_rows(kKeyReference, AgentLayout::Auto, tui::Rect{0, 0, 100, 40}, 1);
  ASSERT_EQ(reference.size(), 65u);
  // A blank separator row in the reference still carries its full 24-column key field.
  EXPECT_EQ(reference[21].text(), std::string(24, ' '));
}

// Shift does not change the letter's command, and 'j' gives the same command as the Down arrow.
// The commands for 'k', PageUp and PageDown are compared by their underlying values. Digits,
// unlisted letters, the Up arrow and Enter map to nothing.
TEST(HubKeys, LettersInEitherCaseAndTheArrowsChooseCommands) {
  EXPECT_EQ(hub_key_command(KeyEvent::character('g')), HubCommand::ShowGit);
  EXPECT_EQ(hub_key_command(KeyEvent::character('G', KeyModifiers::Shift)), HubCommand::ShowGit);
  EXPECT_EQ(hub_key_command(KeyEvent::character('q')), HubCommand::QuitProgram);
  EXPECT_EQ(hub_key_command(KeyEvent::character('x')), HubCommand::CloseShell);
  EXPECT_EQ(hub_key_command(KeyEvent::character('j')), scroll_command(KeyCode::Down));
  EXPECT_EQ(std::uint8_t(*hub_key_command(KeyEvent::character('k'))), 4);
  EXPECT_EQ(std::uint8_t(*hub_key_command(KeyEvent::key(KeyCode::PageUp))), 8);
  EXPECT_EQ(std::uint8_t(*hub_key_command(KeyEvent::key(KeyCode::PageDown))), 9);
  EXPECT_EQ(hub_key_command(KeyEvent::key(KeyCode::Left)), HubCommand::PreviousShell);
  EXPECT_EQ(hub_key_command(KeyEvent::key(KeyCode::Right)), HubCommand::NextShell);
  EXPECT_FALSE(hub_key_command(KeyEvent::character('y')));
  EXPECT_FALSE(hub_key_command(KeyEvent::character('1')));
  EXPECT_FALSE(hub_key_command(KeyEvent::key(KeyCode::Up)));
  EXPECT_FALSE(hub_key_command(KeyEvent::key(KeyCode::Enter)));
}

// Finds the reference row for "a (file list)" by its key.
TEST(Hub, TheReferencesNewFileExampleDoesWhatItSays) {
  // "(X makes Y too)": naming X in an empty folder makes the folder Y on the way.
  const auto row = std::ranges::find(kKeyReference, std::string_view("a (file list)"), &HubRow::key);
  ASSERT_NE(row, kKeyReference.end());
  std::cmatch m;
  const std::string text(row->text);
  // Captures X and Y as space-free tokens from the "(X makes Y too)" phrase.
  ASSERT_TRUE(std::regex_search(text.c_str(), m, std::regex(R"(\(([^ ]+) makes ([^ ]+) too\))"))) << text;
  scratch::ScratchDir root;
  // The scratch root serves as both arguments, so the folder starts out empty.
  const auto check = disk::check_new_file_name(root.path(), root.path(), m[1].str());
  const auto* create = std::get_if<disk::NewFileCheck::Create>(&check.result);
  ASSERT_NE(create, nullptr) << m[1].str() << " is refused";
  // The folders the check would create must be exactly the Y that the text names.
  EXPECT_EQ(create->new_dirs, m[2].str());
}

}  // namespace
}  // namespace nolva::app
