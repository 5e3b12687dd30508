/*
 * Tests ConsoleReader against the process's own console. Records are queued into standard input,
 * then read back through wait, which takes a byte buffer and a record buffer and reports either
 * Records with a count or TimedOut. Each test first checks that standard input is a console and
 * drains whatever was already queued. That way only what the test sends, or nothing at all, is
 * read.
 */
#include "platform/console_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <vector>

#include "platform/console_modes.hpp"
#include "../../skip.hpp"

namespace nolva::platform {
namespace {

using namespace std::chrono_literals;

// Drops whatever the console queued before the test.
void drop_queued(ConsoleReader& reader) {
  std::array<char, 16> bytes{};
  std::array<ConsoleRecord, 64> records{};
  // Makes at most 100 zero-timeout waits. Draining stops at the first wait that times out, because
  // that means the queue is empty.
  for (int k = 0; k < 100; ++k) {
    auto got = reader.wait(bytes, records, 0ms);
    ASSERT_TRUE(got) << got.error().describe();
    if (got->kind == ConsoleRead::Kind::TimedOut) break;
  }
}

// The reader over the process's own console: records queued as if typed
// come back as they went in, and a resize as the window's size.
TEST(ConsoleReaderOnTheConsole, GivesTheQueuedRecords) {
  // Skipped under wine, where the console can stall and the waits below would never return.
  NOLVA_SKIP_UNDER_WINE("its console stalls now and then once input was queued: waits and sleeps never return");
  if (!console_input_state(host_console())) GTEST_SKIP() << "standard input is no console here: run under a pseudo terminal to check it";
  auto reader = ConsoleReader::open();
  ASSERT_TRUE(reader) << reader.error().describe();
  std::array<char, 16> bytes{};
  std::array<ConsoleRecord, 64> records{};
  ASSERT_NO_FATAL_FAILURE(drop_queued(*reader));

  // Four key records: a down and an up for the same key with left Alt, then two key-downs that
  // carry only a unit, the second with 3 as its extra argument. After them come a focus loss and a
  // resize queued as 1 by 1.
  const std::vector<ConsoleRecord> sent = {
      ConsoleRecord::key(true, 'A', u'a', kLeftAltPressed),
      ConsoleRecord::key(false, 'A', u'a', kLeftAltPressed),
      ConsoleRecord::key(true, 0, 0xD83D),
      ConsoleRecord::key(true, 0, 0xDE00, 0, 3),
      ConsoleRecord::focus_change(false),
      ConsoleRecord::resize(1, 1),
  };
  ASSERT_TRUE(queue_standard_input(sent));

  std::vector<ConsoleRecord> got;
  // A single wait may hand back fewer records than were queued. So waits repeat, up to 20 of 2
  // seconds each, and append what each returns until all six records have arrived.
  for (int k = 0; k < 20 && got.size() < sent.size(); ++k) {
    auto read = reader->wait(bytes, records, 2000ms);
    ASSERT_TRUE(read) << read.error().describe();
    ASSERT_EQ(read->kind, ConsoleRead::Kind::Records);
    got.insert(got.end(), records.begin(), records.begin() + std::ptrdiff_t(read->count));
  }
  ASSERT_EQ(got.size(), sent.size());
  // The bound i + 2 < size limits this field-by-field check to the four key records. The focus and
  // resize records are checked on their own below.
  for (std::size_t i = 0; i + 2 < sent.size(); ++i) {
    EXPECT_EQ(got[i].type, ConsoleRecord::Type::Key) << i;
    EXPECT_EQ(got[i].key_down, sent[i].key_down) << i;
    EXPECT_EQ(got[i].virtual_key, sent[i].virtual_key) << i;
    EXPECT_EQ(got[i].unit, sent[i].unit) << i;
    EXPECT_EQ(got[i].control_keys, sent[i].control_keys) << i;
    EXPECT_EQ(got[i].repeat_count, sent[i].repeat_count) << i;
  }
  EXPECT_EQ(got[4].type, ConsoleRecord::Type::Focus);
  EXPECT_FALSE(got[4].focus);
  // A resize tells the window's size, not the one in the record.
  ASSERT_EQ(got[5].type, ConsoleRecord::Type::Resize);
  auto size = standard_output().size();
  ASSERT_TRUE(size) << size.error().describe();
  // The record was queued as 1 by 1, yet the reader reports the output's current columns and rows,
  // so the values must match standard_output().size().
  EXPECT_EQ(got[5].x, size->columns);
  EXPECT_EQ(got[5].y, size->rows);

}

TEST(ConsoleReaderOnTheConsole, AWaitWithNothingToReadEndsAtItsTimeout) {
  NOLVA_SKIP_UNDER_WINE("its console stalls now and then: waits and sleeps never return");
  if (!console_input_state(host_console())) GTEST_SKIP() << "standard input is no console here: run under a pseudo terminal to check it";
  auto reader = ConsoleReader::open();
  ASSERT_TRUE(reader) << reader.error().describe();
  std::array<char, 16> bytes{};
  std::array<ConsoleRecord, 64> records{};
  ASSERT_NO_FATAL_FAILURE(drop_queued(*reader));
  // The wait is timed from here, after draining, so the leftover records that drop_queued reads
  // are not counted.
  const auto start = std::chrono::steady_clock::now();
  auto idle = reader->wait(bytes, records, 60ms);
  ASSERT_TRUE(idle) << idle.error().describe();
  EXPECT_EQ(idle->kind, ConsoleRead::Kind::TimedOut);
  // The timeout is 60 ms and only 50 ms are required, which leaves some slack for clock
  // granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

}  // namespace
}  // namespace nolva::platform
