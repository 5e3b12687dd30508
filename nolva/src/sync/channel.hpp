// Channels between threads: a sender side that may be copied to many threads
// and one receiver, bounded (a full channel makes `send` wait and `try_send`
// fail) or unbounded. A bound may also weigh what waits, so that a few large
// values fill a channel as many small ones do. A sender may join what it
// sends to the newest waiting value instead of waiting. When every sender is
// gone the receiver sees the channel disconnected once it is empty; when the
// receiver is gone sends fail.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace nolva::sync {

enum class RecvError { Empty, Timeout, Disconnected };
enum class SendError { Full, Disconnected };

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable readable;
  std::condition_variable writable;
  std::deque<T> queue;
  std::size_t capacity = 0;  // 0: unbounded
  std::size_t senders = 0;
  bool receiver_alive = true;
  // With a weigh function: the summed weight of what waits, and the weight
  // past which the channel is full. One value alone passes whatever it weighs.
  std::size_t (*weigh)(const T&) = nullptr;
  std::size_t weight = 0;
  std::size_t weight_limit = 0;

  bool full() const {
    if (capacity != 0 && queue.size() >= capacity) return true;
    return weigh != nullptr && !queue.empty() && weight >= weight_limit;
  }
  void push(T value) {
    if (weigh) weight += weigh(value);
    queue.push_back(std::move(value));
  }
  // Joins `value` into the newest waiting one, when the channel is full by
  // count alone and `join` takes it.
  template <class Join>
  bool join_newest(T& value, Join& join) {
    if (queue.empty() || (weigh != nullptr && weight >= weight_limit)) return false;
    const std::size_t before = weigh ? weigh(queue.back()) : 0;
    if (!join(queue.back(), value)) return false;
    if (weigh) weight += weigh(queue.back()) - before;
    return true;
  }
  T pop() {
    T value = std::move(queue.front());
    queue.pop_front();
    if (weigh) weight -= weigh(value);
    return value;
  }
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& o) : state_(o.state_) { attach(); }
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // Waits while the channel is full. Fails only when the receiver is gone.
  bool send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->writable.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
    if (!state_->receiver_alive) return false;
    state_->push(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return true;
  }

  // As `send`, except that where the channel is full by count, not weight,
  // `join(newest, value)` is offered the value first: it may take the value
  // into the newest one waiting and return true, or leave both and return
  // false. A sender faster than its receiver then sends fewer, larger values
  // rather than wait; one the receiver keeps up with sends them as they come.
  template <class Join>
  bool send_joining(T value, Join join) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    bool joined = false;
    state_->writable.wait(lock, [&] {
      return !state_->receiver_alive || !state_->full() || (joined = state_->join_newest(value, join));
    });
    if (!state_->receiver_alive) return false;
    if (joined) return true;  // the receiver has been told of the newest already
    state_->push(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return true;
  }

  // Never waits.
  std::optional<SendError> try_send(T value) {
    if (!state_) return SendError::Disconnected;
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive) return SendError::Disconnected;
    if (state_->full()) return SendError::Full;
    state_->push(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return std::nullopt;
  }

  bool connected() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> bounded_by_weight(std::size_t, std::size_t, std::size_t (*)(const U&));
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { attach(); }

  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->readable.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    state_ = std::move(o.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Takes a value if one is waiting.
  std::optional<T> try_recv(RecvError* why = nullptr) {
    if (!state_) return fail(why, RecvError::Disconnected);
    std::unique_lock lock(state_->mutex);
    return take(lock, why, RecvError::Empty);
  }

  // Waits until `deadline` for a value.
  template <class Clock, class Duration>
  std::optional<T> recv_until(std::chrono::time_point<Clock, Duration> deadline, RecvError* why = nullptr) {
    if (!state_) return fail(why, RecvError::Disconnected);
    std::unique_lock lock(state_->mutex);
    state_->readable.wait_until(lock, deadline,
                                [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock, why, RecvError::Timeout);
  }

  template <class Rep, class Period>
  std::optional<T> recv_timeout(std::chrono::duration<Rep, Period> timeout, RecvError* why = nullptr) {
    return recv_until(std::chrono::steady_clock::now() + timeout, why);
  }

  // Waits for a value; none once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock, nullptr, RecvError::Disconnected);
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> bounded_by_weight(std::size_t, std::size_t, std::size_t (*)(const U&));
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}

  static std::optional<T> fail(RecvError* why, RecvError e) {
    if (why) *why = e;
    return std::nullopt;
  }

  std::optional<T> take(std::unique_lock<std::mutex>& lock, RecvError* why, RecvError empty_error) {
    if (state_->queue.empty()) return fail(why, state_->senders == 0 ? RecvError::Disconnected : empty_error);
    T value = state_->pop();
    lock.unlock();
    state_->writable.notify_one();
    return value;
  }

  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->queue.clear();
      state_->weight = 0;
    }
    state_->writable.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel holding at most `capacity` values; 0 makes it unbounded.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->capacity = capacity;
  return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  return make_channel<T>(capacity == 0 ? 1 : capacity);
}

// A channel holding at most `capacity` values and, once one waits, no more
// after their weights by `weigh` reach `weight_limit`.
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_by_weight(std::size_t capacity, std::size_t weight_limit,
                                                    std::size_t (*weigh)(const T&)) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->capacity = capacity == 0 ? 1 : capacity;
  state->weigh = weigh;
  state->weight_limit = weight_limit;
  return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  return make_channel<T>(0);
}

}  // namespace nolva::sync
