// Reading a child's pipe line by line on a thread of its own.
#include "ask/reader.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "ask/copilot.hpp"
#include "disk/utf8.hpp"
#include "text.hpp"
#include "white_space.hpp"

namespace nolva::ask {
namespace {

// Counts reader threads that were started and whose body has not yet returned.
std::atomic<std::size_t> g_running_readers{0};

// The room a reader keeps for its lines between them.
constexpr std::size_t kReaderLineKeptBytes = 1 << 20;

// Strips every trailing \n and \r, so "abc\r\n" and "abc\n\n" both give "abc".
std::string_view without_line_ending(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Each pipe read gets the stop signal; the pipe is closed once read_ask_lines returns, for any
// reason it returns.
void run_reader(ReaderTask task, platform::StopSignal stop) {
  ReadSome read = [&](std::span<char> into) { return task.pipe.read(into, stop); };
  read_ask_lines(read, task.flavour, task.agent_name, task.sender, task.final_event);
  task.pipe.close();
}

}  // namespace

// The weight the bounded channel counts: the bytes of an event's strings, so a Finish with result
// "ok" and error "bad." weighs 6, and Thinking and End weigh 0.
std::size_t ask_event_bytes(const AskEvent& event) {
  return std::visit(
      [](const auto& e) -> std::size_t {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::Text> || std::is_same_v<E, event::Notice> ||
                      std::is_same_v<E, event::RateLimit>) {
          return e.text.size();
        } else if constexpr (std::is_same_v<E, event::Finish>) {
          return e.result.size() + (e.error ? e.error->size() : 0);
        } else if constexpr (std::is_same_v<E, event::Tools>) {
          std::size_t n = 0;
          for (const ToolUse& use : e.uses) n += use.name.size() + (use.detail ? use.detail->size() : 0);
          return n;
        } else if constexpr (std::is_same_v<E, event::Init>) {
          std::size_t n = e.session_id.size() + e.model.size();
          for (const std::string& tool : e.tools) n += tool.size();
          return n;
        } else {
          return 0;
        }
      },
      event);
}

// Appends next's text to last's when both are Text and the sum stays within kAskJoinedTextBytes;
// on false neither is changed.
bool join_ask_texts(AskEvent& last, AskEvent& next) {
  auto* into = std::get_if<event::Text>(&last);
  const auto* text = std::get_if<event::Text>(&next);
  if (!into || !text || into->text.size() + text->text.size() > kAskJoinedTextBytes) return false;
  into->text += text->text;
  return true;
}

// The queue is bounded both by how many events it holds and by their summed byte weight.
std::pair<sync::Sender<AskEvent>, sync::Receiver<AskEvent>> ask_channel() {
  return sync::bounded_by_weight<AskEvent>(kAskQueueEvents, kAskQueueBytes, ask_event_bytes);
}

// The line ending is stripped before lossy decoding, so each flavour sees text without it.
std::optional<AskEvent> reader_line_event(std::string_view line, ReaderFlavour flavour, std::string_view agent_name) {
  const std::string text = disk::decode_utf8_lossy(without_line_ending(line));
  switch (flavour) {
    case ReaderFlavour::ClaudeJson:
      return parse_stream_line(text, sync::SteadyClock::instance());
    case ReaderFlavour::CopilotText:
      return clean_copilot_line(text);
    case ReaderFlavour::StandardError: {
      std::string_view trimmed = trim_white_space(text);
      // A blank standard-error line gives no event.
      if (trimmed.empty()) return std::nullopt;
      return event::Notice{fmt::format("`{}` said on standard error: {}", agent_name, trimmed)};
    }
  }
  return std::nullopt;
}

void read_ask_lines(const ReadSome& read, ReaderFlavour flavour, std::string_view agent_name,
                    sync::Sender<AskEvent>& sender, const std::optional<AskEvent>& final_event) {
  std::array<char, kReaderBufferBytes> buffer;
  // A Claude JSON line gets its own, larger limit than the text flavours.
  const std::size_t line_max = flavour == ReaderFlavour::ClaudeJson ? kReaderStreamLineMaxBytes : kReaderLineMaxBytes;
  std::string line;
  bool cut = false;  // the line passed line_max; the rest is skipped
  std::uint64_t line_bytes = 0;  // the whole line's, the skipped rest included
  // A cut stream line's top-level `type`, read through all of it.
  TopLevelType cut_type;
  // The bytes of buffer not yet consumed are those from start up to end.
  std::size_t start = 0, end = 0;

  // Ready for the next line; the room of a long one is given back.
  auto forget_line = [&] {
    // A line that grew past kReaderLineKeptBytes gives its memory back instead of holding it for
    // the rest of the stream.
    if (line.capacity() > kReaderLineKeptBytes) {
      line = std::string();
    } else {
      line.clear();
    }
    cut = false;
    line_bytes = 0;
    // The next line's type is followed from a fresh start.
    cut_type = {};
  };
  // Sends the line gathered so far; false when nobody receives any more.
  auto finish_line = [&]() {
    std::optional<AskEvent> event;
    // A cut JSON line is never parsed: a notice shows its decoded head, followed by a Finish when
    // its top-level type was `result`; false if either send fails.
    if (cut && flavour == ReaderFlavour::ClaudeJson) {
      // Only the start of it is ever shown.
      const std::string head = disk::decode_utf8_lossy(std::string_view(line).substr(0, kReaderBufferBytes));
      event::Notice notice = overlong_stream_line(head, line_bytes);
      // A `result` line cut short still ends its turn.
      std::optional<event::Finish> finish = overlong_result_line(cut_type, line_bytes);
      forget_line();
      return sender.send(std::move(notice)) && (!finish || sender.send(std::move(*finish)));
    } else if (cut) {
      // A cut text line is shortened to a character's start and marked with kEllipsis:
      // "a\xC3\xA9\xE2\x82" drops \x82, then the lead byte \xE2, leaving "a\xC3\xA9".
      line = std::string(without_line_ending(line));
      // Cut at a character's start, so no half of one stands before the mark.
      std::size_t keep = line.size();
      while (keep > 0 && (static_cast<unsigned char>(line[keep - 1]) & 0xC0) == 0x80) --keep;
      if (keep > 0 && static_cast<unsigned char>(line[keep - 1]) >= 0xC0) --keep;
      line.resize(keep);
      line += kEllipsis;
    }
    if (!event) event = reader_line_event(line, flavour, agent_name);
    forget_line();
    // A line that makes no event counts as sent; a Text may be merged into the Text queued before
    // it.
    return !event || sender.send_joining(std::move(*event), join_ask_texts);
  };

  for (;;) {
    if (start == end) {
      auto got = read(buffer);
      // A read error sends a notice, and the final event only when that notice was delivered.
      if (!got) {
        // What was read of an unfinished line is passed over with it.
        if (sender.send(event::Notice{fmt::format("nolva stopped being able to read from the session: {}", got.error())}) &&
            final_event)
          sender.send(*final_event);
        return;
      }
      // An empty result means stop was asked: no final event follows.
      if (!*got) return;  // told to stop
      // End of stream: a last line with no line feed is still sent before the final event.
      if (**got == 0) {
        if (!line.empty() && !finish_line()) return;
        if (final_event) sender.send(*final_event);
        return;
      }
      start = 0;
      end = **got;
    }
    std::string_view chunk(buffer.data() + start, end - start);
    std::size_t lf = chunk.find('\n');
    // The piece runs through the next line feed, or is all that remains in the buffer.
    std::string_view piece = lf == std::string_view::npos ? chunk : chunk.substr(0, lf + 1);
    start += piece.size();
    // The line feed is not counted, so "ab\n" adds 2 to the reported length.
    line_bytes += piece.size() - (lf == std::string_view::npos ? 0 : 1);
    if (!cut) {
      std::size_t room = line_max - line.size();
      if (piece.size() <= room) {
        line.append(piece);
      } else {
        line.append(piece.substr(0, room));
        cut = true;
        // At the cut, the kept start is fed first and the rest just below, so the type reader sees
        // the whole line in order.
        if (flavour == ReaderFlavour::ClaudeJson) cut_type.feed(line);
        piece.remove_prefix(room);
      }
    }
    if (cut && flavour == ReaderFlavour::ClaudeJson) cut_type.feed(piece);
    // A line feed ends the line; a false send means nobody receives any more and reading ends.
    if (lf != std::string_view::npos && !finish_line()) return;
  }
}

void read_ask_stdout(ReaderTask task, platform::StopSignal stop) { run_reader(std::move(task), std::move(stop)); }

void read_ask_stderr(ReaderTask task, platform::StopSignal stop) { run_reader(std::move(task), std::move(stop)); }

std::expected<void, std::string> start_ask_reader(void (*body)(ReaderTask, platform::StopSignal), ReaderTask task,
                                                  platform::StopSignal stop) {
  // Counted before the thread starts, so the count never misses a running reader; undone, with the
  // error returned as text, if the thread cannot be created.
  ++g_running_readers;
  try {
    std::thread([body, task = std::move(task), stop = std::move(stop)]() mutable {
      body(std::move(task), std::move(stop));
      --g_running_readers;
    }).detach();
  } catch (const std::system_error& e) {
    --g_running_readers;
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

std::size_t running_ask_readers() { return g_running_readers.load(); }

}  // namespace nolva::ask
