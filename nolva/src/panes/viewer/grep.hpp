// The grep view of the files view: the phrase box, the hits as they arrive
// from the worker thread "nolva-grep", their selection, drawing and status.
// The search itself runs in panes/viewer/grep/worker.hpp; the files view
// routes keys here and carries out the outcomes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "nolva_pty/input.hpp"
#include "panes/viewer/grep/worker.hpp"
#include "panes/viewer/list.hpp"
#include "sync/channel.hpp"
#include "tui/buffer.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer {

struct GrepState {
  sync::Sender<GrepRequest> requests;
  sync::Receiver<GrepBatch> replies;
  std::filesystem::path root;
  std::string phrase;
  std::vector<GrepHit> hits;
  std::optional<std::string> searched;  // the phrase of the current search
  std::uint64_t files_cut = 0;
  std::uint64_t truncated_hits = 0;
  bool cut = false;
  ListCursor cursor;
  WalkFiles walk_files = std::make_shared<const std::vector<std::string>>();
  std::shared_ptr<std::atomic<std::uint64_t>> live_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t generation = 0;
  bool light = false;
  bool no_color = false;  // the selected hit is reversed, its background unseen
  bool walk_ready = false;
  bool walk_capped = false;
  bool typing = false;
  bool searching = false;
  bool worker_alive = true;
  // Files of the finished search that could not be read in full.
  std::uint64_t unsearched = 0;
  // The walk delivered a newer list of files since the search was sent.
  bool walk_newer = false;
  // A search asked again on a newer list collects its answer here while the
  // hits it replaces stay shown; the whole answer takes their place at once.
  std::optional<std::vector<GrepHit>> fresh_hits;
  // The list of files the search in flight reads, and the one the hits
  // shown are the whole answer for (none until a phrase's first answer).
  WalkFiles asked_files;
  WalkFiles answered_files;
  // The search in flight reads only the files of `list` that the answer
  // shown did not; its hits join those shown, in the list's order.
  struct Addition {
    WalkFiles list;
    std::unordered_set<std::string> added;
  };
  std::optional<Addition> adding;
};

struct GrepOutcome {
  enum class Kind : std::uint8_t { Ignored, Handled, Leave, OpenHit };
  Kind kind = Kind::Ignored;
  std::filesystem::path path;  // OpenHit: the root joined with the hit's path
  std::string phrase;          // OpenHit: the searched phrase
  std::uint64_t ordinal = 0;   // OpenHit: the hit's place among its file's hits
  std::uint64_t line = 0;      // OpenHit: the hit's 1-based line when searched

  static GrepOutcome of(Kind k) { return GrepOutcome{k, {}, {}, 0, 0}; }
  friend bool operator==(const GrepOutcome&, const GrepOutcome&) = default;
};

// A grep view for `root` with its worker thread started.
GrepState spawn_grep_worker(const std::filesystem::path& root);

GrepOutcome grep_key(GrepState& state, const pty::KeyEvent& key);
// Appends the first line of the paste, without control characters, to the
// phrase while typing; starts no search.
GrepOutcome paste_into_grep(GrepState& state, std::string_view text);
// Takes every waiting batch; true when something shown changed.
bool poll_grep(GrepState& state);
// Sends the request for `searched` under a new generation.
void start_search(GrepState& state);
// The walk delivered its files: a search waiting for it starts; a search
// made on an older list is marked to be asked again when the files differ.
void set_grep_walk(GrepState& state, WalkFiles files, bool capped);
// Asks the search again on the newest list, keeping the user's place: the
// hits of files gone from the list go at once, and when the answer shown is
// whole and stays so, only the files added are read and their hits join the
// others; else every file is read again. Hits already shown stay until the
// new answer is whole, which then keeps the selected hit selected on the
// same row of the view when it is still found.
void search_again(GrepState& state);

void draw_grep(GrepState& state, tui::Rect area, tui::Buffer& buf);
tui::Line grep_row(const GrepState& state, std::size_t index, std::size_t width);
std::string grep_status(const GrepState& state);

// The line shown in place of hits, muted.
std::string_view grep_empty_text(const GrepState& state, std::string& storage);

}  // namespace nolva::panes::viewer
