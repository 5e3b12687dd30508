/*
 * Tests the grep worker at three levels. PhraseMatcher and ByteScan are checked against plain
 * character-by-character and byte-by-byte rules. hit_window is checked for how it cuts long lines.
 * grep_file is run over real scratch files, and the batches it sends over a channel are drained
 * after it returns. The file covers hit fields, the per-file and overall limits, counts of files
 * skipped or read only in part, and what happens when a search is outdated or its channel is
 * closed.
 */
#include "panes/viewer/grep/worker.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../../../test_files.hpp"
#include "disk/open.hpp"
#include "panes/viewer/search.hpp"
#include "platform/path_text.hpp"
#include "text.hpp"

namespace nolva::panes::viewer {
namespace {

namespace fs = std::filesystem;

// Runs the matcher over `text` as one file named "f.txt", starting from an empty hit list and a
// zero total. `total_cap` defaults to the overall limit, so by default only the per-file limit can
// bite. `capped` receives search_text's return value.
std::vector<GrepHit> search(std::string_view phrase, std::string_view text, std::uint64_t total_cap = kGrepHitsInAll,
                            bool* capped = nullptr) {
  std::vector<GrepHit> hits;
  std::uint64_t total = 0;
  bool c = PhraseMatcher(phrase).search_text(text, "f.txt", hits, total, total_cap);
  if (capped) *capped = c;
  // The total starts at zero, so it must equal the number of hits appended; this checks that the
  // matcher counts exactly what it keeps.
  EXPECT_EQ(total, hits.size());
  return hits;
}

// The rule written out plainly: every line decoded, tabs expanded, every
// position tried. The matcher's byte filters must find exactly this.
std::vector<std::pair<std::uint64_t, std::uint64_t>> reference(std::string_view phrase, std::string_view text) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  std::u32string q = decode_chars(phrase);
  // Whether matching folds case is decided from the phrase alone, once, before any line is read.
  bool fold = ignores_case(q);
  std::uint64_t line = 1;
  std::size_t start = 0;
  while (start < text.size()) {
    // The std::min turns npos into the text's end, so a last line without a line feed is still
    // searched.
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::u32string t = decode_chars(expand_tabs(text.substr(start, end - start)));
    // Columns are character indices in the tab-expanded, decoded line. After a match, the scan
    // jumps past it, so hits never overlap: "aa" in "aaaa" gives columns 0 and 2, not 0, 1 and 2.
    for (std::size_t p = 0; p + q.size() <= t.size();) {
      if (match_at(q, t, p, fold)) {
        out.emplace_back(line, p);
        p += q.size();
      } else {
        ++p;
      }
    }
    // A text ending in a line feed stops here without an extra empty line; an empty line in the
    // middle still advances the line count.
    start = end + 1;
    ++line;
  }
  return out;
}

// Reduces hits to (line, column) pairs so they compare directly with the reference's output.
std::vector<std::pair<std::uint64_t, std::uint64_t>> places(const std::vector<GrepHit>& hits) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& h : hits) out.emplace_back(h.line, h.column);
  return out;
}

