#include "ask/reader.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "ask_children.hpp"
#include "ask_events.hpp"

#include "text.hpp"

namespace nolva::ask {
namespace {

// A pipe given as the chunks its reads return, then its end; an error text
// in place of a chunk makes that read fail, and "<stop>" tells the reader to
// stop.
struct FakePipe {
  std::deque<std::string> chunks;
  std::size_t reads = 0;
  std::size_t offset = 0;  // into the front chunk

  ReadSome reader() {
    return [this](std::span<char> into) -> std::expected<std::optional<std::size_t>, std::string> {
      ++reads;
      if (chunks.empty()) return std::optional<std::size_t>(0);
      std::string& front = chunks.front();
      if (front.starts_with("<error>")) return std::unexpected(front.substr(7));
      if (front == "<stop>") return std::optional<std::size_t>{};
      std::size_t n = std::min(front.size() - offset, into.size());
      std::copy_n(front.data() + offset, n, into.data());
      offset += n;
      if (offset == front.size()) {
        chunks.pop_front();
        offset = 0;
      }
      return std::optional<std::size_t>(n);
    };
  }
};

std::vector<AskEvent> run(std::deque<std::string> chunks, ReaderFlavour flavour,
                          std::optional<AskEvent> final_event = event::End{}) {
  FakePipe pipe{std::move(chunks)};
  auto [tx, rx] = sync::unbounded<AskEvent>();
  read_ask_lines(pipe.reader(), flavour, "claude", tx, final_event);
  std::vector<AskEvent> got;
  while (auto e = rx.try_recv()) got.push_back(std::move(*e));
  return got;
}

using testing::notice;
using testing::text;

std::string delta(const std::string& t) {
  return R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":")" + t +
         R"("}}})";
}

TEST(AskReader, LinesAcrossReadsEndingsAndTheFinalEvent) {
  struct Case {
    const char* name;
    std::deque<std::string> chunks;
    std::vector<AskEvent> want;
  };
  const Case cases[] = {
      {"a line split over reads, and every CR and LF at its end stripped",
       {delta("a").substr(0, 10), delta("a").substr(10) + "\r\r\n" + delta("b") + "\n\r\n"},
       {text("a"), text("b"), event::End{}}},
      {"a last line without a line feed is still read before the end", {delta("x")}, {text("x"), event::End{}}},
      {"invalid UTF-8 arrives as replacement characters", {delta("a\xFF" "b") + "\n"}, {text("a\uFFFDb"), event::End{}}},
      {"blank lines give nothing", {"\n  \n\r\n"}, {event::End{}}},
      {"nothing at all is just the end", {}, {event::End{}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.chunks, ReaderFlavour::ClaudeJson), c.want) << c.name;
}

TEST(AskReader, LinesLongerThanTheBuffer) {
  std::string big(3 * kReaderBufferBytes + 17, 'y');
  EXPECT_EQ(run({delta(big) + "\n" + delta("z") + "\n"}, ReaderFlavour::ClaudeJson),
            (std::vector<AskEvent>{text(big), text("z"), event::End{}}));
}

TEST(AskReader, AHugeStreamLineIsOneNoticeAndTheStreamGoesOn) {
  // A text delta past the most a stream line holds: refused unparsed, quoted
  // cut short. A `result` line as long also ends its turn.
  std::string huge = delta(std::string(kStreamLineMaxBytes, 'q'));
  std::string huge_result = R"({"type":"result","result":")" + std::string(kStreamLineMaxBytes, 'r') + "\"}";
  auto got = run({huge + "\n", delta("after") + "\n", huge_result + "\n"}, ReaderFlavour::ClaudeJson);
  ASSERT_EQ(got.size(), 5u);
  ASSERT_TRUE(std::holds_alternative<event::Notice>(got[0]));
  const std::string& n = std::get<event::Notice>(got[0]).text;
  EXPECT_TRUE(n.starts_with(fmt::format("`claude` printed a line nolva could not read as JSON (the line is {} bytes "
                                        "long, more than the {} bytes nolva reads): {{\"type\"",
                                        huge.size(), kStreamLineMaxBytes)))
      << n.substr(0, 200);
  EXPECT_TRUE(n.ends_with(kEllipsis)) << n.substr(n.size() - 40);
  EXPECT_LT(n.size(), 1000u);
  EXPECT_EQ(got[1], text("after"));
  ASSERT_TRUE(std::holds_alternative<event::Notice>(got[2]));
  TopLevelType result_type;
  result_type.feed(R"({"type":"result")");
  EXPECT_EQ(got[3], AskEvent(*overlong_result_line(result_type, huge_result.size())));
  EXPECT_EQ(got[4], AskEvent(event::End{}));
}

