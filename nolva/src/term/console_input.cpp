// Reading console events: the reader's bytes through the decoder, one event
// handed out at a time.
#include "term/console_input.hpp"

namespace nolva::term {

HostResult<ConsoleInput> ConsoleInput::open() {
  auto reader = platform::ConsoleReader::open();
  if (!reader) return std::unexpected(HostError{reader.error().message});
  return ConsoleInput(*reader);
}

HostResult<pty::Event> ConsoleInput::read_event() {
  while (ready_.empty()) {
    decoded_.clear();
    auto got = reader_.wait(bytes_, decoder_.pending() ? std::optional(kEscTimeout) : std::nullopt);
    if (!got) return std::unexpected(HostError{got.error().message});
    switch (got->kind) {
      case platform::ConsoleRead::Kind::Bytes:
        decoder_.feed(std::string_view(bytes_.data(), got->count), decoded_);
        break;
      case platform::ConsoleRead::Kind::TimedOut:
        decoder_.flush(decoded_);
        break;
      case platform::ConsoleRead::Kind::Resized: {
        const tui::Size size = drawn_size(got->size.columns, got->size.rows);
        decoded_.emplace_back(pty::ResizeEvent{size.columns, size.rows});
        break;
      }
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