// Every phrase is compared against the reference rule, then a few results are pinned to exact
// numbers.
TEST(GrepMatcher, FindsWhatTheCharacterRuleFinds) {
  const std::string text =
      "first line\n"
      "Note NOTE note nOtE\n"
      "\tindented\tnote\n"
      "a\tb and a   b\n"
      "caf\u00e9 CAF\u00c9 \u00c4rger \u00e4rger\n"
      "the \u212aelvin sign and k and K\n"
      "\u0130stanbul istanbul\n"
      "aaaa\n"
      "\n"
      "last line without a line feed: note";
  const char* phrases[] = {"note", "Note", "NOTE", "indented", "a   b", "a b", " ", "caf\u00e9", "CAF\u00c9",
                           "\u00e4rger", "\u00c4rger", "k", "kelvin", "K", "istanbul", "i", "aa", "line", "feed: note",
                           "\u00e9 c", "missing"};
  for (const char* phrase : phrases) {
    // A total cap of 100000 leaves only the per-file limit in play.
    auto hits = search(phrase, text, 100000);
    auto expected = reference(phrase, text);
    // The reference has no limit, while the matcher keeps at most 20 hits per file (see the limits
    // test), so the reference is cut to that count.
    if (expected.size() > 20) expected.resize(20);
    EXPECT_EQ(places(hits), expected) << phrase;
  }
  // Spot checks of the rule itself.
  EXPECT_EQ(places(search("note", text)).size(), 6u);
  EXPECT_EQ(places(search("Note", text)), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 0}}));
  // A tab expands to the next multiple of 4: "a" then 3 spaces.
  EXPECT_EQ(places(search("a   b", text)), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{4, 0}, {4, 10}}));
  // The lower-case phrase also folds the Kelvin sign, found at column 4 after "the ".
  EXPECT_EQ(places(search("kelvin", text)), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{6, 4}}));
  EXPECT_EQ(places(search("aa", text)), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{8, 0}, {8, 2}}));
}

// The matcher reads a file's bytes as they are on disk; its hits must be
// those of the text the page shows for them (decoded with replacement
// characters, every CR LF and lone CR a line break).
TEST(GrepMatcher, BytesAsReadGiveTheHitsOfTheTextAsShown) {
  // Each text mixes byte sequences that are not valid UTF-8, CR LF and lone CR line ends, a
  // byte-order mark, tabs and a missing final line feed.
  const std::string texts[] = {
      "caf\xC3 note\n\xE2\x82 note \xFF note\n\xF0\x9F\x98\x80 Note\n",
      "a note\r\nb\r\nnote\r\n",
      "x\rnote\r\rnote\n\r\nnote",
      "\xEF\xBB\xBFnote with a byte-order mark\n\tnote \xED\xA0\x80 note\n",
      "\xC0\xAF note \xEF\xBF\xBD note\n",
      "no line feed at all: note",
  };
  // The phrases with a line feed or CR must behave the same on bytes as on the shown text, where a
  // line end is never part of a line.
  const char* phrases[] = {"note", "Note", "\uFFFD", "\uFFFD note", " note", "note\n", "e\r", "\U0001F600"};
  for (const auto& text : texts) {
    // The check has two parts. Raw bytes and the display text must give identical hits. Hits on
    // the display text must equal the reference on that text.
    const std::string shown = disk::text_for_display(text);
    for (const char* phrase : phrases) {
      auto from_bytes = search(phrase, text, 100000);
      auto from_shown = search(phrase, shown, 100000);
      EXPECT_EQ(from_bytes, from_shown) << phrase << " in " << ::testing::PrintToString(text);
      EXPECT_EQ(places(from_shown), reference(phrase, shown)) << phrase << " in " << ::testing::PrintToString(text);
    }
  }
  // A broken sequence before the match is one character of the line.
  auto hits = search("note", "\xE2\x82 note\n");
  // The two broken bytes become one replacement character at column 0, the space is column 1, and
  // "note" starts at column 2.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].text, "\uFFFD note");
  EXPECT_EQ(hits[0].column, 2u);
}

