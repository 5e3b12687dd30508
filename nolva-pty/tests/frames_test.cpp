/*
 * Tests the frame scanner, which feeds a hosted program's output to a live screen model and
 * decides when to copy it to a drawn model: after 4 ms of quiet, 16 ms after a batch's first byte,
 * around synchronized-update begins and ends, on a full reset and when pending bytes reach a cap.
 * Sequences are first classified into scan events on their own, through a small catcher over the
 * sequence parser. A fixture gives the scanner a clock that the test moves, so every deadline can
 * be checked as an exact instant. The last tests compare the drawn model, cell by cell and through
 * its scrollback, with a reference screen fed exactly the bytes published so far.
 */
#include "nolva_pty/frames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace nolva::pty {
namespace {

using std::chrono::milliseconds;

// Parses the bytes once and keeps, in order, every event the classifiers find in CSI and ESC
// dispatches; sequences that yield no event leave no trace.
std::vector<ScanEvent> events_of(std::string_view bytes) {
  struct Catcher {
    std::vector<ScanEvent> events;
    bool csi(const CsiDispatch& d) {
      if (auto e = classify_csi(d)) events.push_back(*e);
      return false;
    }
    bool esc(const EscDispatch& d) {
      if (auto e = classify_esc(d)) events.push_back(*e);
      return false;
    }
  } catcher;
  // A fresh parser per call, so a sequence cut at the end of one case cannot leak into the next.
  SequenceParser parser;
  parser.advance(bytes, catcher);
  return catcher.events;
}

TEST(ClassifyCsi, Events) {
  using E = ScanEvent;
  // Only ?2026 h/l, ?25h and a bare 6n give events; when 25 and 2026 share one set, only the sync
  // event is reported. Sub-parameters, DECRQM ($p), other prefixes, extra parameters and ESC c
  // after a charset intermediate give none. ESC c ends an OSC early and is then a reset, but after
  // BEL it is plain text.
  const std::pair<std::string, std::vector<E>> cases[] = {
      {"\x1b[?2026h", {E::SyncBegin}},
      {"\x1b[?2026l", {E::SyncEnd}},
      {"\x1b[?25h", {E::CursorShown}},
      {"\x1b[?1;25h", {E::CursorShown}},
      {"\x1b[?25;2026h", {E::SyncBegin}},
      {"\x1b[?25;2026l", {E::SyncEnd}},
      {"\x1b[?2026$p", {}},
      {"\x1b[?2026;25$p", {}},
      {"\x1b[?2026:1h", {}},
      {"\x1b[?25l", {}},
      {"\x1b[25h", {}},
      {"\x1b[>2026h", {}},
      {"\x1b[6n", {E::CursorQuery}},
      {"\x1b[6n\x1b[6n", {E::CursorQuery, E::CursorQuery}},
      {"\x1b[6;1n", {}},
      {"\x1b[?6n", {}},
      {"\x1b[5n", {}},
      {"\x1b" "c", {E::FullReset}},
      {"\x1b(c", {}},
      {"\x1b]0;c\x07", {}},
      {"\x1b]0;x\x1b" "c", {E::FullReset}},
      {"\x1b[?2026:2026:2026:2026:2026:2026:2026:2026:2026:2026:2026:2026:2026:2026:2026:2026:2026:2026:2026:"
       "2026:2026:2026:2026:2026:2026:2026:2026:2026:2026:2026:2026:2026;2026h",
       {}},
  };
  for (const auto& [bytes, events] : cases) EXPECT_EQ(events_of(bytes), events) << bytes;
}

// A scanner whose publication timing reads a clock the test moves.
struct ScannerFixture : ::testing::Test {
  // The base instant lies an hour past Instant{}, so that at() and the deadlines never sit at the
  // epoch itself.
  std::shared_ptr<Instant> clock = std::make_shared<Instant>(Instant{} + std::chrono::hours(1));
  // The lambda holds its own copy of the shared pointer, so set_time changes the instant the
  // scanner reads when publish() is called without a time.
  FrameScanner scanner{4, 20, 100, [c = clock] { return *c; }};

