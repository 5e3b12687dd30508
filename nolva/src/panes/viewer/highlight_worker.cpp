// The worker behind BackgroundHighlighter: one thread, started at the first
// text asked for, that highlights the queued texts of the page last built in
// the order asked and ends when its owner is gone. The owner's thread and
// the worker order each other by the mutex of Shared; the worker reads an
// entry's `given_up` without it, between lines. The grammars and themes it reads are the
// process's, never freed, so a text it is still working on when the program
// ends touches nothing that is gone.
#include "panes/viewer/highlight_worker.hpp"

#include <algorithm>
#include <atomic>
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
    std::atomic<bool> given_up = false;  // dropped while the worker had it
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
  std::size_t let_through = 0;  // texts a held worker may still take
  bool working = false;         // the worker is highlighting a text
  bool arrived = false;

  bool pending() const {
    return std::ranges::any_of(entries, [](const auto& e) { return e->result == nullptr; });
  }
  // The next text for the worker: the first not begun that the page being
  // built, or last built, asked for.
  std::shared_ptr<Entry> next() const {
    for (const auto& e : entries)
      if (!e->taken && e->round == round) return e;
    return nullptr;
  }
  // Drops the texts the page last built did not ask for.
  void drop_others() {
    std::erase_if(entries, [&](const auto& e) {
      if (e->round == round) return false;
      e->given_up = true;
      return true;
    });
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
    s->changed.wait(lock, [&] { return s->stop || ((!s->held || s->let_through > 0) && s->next() != nullptr); });
    if (s->stop) return;
    const std::shared_ptr<Shared::Entry> e = s->next();
    e->taken = true;
    if (s->let_through > 0) --s->let_through;
    s->working = true;
    if (!memo) memo.emplace();
    lock.unlock();
    auto result = highlight_text(e->text, e->syntax, e->light, *memo, &e->given_up);
    lock.lock();
    s->working = false;
    // A text dropped while it was being highlighted owes the page nothing.
    if (!e->given_up) {
      e->result = std::make_shared<const HighlightedText>(std::move(result));
      s->arrived = true;
    }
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
  for (const auto& e : shared_->entries) e->given_up = true;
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
  // Texts of a page begun and never finished go with it.
  shared_->drop_others();
  ++shared_->round;
  shared_->at_once_left = kHighlightAtOnceBytes;
}

void BackgroundHighlighter::finish_page() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->drop_others();
  shared_->changed.notify_all();
}

std::shared_ptr<const HighlightedText> BackgroundHighlighter::find(std::string_view text, Syntax syntax,
                                                                   bool light) {
  if (!shared_) shared_ = std::make_shared<Shared>();
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  for (const auto& e : s.entries) {
    if (e->syntax == syntax && e->light == light && e->text == text) {
      // Asked again by this page: the worker may take it now.
      if (e->round != s.round && !e->taken) s.changed.notify_all();
      e->round = s.round;
      return e->result;
    }
  }
  auto e = std::make_shared<Shared::Entry>();
  e->text = std::string(text);
  e->syntax = syntax;
  e->light = light;
  e->round = s.round;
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

void BackgroundHighlighter::let_one() {
  if (!shared_) return;
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  s.let_through = 1;
  s.changed.notify_all();
  s.changed.wait(lock, [&] { return (s.let_through == 0 || s.next() == nullptr) && !s.working; });
  s.let_through = 0;
}

void BackgroundHighlighter::wait_until_done() const {
  if (!shared_) return;
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return !shared_->pending(); });
}

}  // namespace nolva::panes::viewer