// The byte scan against trying every offset, on texts of a few letters in
// both cases so that near misses abound, at every starting offset.
TEST(GrepByteScan, FindsTheFirstOccurrenceFromAnyOffset) {
  // A fixed seed keeps every round reproducible.
  std::mt19937 rng(11);
  // Both cases of two letters, an underscore, a line feed and a two-byte sequence above ASCII.
  // This gives many partial matches and bytes that folding must leave alone.
  const std::string alphabet = "aAbB_\n\xC3\xA9";
  auto naive = [](std::string_view text, std::string_view needle, bool fold, std::size_t from) {
    auto eq = [&](char t, char n) {
      // Folding in the naive scan touches only ASCII letters, so ByteScan's folding must change no
      // other byte.
      auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
      return fold ? lower(t) == lower(n) : t == n;
    };
    for (std::size_t p = from; p + needle.size() <= text.size(); ++p) {
      std::size_t k = 0;
      while (k < needle.size() && eq(text[p + k], needle[k])) ++k;
      if (k == needle.size()) return p;
    }
    return std::string_view::npos;
  };
  for (int round = 0; round < 400; ++round) {
    std::string text(rng() % 70, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    std::string needle(1 + rng() % 5, ' ');
    for (char& c : needle) c = alphabet[rng() % alphabet.size()];
    // On even rounds the needle is copied out of the text, so it occurs at least once.
    if (round % 2 == 0 && text.size() > 6) needle = text.substr(rng() % (text.size() - 5), needle.size());
    for (bool fold : {false, true}) {
      ByteScan scan(needle, fold);
      // `from` runs one past the text's end, where find must report npos.
      for (std::size_t from = 0; from <= text.size() + 1; ++from) {
        ASSERT_EQ(scan.find(text, from), naive(text, needle, fold, from))
            << ::testing::PrintToString(needle) << " in " << ::testing::PrintToString(text) << " from " << from
            << (fold ? " folding" : "");
      }
    }
  }
}

// A hit carries the line with its tab expanded to four spaces, then the line, column, length and
// ordinal. The second "note" is at 4 + 4 + 2 = 10, and its ordinal numbers it within the file from
// 0.
TEST(GrepMatcher, HitsCarryTheLineAsShownAndTheirOrdinals) {
  auto hits = search("note", "x\n\tnote  note\n");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0], (GrepHit{"f.txt", "    note  note", 2, 4, 4, 0}));
  EXPECT_EQ(hits[1].ordinal, 1u);
  EXPECT_EQ(hits[1].column, 10u);
}

TEST(GrepMatcher, PerFileAndOverallLimits) {
  std::string text;
  for (int i = 0; i < 25; ++i) text += "match here\n";
  bool capped = false;
  auto hits = search("match", text, kGrepHitsInAll, &capped);
  EXPECT_EQ(hits.size(), 20u);
  EXPECT_TRUE(capped);
  EXPECT_EQ(hits.back().line, 20u);

  // Exactly 20 matches fill the file without capping it.
  std::string twenty;
  // Ten lines of two matches fill the per-file limit exactly. `capped` stays false, so it means a
  // further match was found.
  for (int i = 0; i < 10; ++i) twenty += "match match\n";
  EXPECT_EQ(search("match", twenty, kGrepHitsInAll, &capped).size(), 20u);
  EXPECT_FALSE(capped);

  // The overall limit stops within a line.
  EXPECT_EQ(search("match", "match match match\n", 2, &capped).size(), 2u);
  // The overall cap of 2 stops after two of the line's three matches, yet `capped` stays false: it
  // reports only the per-file limit.
  EXPECT_FALSE(capped);
}

// The window is 192 characters. With the match 16 characters in, the first case shows from 500 -
// 16 = 484, and the column is 1 + 16 = 17 after the lead ellipsis. Near the start the window is
// pinned at 0. Near the end it is pinned to the line's end: 300 - 192 = 108, column 1 + 290 - 108
// = 183. A line of 192 characters is shown whole.
TEST(GrepMatcher, LongLinesShowAWindowAroundTheMatch) {
  struct Case {
    std::size_t length;
    std::size_t at;
    std::size_t first_shown;  // index of the first character of the line shown
    bool lead, tail;
    std::uint64_t column;
  } cases[] = {
      {1000, 500, 484, true, true, 17},
      {300, 5, 0, false, true, 5},
      {300, 290, 108, true, false, 183},  // the window ends at the line's end
      {192, 150, 0, false, false, 150},
  };
  for (const auto& c : cases) {
    std::u32string line;
    // Each character is distinct, so comparing the shown text pins the exact window start.
    for (std::size_t i = 0; i < c.length; ++i) line += char32_t(U'\u4e00' + i);  // distinct wide characters
    std::string text;
    std::uint64_t column = 0;
    hit_window(line, c.at, text, column);
    std::u32string shown = decode_chars(text);
    std::u32string expected;
    if (c.lead) expected += U'\u2026';
    expected += line.substr(c.first_shown, std::min<std::size_t>(192, c.length));
    if (c.tail) expected += U'\u2026';
    EXPECT_EQ(shown, expected) << c.length << "/" << c.at;
    EXPECT_EQ(column, c.column) << c.length << "/" << c.at;
    // The column indexes the decoded shown text, lead ellipsis included.
    EXPECT_EQ(shown[column], line[c.at]);
  }
}

