// The console's input waiting for room: keys, pastes and the reader
// thread's answers in the order they came, up to a bound. Each backend's
// writer holds one under its lock and writes from its front.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace nolva::pty::backend {

class InputQueue {
 public:
  // Written in pieces, so that a console with room for little is not handed
  // megabytes at every turn.
  static constexpr std::size_t kPiece = 65536;

  explicit InputQueue(std::size_t bound) : bound_(bound) {}

  // Whether `n` more bytes keep the queue within its bound.
  bool admits(std::size_t n) const { return n <= bound_ - std::min(bound_, size()); }
  void push(std::string_view bytes) { queue_ += bytes; }
  // The next piece to write.
  std::string_view front() const { return std::string_view(queue_).substr(head_, kPiece); }
  // `n` bytes of the front were written.
  void consume(std::size_t n) {
    head_ += std::min(n, size());
    if (head_ == queue_.size()) {
      clear();
    } else if (head_ >= kPiece && head_ * 2 >= queue_.size()) {
      queue_.erase(0, head_);
      head_ = 0;
    }
  }
  // The program it was for cannot take it.
  void clear() {
    queue_.clear();
    head_ = 0;
  }
  std::size_t size() const { return queue_.size() - head_; }
  bool empty() const { return size() == 0; }

 private:
  std::string queue_;
  std::size_t head_ = 0;  // bytes of `queue_` already written
  std::size_t bound_;
};

}  // namespace nolva::pty::backend