  Instant at(int ms) const { return Instant{} + std::chrono::hours(1) + milliseconds(ms); }
  void set_time(int ms) { *clock = at(ms); }
  std::string drawn_row(std::uint16_t r) const { return scanner.drawn.row_text(r, 0, 20); }
  std::string live_row(std::uint16_t r) const { return scanner.live.row_text(r, 0, 20); }
};

TEST_F(ScannerFixture, PlainOutputWaitsForQuietDeadline) {
  scanner.scan("hello", at(0));
  EXPECT_EQ(live_row(0), "hello");
  EXPECT_EQ(drawn_row(0), "");
  // The quiet deadline is 4 ms after the last byte: scanned at 0, due at 4.
  EXPECT_EQ(scanner.next_deadline(), at(4));
  EXPECT_FALSE(scanner.publish_if_due(at(3)));
  EXPECT_TRUE(scanner.publish_if_due(at(4)));  // a deadline equal to now has passed
  EXPECT_EQ(drawn_row(0), "hello");
  EXPECT_EQ(scanner.publications, 1u);
  EXPECT_EQ(scanner.sync_timeouts + scanner.tail_timeouts, 0u);
  EXPECT_EQ(scanner.next_deadline(), std::nullopt);
}

TEST_F(ScannerFixture, OutputThatNeverPausesIsPublishedSixteenMillisecondsAfterItsFirstByte) {
  // Bytes at 0, 3, 6, 9, 12 and 15 ms never leave a 4 ms gap, so only the 16 ms batch limit
  // counted from the first byte applies.
  for (int ms = 0; ms <= 15; ms += 3) scanner.scan("x", at(ms));
  EXPECT_EQ(scanner.publications, 0u);
  EXPECT_EQ(scanner.next_deadline(), at(16));
  scanner.scan("y", at(18));  // the deadline check at the start of the scan publishes
  EXPECT_EQ(scanner.publications, 1u);
  EXPECT_EQ(drawn_row(0), "xxxxxx");
  // Only y, scanned after that publication, is left pending, and its quiet deadline is 18 + 4 =
  // 22.
  EXPECT_EQ(scanner.pending, 1u);
  EXPECT_EQ(scanner.next_deadline(), at(22));
}

TEST_F(ScannerFixture, SynchronizedFrameIsHeldAsATailThenPublished) {
  scanner.scan("\x1b[?2026hframe\x1b[?2026l", at(0));
  // The begin published the bytes before its final byte alone.
  EXPECT_EQ(scanner.publications, 1u);
  // Everything from the begin's final h onward, the end sequence included, waits as the held tail.
  EXPECT_EQ(scanner.pending, std::string_view("hframe\x1b[?2026l").size());
  EXPECT_EQ(drawn_row(0), "");
  EXPECT_TRUE(scanner.held_tail.has_value());
  EXPECT_FALSE(scanner.sync_start.has_value());
  // The held tail is kept until 32 ms after the scan at 0 unless something publishes it first.
  EXPECT_EQ(scanner.next_deadline(), at(32));
  EXPECT_TRUE(scanner.publish_if_due(at(32)));
  EXPECT_EQ(scanner.tail_timeouts, 1u);
  EXPECT_EQ(drawn_row(0), "frame");
}

TEST_F(ScannerFixture, CursorShownAfterTheTailPublishesAtOnce) {
  scanner.scan("\x1b[?2026hframe\x1b[?2026l", at(0));
  scanner.scan("\x1b[?25h", at(1));
  // The second publication is the tail, let out by the cursor-show rather than by its timeout.
  EXPECT_EQ(scanner.publications, 2u);
  EXPECT_EQ(drawn_row(0), "frame");
  EXPECT_EQ(scanner.tail_timeouts, 0u);
  // Without a held tail, showing the cursor publishes nothing.
  scanner.scan("more\x1b[?25h", at(2));
  EXPECT_EQ(scanner.publications, 2u);
}

TEST_F(ScannerFixture, PendingOutputIsPublishedAtTheBeginWithTheSequenceButItsFinalByte) {
  scanner.scan("before", at(0));
  scanner.scan("\x1b[?2026hafter", at(1));
  EXPECT_EQ(scanner.publications, 1u);
  EXPECT_EQ(drawn_row(0), "before");
  // Six bytes, h and after, wait while the update is open, and both the update and the new batch
  // start at the begin's instant.
  EXPECT_EQ(scanner.pending, std::string_view("hafter").size());
  EXPECT_EQ(scanner.sync_start, at(1));
  EXPECT_EQ(scanner.batch_start, at(1));
}

TEST_F(ScannerFixture, BeginCutBetweenReadsIsRaisedByTheReadWithTheFinalByte) {
  // The begin is cut before its final byte, so nothing opens yet.
  scanner.scan("\x1b[?20", at(0));
  EXPECT_FALSE(scanner.sync_start.has_value());
  scanner.scan("26hX", at(1));
  EXPECT_EQ(scanner.sync_start, at(1));
  // Pending is the final h and X, the bytes after the publication at the begin.
  EXPECT_EQ(scanner.pending, 2u);
}

TEST_F(ScannerFixture, UpdateOpenTooLongIsPublishedAndNotReopened) {
  scanner.scan("\x1b[?2026hA", at(0));
  scanner.scan("\x1b[?2026hB", at(50));  // already open: keeps its start
  // The deadline stays 100 ms after the first begin at 0, not after the second one at 50.
  EXPECT_EQ(scanner.next_deadline(), at(100));
  EXPECT_TRUE(scanner.publish_if_due(at(100)));
  EXPECT_EQ(scanner.sync_timeouts, 1u);
  EXPECT_EQ(drawn_row(0), "AB");
  scanner.scan("C\x1b[?2026l", at(101));
  EXPECT_FALSE(scanner.held_tail.has_value());
  // After the timeout the end holds no tail, so only the quiet deadline 101 + 4 applies.
  EXPECT_EQ(scanner.next_deadline(), at(105));
}

TEST_F(ScannerFixture, FullResetPublishesAlways) {
  scanner.scan("\x1b[?2026hA\x1b" "cB", at(0));
  // One publication comes from the begin and one from the reset, which also closes the open
  // update.
  EXPECT_EQ(scanner.publications, 2u);
  EXPECT_FALSE(scanner.sync_start.has_value());
  EXPECT_EQ(scanner.pending, 1u);
}

TEST_F(ScannerFixture, QuarterMebibytePendingIsPublishedInTheMiddleOfARead) {
  const std::string big(300 * 1024, 'a');
  scanner.scan("\x1b[?2026h", at(0));
  // After the begin, the h and the 307200 bytes of a are pending together.
  scanner.scan(big, at(1));
  EXPECT_EQ(scanner.publications, 2u);
  EXPECT_FALSE(scanner.sync_start.has_value());
  // The scanner publishes kMaxPending bytes in the middle of the read, leaving 1 + 307200 -
  // kMaxPending pending and the update closed.
  EXPECT_EQ(scanner.pending, 1 + big.size() - kMaxPending);
}

TEST_F(ScannerFixture, CursorQueriesGivePositionsAndOrderedAnswers) {
  const auto positions = scanner.scan("ab\x1b[6n\x1b[2;5H\x1b[6n", at(0));
  ASSERT_EQ(positions.size(), 2u);
  // Positions are zero-based cells: after ab the cursor sits at column 2, and ESC[2;5H moves it to
  // row 1, column 4; each answer adds one to row and column.
  EXPECT_EQ(positions[0], (CellPos{0, 2}));
  EXPECT_EQ(positions[1], (CellPos{1, 4}));
  EXPECT_EQ(scanner.take_answers(), "\x1b[1;3R\x1b[2;5R");
  // The model's own answers keep their place around ours.
  scanner.scan("\x1b[H\x1b[c\x1b[6n\x1b[c", at(1));
  const std::string answers = scanner.take_answers();
  const auto cpr = answers.find("\x1b[1;1R");
  ASSERT_NE(cpr, std::string::npos) << answers;
  // The model's replies to the two ESC[c queries come before and after the position report, in the
  // order the queries were written.
  EXPECT_GT(cpr, 0u);
  EXPECT_LT(cpr + 6, answers.size());
  EXPECT_EQ(answers.find("R", cpr + 6), std::string::npos) << "one report only";
  // An extra parameter or a private marker means no cursor query, as in the ClassifyCsi table.
  EXPECT_TRUE(scanner.scan("\x1b[6;1n\x1b[?6n", at(2)).empty());
}

TEST_F(ScannerFixture, PassThroughPublishesEveryScanAndOpensNoUpdate) {
  scanner.pass_through = true;
  scanner.scan("\x1b[?2026hX", at(0));
  EXPECT_FALSE(scanner.sync_start.has_value());
  EXPECT_EQ(scanner.publications, 1u);
  EXPECT_EQ(drawn_row(0), "X");
}

TEST_F(ScannerFixture, PublishingNothingClearsTheInstantsAndKeepsTheStamps) {
  scanner.scan("a", at(0));
  set_time(5);
  ASSERT_TRUE(scanner.publish());
  const auto stamps = scanner.stamps;
  scanner.held_tail = at(6);
  scanner.first_pending = at(6);
  scanner.last_byte = at(6);
  // Nothing is pending, so this publish reports false yet still clears the three instants set
  // above.
  EXPECT_FALSE(scanner.publish());
  EXPECT_FALSE(scanner.held_tail || scanner.first_pending || scanner.last_byte);
  EXPECT_EQ(scanner.stamps, stamps);
}

TEST_F(ScannerFixture, StampsSpanEveryPublicationSinceTheLastTake) {
  scanner.scan("a", at(0));
  set_time(10);
  scanner.publish();
  // The hold runs from the first pending byte at 0 to the publication at 10.
  EXPECT_EQ(scanner.publish_hold, milliseconds(10));
  scanner.scan("b", at(20));
  set_time(30);
  scanner.publish();
  // The stamps run from the first pending byte of the first publication to the time of the last
  // one; taking them empties them.
  EXPECT_EQ(scanner.take_stamps(), (PublicationStamps{at(0), at(30)}));
  EXPECT_EQ(scanner.take_stamps(), std::nullopt);
}

// The drawn model keeps the live model's scrolled-off rows as its own
// scrollback, whatever the publications cut, and a resize that pulls rows
// back leaves both models alike.
TEST_F(ScannerFixture, TheDrawnScrollbackShowsWhatTheLiveOneDoes) {
  std::string out;
  // Rows whose number is not a multiple of 3 also get bold and an e with a combining accent, so
  // attributes and multi-codepoint cells are compared too.
  for (int i = 0; i < 150; ++i) {
    out += "\x1b[3" + std::to_string(i % 8) + "mrow " + std::to_string(i) + (i % 3 ? "\x1b[1m e\xcc\x81" : "") +
           "\x1b[0m\r\n";
  }
  // Digests one cell of the top row: text, both colours, attributes and width.
  auto shown = [](const Screen& s, std::uint16_t c) {
    const ScreenCell cell = s.cell(0, c).value();
    const auto colour = [](CellColor k) { return fmt::format("{}{}.{}.{}", int(k.kind), k.index, k.r, k.g + k.b); };
    return fmt::format("{}|{}|{}|{}{}{}{}{}{}", cell.text(), colour(cell.fg), colour(cell.bg), cell.bold, cell.dim,
                       cell.italic, cell.underline, cell.inverse, cell.width);
  };
  // Scrolls both models back by every scrollback line in turn and compares the line shown at the
  // top, then returns both to the screen.
  auto same_scrollback = [&] {
    ASSERT_EQ(scanner.drawn.scrollback_len(), scanner.live.scrollback_len());
    for (std::size_t k = 1; k <= scanner.live.scrollback_len(); ++k) {
      scanner.live.set_scrollback_offset(k);
      scanner.drawn.set_scrollback_offset(k);
      for (std::uint16_t c = 0; c < 20; ++c) {
        ASSERT_EQ(shown(scanner.drawn, c), shown(scanner.live, c)) << "line " << k << " column " << c;
      }
    }
    scanner.live.set_scrollback_offset(0);
    scanner.drawn.set_scrollback_offset(0);
  };
  // Piece sizes run 1, 4, 13, 40, 24, 73, 26, ... from n = n * 3 % 97 + 1, and every piece is
  // scanned at the same instant, so no deadline falls due and only the publish calls cut the
  // output.
  for (std::size_t at_byte = 0, n = 1; at_byte < out.size(); at_byte += n, n = n * 3 % 97 + 1) {
    scanner.scan(std::string_view(out).substr(at_byte, n), at(0));
    // Publishing after even-sized pieces only puts cuts in the middle of lines and sequences.
    if (n % 2 == 0) scanner.publish();
  }
  scanner.publish();
  // 150 lines on four rows push 147 lines off the screen, which the scrollback caps at 100.
  ASSERT_EQ(scanner.live.scrollback_len(), 100u);
  same_scrollback();
  EXPECT_EQ(drawn_row(0), "row 147");
  EXPECT_EQ(drawn_row(1), "row 148 e\xcc\x81");
  // Three more rows take the last three scrolled-off lines back: 100 - 3 = 97.
  scanner.resize(7, 20);
  EXPECT_EQ(scanner.drawn.scrollback_len(), 97u);
  same_scrollback();
  scanner.scan("more\r\n\r\n\r\n\r\n", at(1));
  scanner.publish();
  same_scrollback();
}

// ESC[3J empties the drawn scrollback too, and a view scrolled back into it
// comes back to the screen.
TEST_F(ScannerFixture, ErasingTheScrollbackEmptiesTheDrawnOne) {
  for (int i = 0; i < 10; ++i) scanner.scan(fmt::format("line {}\r\n", i), at(0));
  scanner.publish();
  scanner.live.set_scrollback_offset(3);
  scanner.drawn.set_scrollback_offset(3);
  ASSERT_EQ(drawn_row(0), "line 4");
  scanner.scan("\x1b[H\x1b[2J\x1b[3Jafter", at(1));
  scanner.publish();
  EXPECT_EQ(scanner.drawn.scrollback_len(), 0u);
  // Emptying the scrollback also brings the drawn view back to the screen.
  EXPECT_EQ(scanner.drawn.scrollback_offset(), 0u);
  EXPECT_EQ(drawn_row(0), "after");
  scanner.drawn.set_scrollback_offset(5);
  // With no scrollback left, asking for an offset still shows the screen.
  EXPECT_EQ(drawn_row(0), "after");
}

// What a drawer and the session read of a screen as shown: size, cursor,
// modes, and every cell and wrap of the rows at the offset in use.
std::string picture(const Screen& s) {
  // Geometry, cursor, the mode flags and the scrollback size and offset head the picture, so any
  // difference there fails the comparison as well.
  std::string out = fmt::format("{}x{} cursor {},{} hidden {} alt {} keys {}{}{} mouse {}/{} scrollback {} at {}\n",
                                s.rows(), s.cols(), s.cursor().row, s.cursor().col, s.cursor_hidden(),
                                s.alternate_screen(), s.application_cursor(), s.application_keypad(),
                                s.bracketed_paste(), int(s.mouse_mode()), int(s.mouse_encoding()), s.scrollback_len(),
                                s.scrollback_offset());
  const auto colour = [](CellColor k) { return fmt::format("{}.{}.{}.{}.{}", int(k.kind), k.index, k.r, k.g, k.b); };
  for (std::uint16_t r = 0; r < s.rows(); ++r) {
    for (std::uint16_t c = 0; c < s.cols(); ++c) {
      const ScreenCell cell = s.cell(r, c).value();
      out += fmt::format("[{}|{}|{}|{}{}{}{}{}|{}]", cell.text(), colour(cell.fg), colour(cell.bg), cell.bold,
                         cell.dim, cell.italic, cell.underline, cell.inverse, cell.width);
    }
    // Wrap flags matter because a later resize rewraps rows by them.
    out += s.row_wraps(r) ? " wraps\n" : "\n";
  }
  return out;
}

// Every line of the scrollback too, each shown at the top, both models put
// back at the offsets they had.
void expect_alike(Screen& drawn, Screen& reference) {
  ASSERT_EQ(picture(drawn), picture(reference));
  // Offsets are saved first, because both screens are moved through every scrollback line below.
  const std::size_t drawn_at = drawn.scrollback_offset(), reference_at = reference.scrollback_offset();
  for (std::size_t k = 1; k <= reference.scrollback_len(); ++k) {
    drawn.set_scrollback_offset(k);
    reference.set_scrollback_offset(k);
    ASSERT_EQ(picture(drawn), picture(reference)) << "scrolled back " << k;
  }
  drawn.set_scrollback_offset(drawn_at);
  reference.set_scrollback_offset(reference_at);
}

// Output of every kind the models take, in pieces of shifting sizes.
std::vector<std::string> varied_output() {
  std::vector<std::string> parts;
  for (int i = 0; i < 400; ++i) {
    // Cases 0 to 14 each give one kind of sequence; the other eight of every 23 parts give
    // coloured, bold and truecolour text lines.
    switch (i % 23) {
      case 0: parts.push_back("\x1b[?2026h\x1b[H\x1b[2J"); break;
      case 1: parts.push_back("\x1b[?2026l\x1b[?25h"); break;
      case 2: parts.push_back("\x1b[?25;2026h\x1b[?25l"); break;       // opens an update and shows the cursor
      case 3: parts.push_back("\x1b[?1049;2026hALT\x1b[?2026l"); break;  // and enters the alternate screen
      case 4: parts.push_back("\x1b[?1049l"); break;
      case 5: parts.push_back("\x1b" "c"); break;
      case 6: parts.push_back("\x1b[2;5r\x1b[5;1H\n\n\x1b[r"); break;
      case 7: parts.push_back("\x1b[3;2H\x1b[2L\x1b[1P\x1b[2@\x1b[K"); break;
      case 8: parts.push_back("\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81 x\x1b[3b"); break;
      case 9: parts.push_back("\x1b[6n\x1b[?1h\x1b[?2004h\x1b[?1002;1006h\x1b="); break;
      case 10: parts.push_back("\x1b[?1l\x1b[?2004l\x1b[?1002l\x1b>"); break;
      case 11: parts.push_back("\x1b(0lqk\x1b(B"); break;
      case 12: parts.push_back(std::string(45, 'w') + "\r\n"); break;  // runs on into the next row
      case 13: parts.push_back("\x1b[44m\x1b[J\x1b[0m"); break;
      case 14: parts.push_back("\xf0\x9f\x9f\xa2\xf0\x9f\xa5\xb2 x\x1b_Ga=q;AAAA\x1b\\y\x1b[3J"); break;
      default:
        parts.push_back(fmt::format("\x1b[3{}m{:04}\x1b[1;2m quick\x1b[22m \x1b[38;2;{};9;9mfox\x1b[0m\r\n", i % 8,
                                    i, i % 256));
        break;
    }
  }
  return parts;
}

// Whatever the rule publishes, and whenever the session resizes or scrolls
// back, the drawn model shows what a model fed exactly the published bytes
// would show. The output is well formed: libvterm 0.1.4 takes broken UTF-8,
// and a repeat right after a combining mark, differently when they are cut
// between two writes, so no two models fed in other pieces agree on those.
TEST_F(ScannerFixture, TheDrawnModelShowsWhatAModelFedThePublishedBytesWould) {
  Screen reference(4, 20, 100);
  std::string scanned;
  std::size_t fed = 0;
  auto catch_up = [&] {
    // What was scanned but is not pending has been published: with 120 bytes scanned and 15
    // pending, the first 105 are published.
    const std::size_t published = scanned.size() - scanner.pending;
    reference.feed(std::string_view(scanned).substr(fed, published - fed));
    fed = published;
  };
  std::string out;
  for (const auto& part : varied_output()) out += part;
  std::uint32_t seed = 7;
  int ms = 0;
  for (std::size_t at_byte = 0; at_byte < out.size();) {
    // A fixed seed makes the piece sizes, timings and actions the same on every run.
    seed = seed * 1103515245 + 12345;
    // Pieces of 1 to 40 bytes, cut short at the end of the output.
    const std::size_t n = std::min<std::size_t>(1 + (seed >> 16) % 40, out.size() - at_byte);
    const std::string_view piece = std::string_view(out).substr(at_byte, n);
    scanner.scan(piece, at(ms));
    (void)scanner.take_answers();
    scanned += piece;
    at_byte += n;
    // The clock moves by 0 to 5 ms per piece, around the 4 ms quiet deadline.
    ms += int((seed >> 8) % 6);
    set_time(ms);
    // Publishes only if a deadline has passed by the moved clock.
    scanner.publish_if_due(at(ms));
    catch_up();
    ASSERT_NO_FATAL_FAILURE(expect_alike(scanner.drawn, reference)) << "after byte " << at_byte;
    // About one step in sixteen resizes, one in sixteen closes, publishes and scrolls back, and
    // the rest change nothing more.
    switch ((seed >> 24) % 16) {
      case 0: {
        // Rows from 2 to 7 and columns from 1 to 24.
        const std::uint16_t rows = std::uint16_t(2 + (seed >> 4) % 6), cols = std::uint16_t(1 + (seed >> 9) % 24);
        scanner.resize(rows, cols);
        // Any bytes published by the resize reach the reference before it resizes, at the size the
        // drawn model had when it took them.
        catch_up();
        reference.resize(rows, cols);
        break;
      }
      case 1:
        // Whatever is still pending is published before the view scrolls back, so both models
        // scroll the same content.
        scanner.close_and_publish();
        scanner.live.set_scrollback_offset((seed >> 4) % 5);
        scanner.drawn.set_scrollback_offset(scanner.live.scrollback_offset());
        catch_up();
        reference.set_scrollback_offset(scanner.live.scrollback_offset());
        break;
      // Nothing changed after the first comparison, so the second one is skipped.
      default: continue;
    }
    ASSERT_NO_FATAL_FAILURE(expect_alike(scanner.drawn, reference)) << "after byte " << at_byte;
  }
}

}  // namespace
}  // namespace nolva::pty
