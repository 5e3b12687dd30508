/*
 * Tests the parsers that read git's output: porcelain v2 status records with their branch headers,
 * numstat line counts, log lines split by the 0x1f unit separator, and the lossy UTF-8 decoder.
 * Recorded outputs come from files under the source tree, so the parsers meet bytes that real git
 * produced. The inline cases use the s literal so that embedded NULs survive, since a plain C
 * string would stop at the first one. Each table runs its rows under SCOPED_TRACE so a failure
 * names its case.
 */
#include "panes/git/parse.hpp"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace nolva::panes::git {
namespace {

// A recorded output of git under tests/fixtures/git.
std::string recorded(const std::string& name) {
  // NOLVA_SOURCE_DIR names the source root. Binary mode keeps the NULs and CRs of the recorded
  // output exactly as they were captured.
  std::ifstream in(std::string(NOLVA_SOURCE_DIR) + "/nolva/tests/fixtures/git/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  // A fixture that fails to open leaves the stream failed, so this check flags it instead of
  // letting an empty string be parsed quietly.
  EXPECT_TRUE(in.good() || in.eof()) << name;
  return s.str();
}

using namespace std::string_literals;

// Arguments are reordered into GitEntry's own field order: path, old path, X, Y, kind.
GitEntry entry(std::string path, char x, char y, EntryKind kind, std::optional<std::string> old = std::nullopt) {
  return GitEntry{std::move(path), std::move(old), x, y, kind};
}

TEST(ParseGitStatus, RecordedOutputs) {
  struct Case {
    const char* file;
    std::optional<std::string> oid, head, upstream;
    std::uint32_t ahead, behind;
    std::vector<GitEntry> entries;
  };
  const Case cases[] = {
      {"status_changes.bin", "ff3107b6e68feb94c262f6997135e9edebb3ed57", "main", std::nullopt, 0, 0,
       {entry("copied.txt", 'A', '.', EntryKind::Ordinary), entry("image.bin", '.', 'M', EntryKind::Ordinary),
        entry("keep.txt", 'M', 'M', EntryKind::Ordinary), entry("long.txt", '.', 'D', EntryKind::Ordinary),
        entry("src/new.c", 'R', '.', EntryKind::Renamed, "src/deep/dir/old.c"),
        entry("newdir/", '?', '?', EntryKind::Untracked), entry("untracked file.txt", '?', '?', EntryKind::Untracked),
        entry("ignored.log", '!', '!', EntryKind::IgnoredPath)}},
      // No commit yet: the oid is none, the branch is still named.
      {"status_initial.bin", std::nullopt, "main", std::nullopt, 0, 0,
       {entry("a.txt", 'A', '.', EntryKind::Ordinary), entry("b c.txt", '?', '?', EntryKind::Untracked)}},
      {"status_unmerged.bin", "e8489934cd36553f4b1fcc60e574549bfc3fd998", "main", std::nullopt, 0, 0,
       {entry("f.txt", 'U', 'U', EntryKind::Unmerged)}},
      // Copy detection on: the copy names its source as its old path.
      {"status_copies.bin", "ba445aa374904379a05af68855fb893da07d3611", "main", std::nullopt, 0, 0,
       {entry("dup.txt", 'C', '.', EntryKind::Renamed, "orig.txt"), entry("orig.txt", 'M', '.', EntryKind::Ordinary)}},
      {"status_detached.bin", "e8489934cd36553f4b1fcc60e574549bfc3fd998", std::nullopt, std::nullopt, 0, 0, {}},
      {"status_ahead_behind.bin", "7d9f25fb6de6ed365ed94bb42c023838daaf5297", "main", "origin/main", 1, 2, {}},
      // Names holding tabs, line feeds, escapes and invalid UTF-8 arrive whole.
      {"status_control_names.bin", "f08776f0178181d2caee36f876645a7a58703140", "main", std::nullopt, 0, 0,
       {entry("bad\xFFutf", '?', '?', EntryKind::Untracked), entry("esc\x1b[31mred", '?', '?', EntryKind::Untracked),
        entry("line\nbreak", '?', '?', EntryKind::Untracked), entry("tab\there", '?', '?', EntryKind::Untracked)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // parse_git_status alone leaves commits empty and top_level false, and the last two checks
    // hold it to that.
    GitSnapshot s = parse_git_status(recorded(c.file));
    EXPECT_EQ(s.oid, c.oid);
    EXPECT_EQ(s.head, c.head);
    EXPECT_EQ(s.upstream, c.upstream);
    EXPECT_EQ(s.ahead, c.ahead);
    EXPECT_EQ(s.behind, c.behind);
    EXPECT_EQ(s.entries, c.entries);
    EXPECT_TRUE(s.commits.empty());
    EXPECT_FALSE(s.top_level);
  }
}

TEST(ParseGitStatus, HeadersAndMalformedRecords) {
  struct Case {
    const char* name;
    std::string output;
    std::uint32_t ahead, behind;
    std::vector<GitEntry> entries;
  };
  // Each prefix holds every field before the path, ending in the space that leads into it: 8
  // fields for an ordinary record, 9 for a rename or copy, and 10 for an unmerged one.
  const std::string ord = "1 .M N... 100644 100644 100644 aaaa bbbb ";
  const std::string ren = "2 C. N... 100644 100644 100644 aaaa bbbb C75 ";
  const std::string unm = "u AA N... 100644 100644 100644 100644 aaaa bbbb cccc ";
  // The two halves of branch.ab are parsed separately, so a bad half leaves only its own count at
  // 0. For example, 4294967296 is one past the uint32 range and falls to 0, while -1 still gives
  // behind 1. A header needs "# " and a value. In the broken rename case, "2 R. short" fails but
  // still takes the next NUL piece as its old path, so only "? real" becomes an entry.
  const Case cases[] = {
      {"ab plus three minus zero", "# branch.ab +3 -0\0"s, 3, 0, {}},
      {"ab plus piece not a number", "# branch.ab +x -4\0"s, 0, 4, {}},
      {"ab too large", "# branch.ab +4294967296 -1\0"s, 0, 1, {}},
      {"header repeated overwrites", "# branch.ab +1 -1\0# branch.ab +2 -0\0"s, 2, 0, {}},
      {"header without hash-space or value", "#branch.ab +5 -5\0# branch.ab\0"s, 0, 0, {}},
      {"path with spaces", ord + "a  b c.txt\0"s, 0, 0, {entry("a  b c.txt", '.', 'M', EntryKind::Ordinary)}},
      {"copy takes the next piece as its old path", ren + "new.txt\0old dir/x.txt\0"s, 0, 0,
       {entry("new.txt", 'C', '.', EntryKind::Renamed, "old dir/x.txt")}},
      {"rename at the end has no old path", ren + "new.txt\0"s, 0, 0,
       {entry("new.txt", 'C', '.', EntryKind::Renamed)}},
      {"broken rename still consumes its old path", "2 R. short\0? looks like untracked\0? real\0"s, 0, 0,
       {entry("real", '?', '?', EntryKind::Untracked)}},
      {"unmerged both added", unm + "both.txt\0"s, 0, 0, {entry("both.txt", 'A', 'A', EntryKind::Unmerged)}},
      {"ordinary with too few fields", "1 .M N... 100644\0"s, 0, 0, {}},
      {"one-character XY", "1 M N... 100644 100644 100644 aaaa bbbb p\0"s, 0, 0, {}},
      {"empty path", ord + "\0"s, 0, 0, {}},
      {"untracked without a path", "? \0?\0? x\0"s, 0, 0, {entry("x", '?', '?', EntryKind::Untracked)}},
      {"unknown record letters are ignored", "z what\0\0\0! ign\0"s, 0, 0,
       {entry("ign", '!', '!', EntryKind::IgnoredPath)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Records are NUL-separated. A record that fails to parse is dropped and parsing goes on with
    // the next one, as the too-few-fields, one-character XY and empty path cases show.
    GitSnapshot s = parse_git_status(c.output);
    EXPECT_EQ(s.ahead, c.ahead);
    EXPECT_EQ(s.behind, c.behind);
    EXPECT_EQ(s.entries, c.entries);
  }
}

TEST(ParsePorcelainFields, TheLastFieldKeepsItsSpaces) {
  // The count 9 includes the path as the last field. That field takes the rest of the line, so the
  // double space inside it survives.
  auto e = parse_porcelain_fields("1 A. N... 1 2 3 h1 h2 dir/a b  c", 9, EntryKind::Ordinary);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->path, "dir/a b  c");
  EXPECT_EQ(e->x, 'A');
  EXPECT_EQ(e->y, '.');
  // XY longer than two characters: the rest is ignored.
  auto long_xy = parse_porcelain_fields("1 AMX N... 1 2 3 h1 h2 p", 9, EntryKind::Ordinary);
  ASSERT_TRUE(long_xy);
  EXPECT_EQ(long_xy->y, 'M');
  // A renamed record needs 10 fields and this line has only 9, so no entry comes back.
  EXPECT_FALSE(parse_porcelain_fields("1 A. N... 1 2 3 h1 h2 p", 10, EntryKind::Renamed));
}

// Numstat gives added, removed and path for each file. Git prints "-" for both counts of a binary
// file, which becomes (0, 0).
TEST(ParseNumstat, RecordedOutputs) {
  DiffCounts unstaged = parse_numstat(recorded("numstat_unstaged.bin"));
  // A binary file counts (0, 0) and adds nothing to the totals.
  EXPECT_EQ(unstaged.counts, (std::map<std::string, LineCounts>{
                                 {"image.bin", {0, 0}}, {"keep.txt", {1, 0}}, {"long.txt", {0, 50}}}));
  EXPECT_EQ(unstaged.total_added, 1u);
  EXPECT_EQ(unstaged.total_removed, 50u);

  // Renames and copies are stored under the new path; the old never appears.
  DiffCounts copies = parse_numstat(recorded("numstat_copies.bin"));
  EXPECT_EQ(copies.counts, (std::map<std::string, LineCounts>{
                               {"copied.txt", {0, 0}}, {"keep.txt", {1, 0}}, {"src/new.c", {0, 0}}}));
  // In -z form a rename has an empty path field followed by the old and new paths as two more NUL
  // pieces, and only the new one becomes a key.
  DiffCounts staged = parse_numstat(recorded("numstat_staged.bin"));
  EXPECT_EQ(staged.counts.at("copied.txt"), (LineCounts{30, 0}));
  EXPECT_TRUE(staged.counts.contains("src/new.c"));
  EXPECT_FALSE(staged.counts.contains("src/deep/dir/old.c"));
  EXPECT_EQ(staged.total_added, 31u);
}

TEST(ParseNumstat, OddRecords) {
  struct Case {
    const char* name;
    std::string output;
    std::map<std::string, LineCounts> counts;
    std::uint32_t added, removed;
  };
  // Minus signs are not accepted, so "-1" counts as 0 like other garbage. Totals add every record
  // even when a later one replaces the map entry (1+2 = 3). A total that would pass 4294967295
  // stays there instead of wrapping to 0.
  const Case cases[] = {
      {"plus sign allowed", "+2\t+3\ta\0"s, {{"a", {2, 3}}}, 2, 3},
      {"garbage counts as zero", "x\t-1\ta\0"s, {{"a", {0, 0}}}, 0, 0},
      {"one tab is skipped", "1\ta\0"s, {}, 0, 0},
      {"later record replaces, totals keep both", "1\t1\ta\0" "2\t2\ta\0"s, {{"a", {2, 2}}}, 3, 3},
      {"rename cut short stops parsing", "1\t1\ta\0" "5\t5\t\0old\0"s, {{"a", {1, 1}}}, 1, 1},
      {"totals saturate", "4294967295\t0\ta\0" "1\t0\tb\0"s, {{"a", {4294967295u, 0}}, {"b", {1, 0}}}, 4294967295u, 0},
      {"tab in a path", "1\t2\ttab\there\0"s, {{"tab\there", {1, 2}}}, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiffCounts d = parse_numstat(c.output);
    EXPECT_EQ(d.counts, c.counts);
    EXPECT_EQ(d.total_added, c.added);
    EXPECT_EQ(d.total_removed, c.removed);
  }
}

TEST(ParseGitLog, Lines) {
  struct Case {
    std::string line;
    std::optional<GitCommit> commit;
  };
  // A line is oid, separator, timestamp, separator, subject. The oid and timestamp are trimmed and
  // the timestamp may carry one sign. The subject is kept untrimmed and takes any further
  // separators. An empty oid, an empty timestamp or a doubled sign rejects the line.
  const Case cases[] = {
      {"ab12\x1f" "1700000000\x1f" "Fix it", GitCommit{"ab12", 1700000000, "Fix it"}},
      {" ab12 \x1f +5 \x1f  spaced ", GitCommit{"ab12", 5, "  spaced "}},
      {"ab12\x1f-5", GitCommit{"ab12", -5, ""}},
      {"ab12\x1f" "1\x1f" "a\x1f" "b", GitCommit{"ab12", 1, "a\x1f" "b"}},
      {"ab12\x1f" "1\x1f", GitCommit{"ab12", 1, ""}},
      {"ab12\x1fsoon\x1fsubject", std::nullopt},
      {"ab12\x1f+-5\x1fsubject", std::nullopt},
      {"\x1f" "1\x1fsubject", std::nullopt},
      {"no separator", std::nullopt},
      {"ab12\x1f\x1fsubject", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_git_log(c.line), c.commit);
  }
}

TEST(ParseGitLog, WholeOutputSkipsLinesThatDoNotParse) {
  // Lines split on LF with a trailing CR dropped, so "one\r" yields "one". The empty line and
  // "broken" do not parse and are skipped.
  auto commits = parse_git_log_output("a\x1f" "1\x1fone\r\nbroken\n\nb\x1f" "2\x1ftwo");
  ASSERT_EQ(commits.size(), 2u);
  EXPECT_EQ(commits[0], (GitCommit{"a", 1, "one"}));
  EXPECT_EQ(commits[1], (GitCommit{"b", 2, "two"}));
  auto recorded_log = parse_git_log_output(recorded("log.txt"));
  ASSERT_EQ(recorded_log.size(), 1u);
  EXPECT_EQ(recorded_log[0].subject, "first");
}

TEST(DecodeLossy, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(decode_lossy("ok é"), "ok é");
  // The invalid byte 0xFF becomes U+FFFD, encoded as EF BF BD. Valid multibyte text and an
  // embedded NUL pass through unchanged.
  EXPECT_EQ(decode_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(decode_lossy("nul\0in"s), "nul\0in"s);
}

}  // namespace
}  // namespace nolva::panes::git