// A `result` line too long to read ends its turn wherever its `type` key
// stands: past the start the notice quotes, or past all that is kept of
// the line. A line as long whose `type` is another ends nothing.
TEST(AskReader, AHugeResultLineEndsItsTurnWhereverItsTypeStands) {
  const std::string over(kStreamLineMaxBytes, 'r');
  const struct {
    const char* name;
    std::string line;
    bool ends;
  } cases[] = {
      {"type past the quoted start", R"({"usage":")" + std::string(3 * kReaderBufferBytes, 'u') +
                                         R"(","type":"result","result":")" + over + "\"}",
       true},
      {"type past what is kept", R"({"result":")" + over + R"(","type":"result"})", true},
      {"another type past what is kept", R"({"result":")" + over + R"(","type":"assistant"})", false},
  };
  for (const auto& c : cases) {
    auto got = run({c.line + "\n", delta("after") + "\n"}, ReaderFlavour::ClaudeJson);
    ASSERT_EQ(got.size(), c.ends ? 4u : 3u) << c.name;
    EXPECT_TRUE(std::holds_alternative<event::Notice>(got[0])) << c.name;
    if (c.ends) {
      const auto* finish = std::get_if<event::Finish>(&got[1]);
      ASSERT_TRUE(finish && finish->error) << c.name;
      EXPECT_TRUE(finish->error->starts_with(
          fmt::format("nolva could not read the `result` line that ends this turn: it is {} bytes long", c.line.size())))
          << c.name;
    }
    EXPECT_EQ(got[got.size() - 2], text("after")) << c.name;
  }
}

// The `result` line of a 5 MB answer, longer than a text line may be, is
// read whole and ends the turn.
TEST(AskReader, TheResultLineOfALongAnswerEndsItsTurn) {
  const std::string result(5'000'000, 'r');
  auto got = run({R"({"type":"result","result":")" + result + "\",\"duration_ms\":3}\n"}, ReaderFlavour::ClaudeJson);
  EXPECT_EQ(got, (std::vector<AskEvent>{event::Finish{std::nullopt, 3, result, std::nullopt}, event::End{}}));
}

TEST(AskReader, AHugeTextLineIsCutAndMarked) {
  std::string huge(kReaderLineMaxBytes + 5000, 'w');
  auto got = run({huge + "\n", "next\n"}, ReaderFlavour::CopilotText, event::Finish{});
  ASSERT_EQ(got.size(), 3u);
  const std::string& t = std::get<event::Text>(got[0]).text;
  EXPECT_EQ(t, std::string(kReaderLineMaxBytes, 'w') + std::string(kEllipsis) + "\n");
  EXPECT_EQ(got[1], text("next\n"));
  EXPECT_EQ(got[2], AskEvent(event::Finish{}));
}

TEST(AskReader, StandardErrorLinesAreNoticesShownWhole) {
  std::string long_line(500, 'e');
  auto got = run({"  oops  \n \t \n" + long_line + "\n"}, ReaderFlavour::StandardError, std::nullopt);
  EXPECT_EQ(got, (std::vector<AskEvent>{notice("`claude` said on standard error: oops"),
                                        notice("`claude` said on standard error: " + long_line)}));
}