// Runs grep_file on files written into a scratch folder.
class GrepFiles : public ::testing::Test {
 protected:
  scratch::ScratchDir dir;
  fs::path root = dir.path();
  // The scratch folder is removed after this, with every file readable again.
  void TearDown() override {
    std::error_code ec;
    // A test can lock "locked.txt"; restoring its permissions lets the scratch folder be removed.
    fs::permissions(root / "locked.txt", fs::perms::owner_all, ec);
  }
  // `rel` is UTF-8, as the walk's names are.
  void write(const std::string& rel, const std::string& bytes) {
    // The file is created under its native path, while the walk list keeps the UTF-8 name.
    const auto p = root / platform::path_from_utf8(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // The request always carries generation 1. Passing `live` other than 1 makes the search outdated
  // before it starts. grep_file runs on this thread, so every batch is already queued when it
  // returns and try_recv drains them all.
  std::vector<GrepBatch> run(const std::string& phrase, std::vector<std::string> files, std::uint64_t live = 1,
                             bool* result = nullptr) {
    auto [tx, rx] = sync::unbounded<GrepBatch>();
    GrepRequest request{root, phrase, std::make_shared<const std::vector<std::string>>(std::move(files)), 1};
    std::atomic<std::uint64_t> generation{live};
    bool ok = grep_file(request, generation, tx);
    if (result) *result = ok;
    std::vector<GrepBatch> out;
    while (auto b = rx.try_recv()) out.push_back(std::move(*b));
    return out;
  }
};

// "b.txt" has no hit and sends no batch. The two files with hits send More batches, then a Done
// batch with no hits closes the search.
TEST_F(GrepFiles, SendsABatchPerFileWithHitsThenTheLast) {
  write("a.txt", "needle\n");
  write("b.txt", "nothing\n");
  write("sub/c.txt", "x needle needle\n");
  auto batches = run("needle", {"a.txt", "b.txt", "sub/c.txt"});
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].state, BatchState::More);
  EXPECT_EQ(batches[0].hits.size(), 1u);
  EXPECT_EQ(batches[1].hits.size(), 2u);
  EXPECT_EQ(batches[1].hits[0].path, "sub/c.txt");
  EXPECT_EQ(batches[2].state, BatchState::Done);
  EXPECT_TRUE(batches[2].hits.empty());
  EXPECT_EQ(batches[2].generation, 1u);
  EXPECT_EQ(batches[2].unsearched, 0u);
}

// Hits are named by the walk's UTF-8 strings, not by any re-encoding of the native path.
TEST_F(GrepFiles, ReadsFilesNamedBeyondAsciiAndNamesTheirHitsAsWalked) {
  const std::vector<std::string> files = {"\xC3\xA9.md", "\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\xA1\xE3\x83\xA2.md",
                                          "na\xC3\xAFve file.txt"};
  for (const auto& f : files) write(f, "a needle\n");
  auto batches = run("needle", files);
  ASSERT_EQ(batches.size(), 4u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_EQ(batches[i].hits.size(), 1u) << files[i];
    EXPECT_EQ(batches[i].hits[0].path, files[i]);
  }
  EXPECT_EQ(batches[3].state, BatchState::Done);
  EXPECT_EQ(batches[3].unsearched, 0u);
}

