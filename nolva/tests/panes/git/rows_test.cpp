/*
 * Tests how the git pane turns a GitState into rows and draws them. build_status_rows lays out the
 * branch line, the change sections and recent commits, and records which row indexes can be
 * selected. draw_git_rows renders one row into a styled tui::Line for a given width, selection
 * flag and current time. The text helpers draw each row at width 60, unselected, at time 0, while
 * the style tests compare spans. Later tests pin the cutting rules: a name loses its start, counts
 * stay at the right edge, text from git is capped at 200 columns, and control characters become
 * replacement characters.
 */
#include "panes/git/rows.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text.hpp"

namespace nolva::panes::git {
namespace {

namespace c = tui::colors;

std::vector<std::string> texts(const std::vector<GitRow>& rows) {
  std::vector<std::string> out;
  // Width 60, unselected, with the current time 0, so a commit stamped 0 shows the age "now".
  for (const auto& row : rows) out.push_back(draw_git_rows(row, 60, false, 0).text());
  return out;
}

// A Ready state owns its snapshot through a unique_ptr, so the snapshot is moved in.
GitState ready(GitSnapshot snap) { return GitState{GitState::Kind::Ready, std::make_unique<GitSnapshot>(std::move(snap)), {}}; }

// The path "/work/repo" appears as the third row of the not-a-repository message. The selectable
// list receives the row indexes that build_status_rows marks as choosable.
std::vector<std::string> rows_of(const GitState& state, std::vector<std::size_t>* selectable = nullptr) {
  std::vector<GitRow> rows;
  std::vector<std::size_t> sel;
  build_status_rows(state, "/work/repo", rows, sel);
  if (selectable) *selectable = sel;
  return texts(rows);
}

TEST(StatusRows, MessagesForStatesWithoutAReading) {
  EXPECT_EQ(rows_of(GitState::loading()), (std::vector<std::string>{"reading the repository…"}));
  EXPECT_EQ(rows_of(GitState{GitState::Kind::NotARepository, nullptr, {}}),
            (std::vector<std::string>{"not a git repository", "", "/work/repo"}));
  EXPECT_EQ(rows_of(GitState{GitState::Kind::NotFound, nullptr, {}}),
            (std::vector<std::string>{"git is not on PATH", "install it, or start nolva from a", "shell that can see it"}));
  EXPECT_EQ(rows_of(GitState::failed("bad object")), (std::vector<std::string>{"git failed", "", "bad object"}));
}

TEST(StatusRows, BranchLine) {
  struct Case {
    const char* name;
    GitSnapshot snap;
    std::string line;
  };
  // Snapshots are built in field order: oid, head, upstream, ahead, behind. A detached head shows
  // the oid cut to 7 characters, a shorter oid is kept whole, and a zero count is left out of the
  // ahead/behind text.
  const Case cases[] = {
      {"no commits yet", {std::nullopt, "main"}, "main  no commits yet"},
      {"no branch and no commits", {}, "no branch  no commits yet"},
      {"no upstream", {"0123456789", "main"}, "main  no upstream"},
      {"detached", {"0123456789abcdef", std::nullopt}, "detached at 0123456  no upstream"},
      {"short oid kept whole", {"01ab", std::nullopt}, "detached at 01ab  no upstream"},
      {"in sync", {"0123", "main", "origin/main"}, "main → origin/main  in sync"},
      {"ahead and behind", {"0123", "main", "origin/main", 3, 2}, "main → origin/main  ↑3  ↓2"},
      {"behind only", {"0123", "main", "origin/main", 0, 7}, "main → origin/main  ↓7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = rows_of(ready(c.snap));
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], c.line);
    // In every case the branch line is followed by a blank row.
    EXPECT_EQ(rows[1], "");
  }
}

TEST(StatusRows, SectionsCountsCleanAndRecent) {
  GitSnapshot snap{"0123", "main"};
  // One entry of each kind. The MM entry shows up both as staged and as changed, because both its
  // X and Y letters are set.
  snap.entries = {
      {"both.txt", std::nullopt, 'M', 'M', EntryKind::Ordinary},
      {"c.txt", std::nullopt, 'U', 'U', EntryKind::Unmerged},
      {"u/", std::nullopt, '?', '?', EntryKind::Untracked},
      {"i.log", std::nullopt, '!', '!', EntryKind::IgnoredPath},
  };
  snap.staged.counts = {{"both.txt", {2, 1}}};
  snap.staged.total_added = 2;
  snap.staged.total_removed = 1;
  snap.commits = {{"abc1234", 0, "first"}};
  std::vector<std::size_t> selectable;
  auto rows = rows_of(ready(snap), &selectable);
  // Entry rows are padded to the 60-column width. " UU c.txt" is 9 columns, so 51 spaces follow
  // it. Where staged counts were read, the 6 columns of " +2 -1" sit at the right edge and the
  // padding shrinks by that much.
  std::vector<std::string> expected = {
      "main  no upstream",
      "",
      "Conflicts (1)",
      " UU c.txt" + std::string(60 - 9, ' '),
      "",
      "Staged (1)  +2 -1",
      " M  both.txt" + std::string(60 - 12 - 6, ' ') + " +2 -1",
      "",
      "Changed (1)",  // no counts were read: no totals
      " M  both.txt" + std::string(60 - 12, ' '),
      "",
      "Untracked (1)",
      " ?  u/" + std::string(60 - 6, ' '),
      "",
      "Recent",
      " abc1234 now first",
  };
  EXPECT_EQ(rows, expected);
  // Indexes 3, 6, 9 and 12 are the four entry rows. Headers, blank rows and the commit row are not
  // selectable, and the ignored entry gets no row at all.
  EXPECT_EQ(selectable, (std::vector<std::size_t>{3, 6, 9, 12}));

  // Only ignored entries: clean.
  GitSnapshot clean{"0123", "main"};
  clean.entries = {{"i.log", std::nullopt, '!', '!', EntryKind::IgnoredPath}};
  // With only ignored entries and no commits, the clean message and a blank row end the list, and
  // no Recent section follows.
  EXPECT_EQ(rows_of(ready(clean)), (std::vector<std::string>{"main  no upstream", "", "working tree clean", ""}));
}

TEST(StatusRows, StylesOfEveryKindOfRow) {
  const tui::Style dim = tui::fg(c::DarkGray);
  const tui::Style alarm = tui::fg(c::Red).add(tui::Modifier::Bold);
  auto drawn = [](const GitRow& row) { return draw_git_rows(row, 40, false, 0).spans; };
  auto rows_for = [](const GitState& state) {
    std::vector<GitRow> rows;
    std::vector<std::size_t> selectable;
    build_status_rows(state, "/r", rows, selectable);
    return rows;
  };
  using Spans = std::vector<tui::Span>;

  EXPECT_EQ(drawn(rows_for(GitState::loading())[0]), (Spans{{"reading the repository…", dim}}));
  auto not_repo = rows_for(GitState{GitState::Kind::NotARepository, nullptr, {}});
  EXPECT_EQ(drawn(not_repo[0]), (Spans{{"not a git repository", alarm}}));
  EXPECT_EQ(drawn(not_repo[2]), (Spans{{"/r", dim}}));
  auto no_git = rows_for(GitState{GitState::Kind::NotFound, nullptr, {}});
  EXPECT_EQ(drawn(no_git[0]), (Spans{{"git is not on PATH", alarm}}));
  EXPECT_EQ(drawn(no_git[2]), (Spans{{"shell that can see it", dim}}));
  auto failed = rows_for(GitState::failed("why"));
  EXPECT_EQ(drawn(failed[0]), (Spans{{"git failed", alarm}}));
  EXPECT_EQ(drawn(failed[2]), (Spans{{"why", dim}}));

  // The rows here are 0 branch, 1 blank, 2 clean, 3 blank, 4 Recent and 5 the commit, which fixes
  // the indexes used below.
  GitSnapshot tracking{"0123456789", "main", "origin/main", 3, 0};
  tracking.commits = {{"abc1234", 0, "subject"}};
  auto ready_rows = rows_for(ready(tracking));
  EXPECT_EQ(drawn(ready_rows[0]), (Spans{{"main", tui::fg(c::Cyan).add(tui::Modifier::Bold)},
                                         {" → ", dim},
                                         {"origin/main", dim},
                                         {"  ↑3", tui::fg(c::Yellow)}}));
  EXPECT_EQ(drawn(ready_rows[2]), (Spans{{"working tree clean", tui::fg(c::Green)}}));
  EXPECT_EQ(drawn(ready_rows[4]), (Spans{{"Recent", dim.add(tui::Modifier::Bold)}}));
  // The age sits inside the yellow hash span, and only the subject is drawn gray.
  EXPECT_EQ(drawn(ready_rows[5]), (Spans{{" abc1234 now ", tui::fg(c::Yellow)}, {"subject", tui::fg(c::Gray)}}));
  EXPECT_EQ(drawn(rows_for(ready(GitSnapshot{"0123456789"}))[0]),
            (Spans{{"detached at 0123456", tui::fg(c::Magenta)}, {"  no upstream", dim}}));
  EXPECT_EQ(drawn(rows_for(ready(GitSnapshot{}))[0]), (Spans{{"no branch", dim}, {"  no commits yet", dim}}));

  // At width 40: " M  " (4) + "a.txt" (5) + 25 spaces + " +1 -2" (6) = 40, and the name span
  // carries no style of its own.
  EXPECT_EQ(drawn(EntryRow{"M", "a.txt", std::nullopt, c::Yellow, LineCounts{1, 2}}),
            (Spans{{" M  ", tui::fg(c::Yellow)}, {"a.txt"}, {std::string(25, ' ')}, {" +1 -2", dim}}));
}

TEST(StatusRows, SectionStyles) {
  std::vector<GitRow> rows;
  std::vector<std::size_t> selectable;
  // The header takes the section colour in bold and its entries carry that colour. With a null
  // counts map the entries get no counts. The rows are header, entry and blank, while an empty
  // section adds nothing, not even its header.
  build_git_section(rows, selectable, "Staged", c::Green, nullptr, {{"A", "x", std::nullopt, false}});
  ASSERT_EQ(rows.size(), 3u);
  const auto& header = std::get<LineRow>(rows[0]).line;
  EXPECT_EQ(header.spans[0].style, tui::fg(c::Green).add(tui::Modifier::Bold));
  EXPECT_EQ(std::get<EntryRow>(rows[1]).color, c::Green);
  EXPECT_FALSE(std::get<EntryRow>(rows[1]).counts);
  rows.clear();
  build_git_section(rows, selectable, "Empty", c::Red, nullptr, {});
  EXPECT_TRUE(rows.empty());
}

TEST(DrawGitRows, EntryRows) {
  struct Case {
    const char* name;
    EntryRow row;
    std::size_t width;
    std::string text;
  };
  // For a rename only the old path's last two components show. In the short-width case, 20 columns
  // less " M  " (4) and " +10 -3" (7) leaves 9 for the name: an ellipsis plus "file.txt". ESC and
  // LF each become a replacement character.
  const Case cases[] = {
      {"single letter, counts at the right edge", {"M", "a.txt", std::nullopt, c::Yellow, LineCounts{1, 2}}, 20,
       " M  a.txt" + std::string(5, ' ') + " +1 -2"},
      {"pair of letters", {"UU", "a.txt", std::nullopt, c::Red}, 12, " UU a.txt   "},
      {"binary counts", {"M", "img.png", std::nullopt, c::Yellow, LineCounts{0, 0}}, 18, " M  img.png  +0 -0"},
      {"rename shows the old path's last two components",
       {"R", "new.txt", "a/b/c/old.txt", c::Green}, 30, " R  c/old.txt → new.txt" + std::string(7, ' ')},
      {"rename from a one-slash path keeps it whole", {"R", "n", "a/o", c::Green}, 14, " R  a/o → n   "},
      {"short width cuts the name's start, never the counts",
       {"M", "some/long/path/file.txt", std::nullopt, c::Yellow, LineCounts{10, 3}}, 20, " M  …file.txt +10 -3"},
      {"control characters are shown as replacement characters",
       {"?", "a\x1b[31m\nb", std::nullopt, c::Cyan}, 14, " ?  a\xEF\xBF\xBD[31m\xEF\xBF\xBD" "b  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tui::Line line = draw_git_rows(c.row, c.width, false, 0);
    EXPECT_EQ(line.text(), c.text);
    // However the row is cut, the spans never exceed the width, and the first span carries the row
    // colour.
    EXPECT_LE(spans_width(line.spans), c.width);
    EXPECT_EQ(line.spans[0].style, tui::fg(c.row.color));
  }
}

TEST(DrawGitRows, CommitAges) {
  struct Case {
    std::int64_t age;
    const char* text;
  };
  // Negative ages and anything under a minute read "now". Longer ages are floored into minutes,
  // hours, days, months and years: 31,535,999 seconds, just under 365 days, is still 12mo, while
  // 400 days is 1y.
  const Case cases[] = {
      {-5, "now"},         {59, "now"},        {60, "1m"},          {3'599, "59m"},
      {3'600, "1h"},       {86'399, "23h"},    {86'400, "1d"},      {40 * 86'400, "1mo"},
      {400 * 86'400, "1y"}, {31'535'999, "12mo"},
  };
  for (const auto& c : cases) EXPECT_EQ(commit_age_text(c.age), c.text) << c.age;

  CommitRow commit{"abc1234", "Fix the thing", 1'000};
  // An age of 120 seconds gives "2m", right-aligned in the three columns that "now" fills.
  EXPECT_EQ(draw_git_rows(commit, 40, false, 1'000 + 120).text(), " abc1234  2m Fix the thing");
  EXPECT_EQ(draw_git_rows(commit, 20, false, 1'000).text(), " abc1234 now Fix th…");
  // Times from outside cannot overflow the age.
  CommitRow ancient{"h", "s", INT64_MIN};
  // INT64_MAX minus INT64_MIN overflows an int64, yet the age must still come out as a count of
  // years before the subject.
  EXPECT_NE(draw_git_rows(ancient, 40, false, INT64_MAX).text().find("y s"), std::string::npos);
}

TEST(DrawGitRows, TextFromGitIsCutTo200ColumnsInAWideView) {
  const std::string long_name = "dir/" + std::string(300, 'n') + ".txt";
  // At width 400 the name span is capped at 200 columns: an ellipsis plus the last 199 bytes of
  // the name. Padding fills the rest, so the counts still end at column 400.
  tui::Line entry = draw_git_rows(EntryRow{"M", long_name, std::nullopt, c::Yellow, LineCounts{1, 1}}, 400, false, 0);
  ASSERT_EQ(entry.spans.size(), 4u);
  EXPECT_EQ(str_width(entry.spans[1].content), 200u);
  EXPECT_EQ(entry.spans[1].content, "…" + long_name.substr(long_name.size() - 199));
  EXPECT_EQ(spans_width(entry.spans), 400u);  // the counts still stand at the right edge
  EXPECT_TRUE(entry.text().ends_with(" +1 -1"));

  tui::Line commit = draw_git_rows(CommitRow{"abc1234", std::string(300, 's'), 0}, 400, false, 0);
  ASSERT_EQ(commit.spans.size(), 2u);
  EXPECT_EQ(str_width(commit.spans[1].content), 200u);

  // The long head and upstream become spans 0 and 2, with the arrow between them, and each is
  // capped at 200 columns.
  GitSnapshot snap{"0123", std::string(300, 'b'), std::string(300, 'u')};
  std::vector<GitRow> rows;
  std::vector<std::size_t> selectable;
  build_status_rows(ready(std::move(snap)), "/work/repo", rows, selectable);
  tui::Line branch = draw_git_rows(rows[0], 1000, false, 0);
  EXPECT_EQ(str_width(branch.spans[0].content), 200u);
  EXPECT_EQ(str_width(branch.spans[2].content), 200u);
}

TEST(DrawGitRows, SelectedRowsArePaddedOnDarkGray) {
  // A selected row is padded to the full width so the dark gray background covers it all. An
  // unselected line that is too long is cut to 9 columns plus an ellipsis.
  tui::Line line = draw_git_rows(LineRow{tui::Line("Recent")}, 10, true, 0);
  EXPECT_EQ(line.text(), "Recent    ");
  EXPECT_EQ(line.style.bg, c::DarkGray);
  tui::Line cut = draw_git_rows(LineRow{tui::Line("a much longer line")}, 10, false, 0);
  EXPECT_EQ(cut.text(), "a much lo…");
  // Status letters are git's bytes too: a control character among them
  // must not make the padded row wider than the view.
  tui::Line odd = draw_git_rows(EntryRow{"\x0f", "image.bin", std::nullopt, c::Yellow}, 40, true, 0);
  EXPECT_EQ(spans_width(odd.spans), 40u);
  EXPECT_TRUE(odd.text().starts_with(" \xEF\xBF\xBD  image.bin"));
}

TEST(NearestRowForPath, PicksTheNearestOccurrence) {
  std::vector<GitRow> rows = {
      EntryRow{"M", "a", std::nullopt, c::Green}, EntryRow{"M", "b", std::nullopt, c::Green},
      EntryRow{"M", "a", std::nullopt, c::Yellow}, EntryRow{"M", "c", std::nullopt, c::Yellow},
  };
  std::vector<std::size_t> selectable = {0, 1, 2, 3};
  // Among the selectable rows holding the path, the one nearest the given index wins. From index
  // 1, rows 0 and 2 are both one away, so the earlier one is taken.
  EXPECT_EQ(nearest_row_for_path(rows, selectable, "a", 0), 0u);
  EXPECT_EQ(nearest_row_for_path(rows, selectable, "a", 3), 2u);
  EXPECT_EQ(nearest_row_for_path(rows, selectable, "a", 1), 0u);  // a tie: the earlier
  EXPECT_EQ(nearest_row_for_path(rows, selectable, "z", 1), std::nullopt);
}

}  // namespace
}  // namespace nolva::panes::git