TEST(AskReader, AReadFailureIsANoticeAndStillEndsTheStream) {
  // The final event follows, so the turn it belongs to is not left waiting.
  auto got = run({delta("a") + "\n" + delta("half"), "<error>Input/output error (os error 5)"},
                 ReaderFlavour::ClaudeJson);
  EXPECT_EQ(got, (std::vector<AskEvent>{text("a"),
                                        notice("nolva stopped being able to read from the session: Input/output "
                                               "error (os error 5)"),
                                        event::End{}}));
}

TEST(AskReader, ToldToStopItSendsNothingMore) {
  auto got = run({delta("a") + "\n" + delta("unfinished"), "<stop>", delta("never") + "\n"}, ReaderFlavour::ClaudeJson);
  EXPECT_EQ(got, (std::vector<AskEvent>{text("a")}));
}

// A reader ahead of the screen loop joins its answer texts to the text
// waiting last once the queue is full by count, rather than wait for the
// loop: it reads on past the queue's bound, and what the loop takes is the
// same text in order, in pieces of at most kAskJoinedTextBytes, never
// joined across another event. Only another kind of event waits for room.
TEST(AskReader, AReaderAheadOfTheLoopJoinsItsTextsRatherThanWait) {
  std::string stream, before, after;
  auto add_lines = [&](int from, int to, std::string& answer) {
    for (int i = from; i < to; ++i) {
      stream += delta(fmt::format("line {:06}\\n", i)) + "\n";
      answer += fmt::format("line {:06}\n", i);
    }
  };
  add_lines(0, 1000, before);
  const std::size_t thinking_at = stream.size();
  stream += R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"thinking"}}})"
            "\n";
  add_lines(1000, 2000, after);

  std::atomic<std::size_t> taken{0};
  ReadSome read = [&](std::span<char> into) -> std::expected<std::optional<std::size_t>, std::string> {
    const std::size_t at = taken.load();
    const std::size_t n = std::min(into.size(), stream.size() - at);
    std::copy_n(stream.data() + at, n, into.data());
    taken = at + n;
    return std::optional<std::size_t>(n);
  };
  auto [tx, rx] = ask_channel();
  std::atomic<bool> done{false};
  std::thread reader([&] {
    read_ask_lines(read, ReaderFlavour::ClaudeJson, "claude", tx, event::End{});
    done = true;
  });
  // Nothing is taken until the reader has read every text before the
  // thinking line.
  const bool read_on = testing::eventually([&] { return taken.load() > thinking_at; });
  const std::size_t read_alone = taken.load();
  std::vector<AskEvent> got;
  for (bool last = false; !last;) {
    last = done.load();
    while (auto e = rx.try_recv()) got.push_back(std::move(*e));
    std::this_thread::yield();
  }
  reader.join();
  ASSERT_TRUE(read_on) << "the reader waited after " << read_alone << " bytes of " << thinking_at;

  std::string texts[2];
  std::size_t part = 0;
  for (const AskEvent& e : got) {
    if (const auto* t = std::get_if<event::Text>(&e)) {
      EXPECT_LE(t->text.size(), kAskJoinedTextBytes);
      texts[part] += t->text;
    } else if (std::holds_alternative<event::Thinking>(e)) {
      ASSERT_EQ(part++, 0u) << "a second thinking event";
    } else {
      EXPECT_EQ(&e, &got.back()) << "an event other than the end";
    }
  }
  EXPECT_EQ(part, 1u);
  EXPECT_EQ(texts[0], before);
  EXPECT_EQ(texts[1], after);
  EXPECT_EQ(got.back(), AskEvent(event::End{}));
}

TEST(AskReader, StopsReadingOnceNobodyReceives) {
  FakePipe pipe{{delta("a") + "\n", delta("b") + "\n", delta("c") + "\n"}};
  auto [tx, rx] = sync::unbounded<AskEvent>();
  rx = sync::Receiver<AskEvent>();  // the session has been dropped
  read_ask_lines(pipe.reader(), ReaderFlavour::ClaudeJson, "claude", tx, event::End{});
  EXPECT_EQ(pipe.reads, 1u);
}

}  // namespace
}  // namespace nolva::ask
