// The publication rule: pending output reaches the drawn model at the edges
// of synchronized updates, on a reset, when the cursor is shown after a held
// tail, when 256 KiB are pending, or at a deadline. A publication makes the
// drawn model follow the live one, which has taken exactly the published
// bytes by then.
#include "nolva_pty/frames.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace nolva::pty {

// Only the first parameter equal to 2026 decides. With 'h' it begins a synchronized update and
// with 'l' it ends one. Any other final byte gives no event, even if 25 is present too.
std::optional<ScanEvent> classify_csi(const CsiDispatch& d) {
  if (d.overlong) return std::nullopt;
  if (d.intermediates == "?") {
    for (std::size_t i = 0; i < d.params.size(); ++i) {
      if (!d.params.is_single(i, 2026)) continue;
      if (d.final_byte == 'h') return ScanEvent::SyncBegin;
      if (d.final_byte == 'l') return ScanEvent::SyncEnd;
      return std::nullopt;
    }
    // Only set-mode counts, so "?25h" shows the cursor and "?25l" gives no event.
    if (d.final_byte != 'h') return std::nullopt;
    for (std::size_t i = 0; i < d.params.size(); ++i) {
      if (d.params.is_single(i, 25)) return ScanEvent::CursorShown;
    }
    return std::nullopt;
  }
  // Only a bare "CSI 6 n" is a cursor query; "CSI 6;1 n" is not.
  if (d.intermediates.empty() && d.final_byte == 'n' && d.params.size() == 1 && d.params.is_single(0, 6)) {
    return ScanEvent::CursorQuery;
  }
  return std::nullopt;
}

std::optional<ScanEvent> classify_esc(const EscDispatch& d) {
  if (!d.overlong && d.intermediates.empty() && d.final_byte == 'c') return ScanEvent::FullReset;
  return std::nullopt;
}

std::string cursor_position_report(CellPos pos) {
  // CellPos is zero-based and the report is one-based, so row 0, column 4 gives ESC [1;5R.
  return fmt::format("\x1b[{};{}R", unsigned(pos.row) + 1, unsigned(pos.col) + 1);
}

namespace {

struct EventCatcher {
  std::optional<ScanEvent> event;
  bool csi(const CsiDispatch& d) {
    event = classify_csi(d);
    return event.has_value();
  }
  bool esc(const EscDispatch& d) {
    event = classify_esc(d);
    return event.has_value();
  }
};

}  // namespace

FrameScanner::FrameScanner(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback, ClockFn clock)
    : live(rows, cols, scrollback, /*answers=*/true),
      drawn(Screen::follower(rows, cols, scrollback)),
      clock_(std::move(clock)) {}

// An injected clock, when set, replaces steady_clock for timing publications.
Instant FrameScanner::now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }

std::vector<CellPos> FrameScanner::scan(std::string_view bytes, Instant now) {
  // The deadline is checked first, so new bytes never join a batch whose deadline has already
  // passed.
  publish_if_due(now);
  std::vector<CellPos> positions;
  while (!bytes.empty()) {
    // Each chunk is capped at the room left: with pending at kMaxPending−10 and 100 bytes, only 10
    // are offered.
    const std::size_t limit = std::min(kMaxPending - pending, bytes.size());
    EventCatcher catcher;
    const std::size_t len = sequences.advance(bytes.substr(0, limit), catcher);
    const std::string_view segment = bytes.substr(0, len);
    // An update that opens publishes what came before the final byte of its
    // sequence, so the live model takes that byte after the publication.
    const bool opens_update = catcher.event == ScanEvent::SyncBegin && !sync_start && !pass_through;
    live.feed(opens_update ? segment.substr(0, len - 1) : segment);
    pending += len;
    if (!batch_start) batch_start = now;
    last_byte = now;
    if (!first_pending) first_pending = now;
    if (catcher.event) {
      switch (*catcher.event) {
        case ScanEvent::SyncBegin:
          if (opens_update) {
            // The publication covers the bytes before the final byte; that held byte then starts
            // the new batch, with pending at 1.
            --pending;
            publish();
            live.feed(segment.substr(len - 1));
            pending = 1;
            batch_start = now;
            sync_start = now;
          }
          break;
        case ScanEvent::SyncEnd:
          if (sync_start) {
            sync_start.reset();
            // Closing an update holds the tail. The tail deadline governs until the cursor is
            // shown or the deadline expires.
            first_pending = now;
            held_tail = now;
          }
          break;
        case ScanEvent::FullReset:
          close_and_publish();
          break;
        case ScanEvent::CursorQuery: {
          const CellPos pos = live.cursor();
          positions.push_back(pos);
          // The live model's own report is dropped. The scanner answers with the position it read,
          // behind the answers already queued, so their order is kept.
          live.drop_cursor_report();
          answers_ += live.take_answers();
          answers_ += cursor_position_report(pos);
          break;
        }
        case ScanEvent::CursorShown:
          if (!sync_start && held_tail) publish();
          break;
      }
    }
    // Reaching the bound publishes even inside a synchronized update, and ends that update.
    if (pending >= kMaxPending) close_and_publish();
    bytes.remove_prefix(len);
  }
  if (pass_through) publish();
  return positions;
}

// Clears every timer even when nothing is pending, and returns false in that case. Stamps not yet
// taken accumulate: the earliest read time and the latest publication time are kept.
bool FrameScanner::publish() {
  held_tail.reset();
  first_pending.reset();
  last_byte.reset();
  if (pending == 0) return false;
  const Instant start = now();
  drawn.follow(live);
  const Instant end = now();
  publish_replay = end - start;
  const Instant hold_from = batch_start.value_or(start);
  batch_start.reset();
  publish_hold = start - hold_from;
  if (stamps) {
    stamps->read = std::min(stamps->read, hold_from);
    stamps->published = end;
  } else {
    stamps = PublicationStamps{hold_from, end};
  }
  pending = 0;
  ++publications;
  return true;
}

bool FrameScanner::close_and_publish() {
  sync_start.reset();
  return publish();
}

// If both deadlines could apply, an open update counts as a sync timeout rather than a tail
// timeout.
bool FrameScanner::publish_if_due(Instant now) {
  const auto deadline = next_deadline();
  if (!deadline || now < *deadline) return false;
  if (sync_start) {
    ++sync_timeouts;
  } else if (held_tail) {
    ++tail_timeouts;
  }
  return close_and_publish();
}

void FrameScanner::resize(std::uint16_t rows, std::uint16_t cols) {
  close_and_publish();
  live.resize(rows, cols);
  // After publishing at the old size, the drawn model follows so both models share the new size.
  drawn.follow(live);
}

std::optional<Instant> FrameScanner::next_deadline() const {
  if (sync_start) return *sync_start + kSyncDeadline;
  if (held_tail) return *held_tail + kTailDeadline;
  // Ordinary output publishes at whichever comes first: a quiet gap after the last byte, or the
  // batch limit since the first pending byte.
  if (first_pending && last_byte) return std::min(*last_byte + kQuietDeadline, *first_pending + kBatchDeadline);
  return std::nullopt;
}

std::optional<PublicationStamps> FrameScanner::take_stamps() { return std::exchange(stamps, std::nullopt); }

// Answers the live model queued since the last cursor query go behind the ones already collected.
std::string FrameScanner::take_answers() {
  answers_ += live.take_answers();
  return std::exchange(answers_, {});
}

}  // namespace nolva::pty
