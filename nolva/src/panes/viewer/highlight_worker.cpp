// The worker behind BackgroundHighlighter: one thread, started at the first
// text asked for, that highlights the queued texts in the order asked and
// ends when its owner is gone. The grammars and themes it reads are the
// process's, never freed, so a text it is still working on when the program
// ends touches nothing that is gone.
#include "panes/viewer/highlight_worker.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/thread_name.hpp"

namespace nolva::panes::viewer {

struct BackgroundHighlighter::Shared {
  struct Entry {
    std::string text;
    Syntax syntax = nullptr;
    bool light = false;
    std::uint64_t round = 0;  // the last page that asked for it
    bool taken = false;       // the worker has begun it
    std::shared_ptr<const HighlightedText> result;
  };

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::shared_ptr<Entry>> entries;
  std::uint64_t round = 0;
  std::size_t at_once_left = kHighlightAtOnceBytes;  // of this page's share
  bool started = false;
  bool stop = false;
  bool held = false;
  bool arrived = false;

  bool pending() const {
    return std::ranges::any_of(entries, [](const auto& e) { return e->result == nullptr; });
  }
  std::shared_ptr<Entry> next() const {
    for (const auto& e : entries)
      if (!e->taken) return e;
    return nullptr;
  }
};

namespace {

using Shared = BackgroundHighlighter::Shared;

void highlight_worker(std::shared_ptr<Shared> s) {
  platform::set_current_thread_name("nolva-highlight");
  std::unique_lock lock(s->mutex);
  // The texts of one page share their lines (the fences of one language);
  // the memo lives while there is work and is freed when there is none.
  std::optional<LineMemo> memo;
  for (;;) {
    s->changed.wait(lock, [&] { return s->stop || (!s->held && s->next() != nullptr); });
    if (s->stop) return;
    const std::shared_ptr<Shared::Entry> e = s->next();
    e->taken = true;
    if (!memo) memo.emplace();
    lock.unlock();
    auto result = std::make_shared<const HighlightedText>(highlight_text(e->text, e->syntax, e->light, *memo));
    lock.lock();
    e->result = std::move(result);
    // A text dropped while it was being highlighted owes the page nothing.
    if (std::ranges::find(s->entries, e) != s->entries.end()) s->arrived = true;
    if (s->next() == nullptr) memo.reset();
    s->changed.notify_all();
  }
}

}  // namespace

BackgroundHighlighter::BackgroundHighlighter() : shared_(std::make_shared<Shared>()) {}

BackgroundHighlighter::~BackgroundHighlighter() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->stop = true;
  shared_->changed.notify_all();
}

BackgroundHighlighter::BackgroundHighlighter(BackgroundHighlighter&&) noexcept = default;

BackgroundHighlighter& BackgroundHighlighter::operator=(BackgroundHighlighter&& other) noexcept {
  if (this != &other) {
    BackgroundHighlighter gone(std::move(*this));
    shared_ = std::move(other.shared_);
  }
  return *this;
}

void BackgroundHighlighter::start_page() {
  if (!shared_) shared_ = std::make_shared<Shared>();
  std::lock_guard lock(shared_->mutex);
  const std::uint64_t last = shared_->round;
  std::erase_if(shared_->entries, [&](const auto& e) { return e->round != last; });
  ++shared_->round;
  shared_->at_once_left = kHighlightAtOnceBytes;
}

std::shared_ptr<const HighlightedText> BackgroundHighlighter::find(std::string_view text, Syntax syntax,
                                                                   bool light) {
  if (!shared_) shared_ = std::make_shared<Shared>();
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  for (const auto& e : s.entries) {
    if (e->syntax == syntax && e->light == light && e->text == text) {
      e->round = s.round;
      return e->result;
    }
  }
  auto e = std::make_shared<Shared::Entry>(Shared::Entry{std::string(text), syntax, light, s.round, false, nullptr});
  if (text.size() <= s.at_once_left) {
    s.at_once_left -= text.size();
    e->taken = true;
    lock.unlock();
    e->result = std::make_shared<const HighlightedText>(highlight_text(text, syntax, light));
    lock.lock();
    s.entries.push_back(e);
    return e->result;
  }
  if (!s.started) {
    try {
      std::thread(highlight_worker, shared_).detach();
      s.started = true;
    } catch (const std::system_error&) {
      // No thread to be had: highlight here, as before there was one.
      lock.unlock();
      return std::make_shared<const HighlightedText>(highlight_text(text, syntax, light));
    }
  }
  s.entries.push_back(std::move(e));
  s.changed.notify_all();
  return nullptr;
}

bool BackgroundHighlighter::take_arrived() {
  if (!shared_) return false;
  std::lock_guard lock(shared_->mutex);
  if (!shared_->arrived || shared_->pending()) return false;
  shared_->arrived = false;
  return true;
}

bool BackgroundHighlighter::busy() const {
  if (!shared_) return false;
  std::lock_guard lock(shared_->mutex);
  return shared_->pending();
}

void BackgroundHighlighter::hold(bool on) {
  if (!shared_) shared_ = std::make_shared<Shared>();
  std::lock_guard lock(shared_->mutex);
  shared_->held = on;
  shared_->changed.notify_all();
}

void BackgroundHighlighter::wait_until_done() const {
  if (!shared_) return;
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return !shared_->pending(); });
}

}  // namespace nolva::panes::viewer
