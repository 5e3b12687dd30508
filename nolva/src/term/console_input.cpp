// Reading console events: the reader's bytes through the decoder, one event
// handed out at a time.
#include "term/console_input.hpp"

#include "platform/console_output.hpp"

namespace nolva::term {

// Opens the reader over standard input and wraps any failure in a HostError. When the platform
// reports a cursor report as owed, the decoder is told to expect it before any bytes are fed to
// it.
HostResult<ConsoleInput> ConsoleInput::open() {
  auto reader = platform::ConsoleReader::open();
  if (!reader) return std::unexpected(HostError{reader.error().message});
  ConsoleInput input(*reader);
  if (platform::take_owed_cursor_report()) input.decoder_.expect_cursor_report();
  return input;
}

// Loops until at least one event is ready. Each pass waits once, decodes into decoded_ and moves
// the result to the back of ready_, and events leave from the front, so they come out in arrival
// order. A pass can add nothing, for example bytes that are only the start of a sequence, and then
// the loop waits again.
HostResult<pty::Event> ConsoleInput::read_event() {
  while (ready_.empty()) {
    decoded_.clear();
    // While either decoder holds an unfinished sequence, the wait is bounded by kEscTimeout (50
    // ms); otherwise it has no limit.
    const bool pending = decoder_.pending() || records_.pending();
    auto got = reader_.wait(bytes_, record_buffer_, pending ? std::optional(kEscTimeout) : std::nullopt);
    if (!got) return std::unexpected(HostError{got.error().message});
    switch (got->kind) {
      case platform::ConsoleRead::Kind::Bytes:
        decoder_.feed(std::string_view(bytes_.data(), got->count), decoded_);
        break;
      case platform::ConsoleRead::Kind::Records:
        records_.feed(std::span(record_buffer_.data(), got->count), decoded_);
        // The console gives its own size; it is drawn at the size the
        // screen loop can use, as a terminal's is.
        for (pty::Event& e : decoded_)
          if (auto* resize = std::get_if<pty::ResizeEvent>(&e)) {
            const tui::Size size = drawn_size(resize->columns, resize->rows);
            *resize = pty::ResizeEvent{size.columns, size.rows};
          }
        break;
      // After the wait times out, both decoders give out what they hold, so a lone Esc held for 50
      // ms comes out here.
      case platform::ConsoleRead::Kind::TimedOut:
        decoder_.flush(decoded_);
        records_.flush(decoded_);
        break;
      // A size change reported by the reader goes through drawn_size, the same as a resize decoded
      // from records.
      case platform::ConsoleRead::Kind::Resized: {
        const tui::Size size = drawn_size(got->size.columns, got->size.rows);
        decoded_.emplace_back(pty::ResizeEvent{size.columns, size.rows});
        break;
      }
      // ready_ is empty here, because the loop only runs while it is empty, so nothing decoded is
      // lost.
      case platform::ConsoleRead::Kind::Closed:
        return std::unexpected(HostError{"console input closed"});
    }
    ready_.insert(ready_.end(), std::make_move_iterator(decoded_.begin()), std::make_move_iterator(decoded_.end()));
  }
  pty::Event next = std::move(ready_.front());
  ready_.pop_front();
  return next;
}

}  // namespace nolva::term
