// The frame scanner: a session's two screen models and the rule that decides
// when the child's pending output is published to the drawn one. It keeps no
// lock and starts no thread; time comes from its caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nolva_pty/screen.hpp"
#include "nolva_pty/sequence_parser.hpp"

namespace nolva::pty {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

inline constexpr std::size_t kMaxPending = 262144;
inline constexpr Duration kSyncDeadline = std::chrono::milliseconds(100);
inline constexpr Duration kTailDeadline = std::chrono::milliseconds(32);
inline constexpr Duration kQuietDeadline = std::chrono::milliseconds(4);
inline constexpr Duration kBatchDeadline = std::chrono::milliseconds(16);

enum class ScanEvent : std::uint8_t { SyncBegin, SyncEnd, CursorShown, CursorQuery, FullReset };

// The events of a CSI or ESC dispatch; none for everything else.
std::optional<ScanEvent> classify_csi(const CsiDispatch& d);
std::optional<ScanEvent> classify_esc(const EscDispatch& d);

// The earliest read instant of the output published since the stamps were
// last taken, and the end of the latest publication.
struct PublicationStamps {
  Instant read;
  Instant published;
  friend bool operator==(const PublicationStamps&, const PublicationStamps&) = default;
};

// The cursor-position answer `ESC[{row+1};{col+1}R`.
std::string cursor_position_report(CellPos pos);

class FrameScanner {
 public:
  using ClockFn = std::function<Instant()>;

  // `clock` times the publications; the steady clock unless a test gives its
  // own.
  FrameScanner(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback, ClockFn clock = {});

  // Scans one read; gives the live cursor position for each cursor-position
  // request in the bytes, in order.
  std::vector<CellPos> scan(std::string_view bytes, Instant now);
  // Makes the drawn model show what the live one does, when any output is
  // pending; true when it was.
  bool publish();
  // Clears an open synchronized update and publishes: what the session's own
  // operations do before they change either model.
  bool close_and_publish();
  // Publishes when a deadline has passed by `now`, counting the timeout.
  bool publish_if_due(Instant now);
  // Closes and publishes, then resizes the live model, which the drawn one
  // follows at once. A 0 becomes 1.
  void resize(std::uint16_t rows, std::uint16_t cols);
  std::optional<Instant> next_deadline() const;
  std::optional<PublicationStamps> take_stamps();
  // The answers to write to the child for the bytes scanned since the last
  // take, in order: the live model's own and the cursor-position reports.
  std::string take_answers();

  Screen live;
  // Follows `live` at each publication: being fed the same bytes once more
  // would leave it just as `live` was then, at twice the cost.
  Screen drawn;
  SequenceParser sequences;
  // Bytes fed to `live` since the last publication.
  std::size_t pending = 0;
  Duration publish_hold{};
  Duration publish_replay{};
  std::optional<Instant> batch_start;
  std::optional<Instant> sync_start;
  std::optional<Instant> held_tail;
  std::optional<Instant> first_pending;
  std::optional<Instant> last_byte;
  std::uint64_t publications = 0;
  std::uint64_t sync_timeouts = 0;
  std::uint64_t tail_timeouts = 0;
  std::optional<PublicationStamps> stamps;
  bool pass_through = false;
  bool finished = false;

 private:
  Instant now() const;
  ClockFn clock_;
  std::string answers_;
};

}  // namespace nolva::pty