// A missing file and a folder are skipped without being counted. A 0 byte within the first 8192
// bytes marks a file as binary and skips it; "late.txt"'s 0 byte comes after that and is still
// searched.
TEST_F(GrepFiles, SkipsBinaryMissingFilesAndFoldersButCountsWhatItCouldNotRead) {
  std::string binary = "needle";
  binary += '\0';
  write("binary.bin", binary + "\n");
  std::string late_nul(8192, 'x');
  late_nul += '\0';
  write("late.txt", "needle\n" + late_nul);  // a 0 byte past the first 8192 bytes is text
  fs::create_directories(root / "folder");
  write("locked.txt", "needle\n");
  fs::permissions(root / "locked.txt", fs::perms::none);
  // A process running as root reads the file despite its permissions, so the expected result
  // branches on whether it can actually be opened.
  bool can_read_anyway = bool(std::ifstream(root / "locked.txt"));  // root reads it regardless
  auto batches = run("needle", {"binary.bin", "gone.txt", "folder", "late.txt", "locked.txt"});
  ASSERT_FALSE(batches.empty());
  const auto& last = batches.back();
  EXPECT_EQ(last.state, BatchState::Done);
  std::vector<std::string> found;
  for (const auto& b : batches)
    for (const auto& h : b.hits) found.push_back(h.path);
  if (can_read_anyway) {
    EXPECT_EQ(found, (std::vector<std::string>{"late.txt", "locked.txt"}));
    EXPECT_EQ(last.unsearched, 0u);
  } else {
    EXPECT_EQ(found, (std::vector<std::string>{"late.txt"}));
    EXPECT_EQ(last.unsearched, 1u);
  }
}

// Both files are 600000 bytes or more, past what the worker reads in full. `truncated_hits` counts
// only cut files that had hits; `unsearched` counts every cut file.
TEST_F(GrepFiles, AFileReadOnlyInPartIsCounted) {
  std::string big = "needle\n";
  while (big.size() < 600000) big += "filler line of text\n";
  write("big.txt", big);
  write("big-quiet.txt", std::string(600000, 'x'));
  auto batches = run("needle", {"big.txt", "big-quiet.txt"});
  const auto& last = batches.back();
  EXPECT_EQ(last.truncated_hits, 1u);  // only big.txt had hits
  EXPECT_EQ(last.unsearched, 2u);      // both were cut, so neither answers for its end
}

// One file with 25 hits: it is cut at its own limit, yet the search ends Done.
TEST_F(GrepFiles, CapsAndTheOverallLimit) {
  std::string many;
  for (int i = 0; i < 25; ++i) many += "hit\n";
  write("many.txt", many);
  auto batches = run("hit", {"many.txt"});
  EXPECT_EQ(batches.back().files_cut, 1u);
  EXPECT_EQ(batches.back().state, BatchState::Done);

  // 75 files of 20 hits make 1500: the search is cut even though no file was.
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "hit\n";
  std::vector<std::string> files;
  // Eighty files of 20 hits offer 1600; the overall limit stops at 1500, leaving the last files
  // unread.
  for (int i = 0; i < 80; ++i) {
    files.push_back("f" + std::to_string(i) + ".txt");
    write(files.back(), twenty);
  }
  batches = run("hit", files);
  std::size_t hits = 0;
  for (const auto& b : batches) hits += b.hits.size();
  EXPECT_EQ(hits, 1500u);
  EXPECT_EQ(batches.back().state, BatchState::Cut);
  EXPECT_EQ(batches.back().files_cut, 0u);
}

TEST_F(GrepFiles, AnOutdatedSearchStopsSilentlyAndAClosedChannelEndsIt) {
  write("a.txt", "needle\n");
  bool ok = false;
  // Live generation 2 against the request's 1: nothing is sent, and the result is still true.
  EXPECT_TRUE(run("needle", {"a.txt"}, 2, &ok).empty());
  EXPECT_TRUE(ok);

  auto [tx, rx] = sync::unbounded<GrepBatch>();
  { auto drop = std::move(rx); }
  GrepRequest request{root, "needle", std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a.txt"}),
                      1};
  std::atomic<std::uint64_t> generation{1};
  EXPECT_FALSE(grep_file(request, generation, tx));
}

}  // namespace
}  // namespace nolva::panes::viewer
