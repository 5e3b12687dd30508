// The reader threads of both kinds of second agent: one per pipe of a child,
// turning each line it prints into at most one `AskEvent` sent over the
// session's channel. Starting and ending the children is mod.hpp and
// copilot.hpp; the lines' meaning is proto.hpp and clean_copilot_line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ask/proto.hpp"
#include "platform/process.hpp"
#include "sync/channel.hpp"

namespace nolva::ask {

enum class ReaderFlavour : std::uint8_t {
  ClaudeJson,     // each line through parse_stream_line
  CopilotText,    // each line through clean_copilot_line
  StandardError,  // each line a notice naming the agent
};

// What one reader thread does, fixed when it starts.
struct ReaderTask {
  platform::PipeReader pipe;
  ReaderFlavour flavour = ReaderFlavour::ClaudeJson;
  std::string agent_name;  // StandardError: "claude" or "copilot"
  sync::Sender<AskEvent> sender;
  std::optional<AskEvent> final_event;  // sent once when the pipe ends
};

// The most of one line that is kept: a longer line is cut here and the rest
// of it passed over, so a child that never ends its line cannot exhaust
// memory. A cut text line (Copilot's, or one on standard error) ends in
// "…"; a stream line is kept to one byte past what parse_stream_line reads
// and, cut, is refused with a notice, and ends its turn when it was the
// `result` line.
inline constexpr std::size_t kReaderLineMaxBytes = 4 << 20;
inline constexpr std::size_t kReaderStreamLineMaxBytes = kStreamLineMaxBytes + 1;
// The buffer the pipe is read through.
inline constexpr std::size_t kReaderBufferBytes = 8192;

// What the reader threads may queue for the screen loop before they wait:
// a child that prints faster than the loop takes its events is held back by
// its own full pipe rather than by nolva's memory growing.
inline constexpr std::size_t kAskQueueEvents = 256;
inline constexpr std::size_t kAskQueueBytes = 1 << 20;

// A reader that finds the queue full by its count of events joins an answer
// text to the text waiting last, up to this many bytes, rather than wait:
// an answer printed in many small pieces faster than the screen loop takes
// them then costs the loop as few events, and frames, as the same bytes in
// large pieces. A quarter of what one drain takes.
inline constexpr std::size_t kAskJoinedTextBytes = 64 << 10;

// Appends `next` to `last` when both are answer texts that together stay
// within kAskJoinedTextBytes; false, and both left as they were, otherwise.
// The view applies the joined text as it would the two in turn.
bool join_ask_texts(AskEvent& last, AskEvent& next);

// The bytes of text an event carries, as the queue weighs it.
std::size_t ask_event_bytes(const AskEvent& event);

// How much one drain takes: at most `events` events, and no further one
// once `bytes` of their text are taken. What waits beyond is left for the
// next turn of the screen loop, so that keys are served between.
struct DrainBudget {
  std::size_t events = 0;
  std::size_t bytes = 0;
};
inline constexpr DrainBudget kAskDrainPerTurn{64, 256 << 10};

// What a drain has taken of its budget.
struct DrainUse {
  DrainBudget budget;
  std::size_t events = 0;
  std::size_t bytes = 0;
  bool left() const { return events < budget.events && bytes < budget.bytes; }
  void took(const AskEvent& event) {
    ++events;
    bytes += ask_event_bytes(event);
  }
};

// The channel between a session's readers and the screen loop, bounded by
// kAskQueueEvents and kAskQueueBytes.
std::pair<sync::Sender<AskEvent>, sync::Receiver<AskEvent>> ask_channel();

// One line without its line ending (raw bytes) to at most one event, by
// the flavour.
std::optional<AskEvent> reader_line_event(std::string_view line, ReaderFlavour flavour, std::string_view agent_name);

// Bytes of the pipe into `into`: 0 at its end, none once the reader is told
// to stop, an error text when the read failed.
using ReadSome = std::function<std::expected<std::optional<std::size_t>, std::string>(std::span<char> into)>;

// The routine of every reader thread: lines read through the buffer, each
// sent as its event (joined by join_ask_texts where the queue is full); at
// the end of the pipe the final event. A read failure
// sends its notice and then the final event as well, so a turn never waits
// on a stream that can no longer be read. Returns when the pipe has ended,
// the read failed, the reader was told to stop, or the channel's receiver
// is gone.
void read_ask_lines(const ReadSome& read, ReaderFlavour flavour, std::string_view agent_name,
                    sync::Sender<AskEvent>& sender, const std::optional<AskEvent>& final_event);

// The bodies of the two reader threads of a child: the same routine with
// the task's pipe, stopping when `stop` is raised. The pipe is closed and
// the sending end released on return.
void read_ask_stdout(ReaderTask task, platform::StopSignal stop);
void read_ask_stderr(ReaderTask task, platform::StopSignal stop);

// Starts `body` with the task on a thread of its own, not waited for; the
// system's text when no thread could be started.
std::expected<void, std::string> start_ask_reader(void (*body)(ReaderTask, platform::StopSignal), ReaderTask task,
                                                  platform::StopSignal stop);

// The stop signal of a session's readers, raised when the session drops or
// replaces it, so that no reader of a dropped session goes on.
class ReadersStop {
 public:
  ReadersStop() = default;
  explicit ReadersStop(platform::StopSignal signal) : signal_(std::move(signal)) {}
  ReadersStop(ReadersStop&& o) noexcept : signal_(std::exchange(o.signal_, std::nullopt)) {}
  ReadersStop& operator=(ReadersStop&& o) noexcept {
    if (this != &o) {
      raise();
      signal_ = std::exchange(o.signal_, std::nullopt);
    }
    return *this;
  }
  ~ReadersStop() { raise(); }

  bool has_signal() const { return signal_.has_value(); }
  const platform::StopSignal& signal() const { return *signal_; }
  void raise() {
    if (signal_) signal_->raise();
  }

 private:
  std::optional<platform::StopSignal> signal_;
};

// How many reader threads are running now, in the whole process.
std::size_t running_ask_readers();

}  // namespace nolva::ask
