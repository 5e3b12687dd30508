// The grep worker: what the files view asks of it (a phrase over the walk's
// files, tagged with a generation), what it sends back file by file, and the
// search itself. The view's state, keys and drawing are panes/viewer/grep.hpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "panes/viewer/grep/scan.hpp"
#include "sync/channel.hpp"

namespace nolva::panes::viewer {

using WalkFiles = std::shared_ptr<const std::vector<std::string>>;

inline constexpr std::uint64_t kGrepHitsPerFile = 20;
inline constexpr std::uint64_t kGrepHitsInAll = 1500;
inline constexpr std::uint64_t kGrepWindowChars = 192;

struct GrepRequest {
  std::filesystem::path root;
  std::string phrase;
  WalkFiles files;  // relative paths, "/" separators
  std::uint64_t generation = 0;
};

struct GrepHit {
  std::string path;           // relative to the root, as walked
  std::string text;           // the line, tabs expanded, cut to a window when long
  std::uint64_t line = 0;     // 1-based
  std::uint64_t column = 0;   // characters of `text` before the match
  std::uint64_t length = 0;   // characters matched
  std::uint64_t ordinal = 0;  // hits of the same file before this one
  friend bool operator==(const GrepHit&, const GrepHit&) = default;
};

enum class BatchState : std::uint8_t {
  Done = 0,  // last batch; every file was read
  Cut = 1,   // last batch; stopped at the hit limit
  More = 2,  // more batches follow
};

struct GrepBatch {
  std::vector<GrepHit> hits;
  std::uint64_t files_cut = 0;       // files whose hits stopped at the per-file limit
  std::uint64_t truncated_hits = 0;  // files with hits that were read only in part
  BatchState state = BatchState::More;
  std::uint64_t generation = 0;
  // Files that could not be read, or were read only in part, so that a match
  // in them may have been missed. Without it an empty result would claim an
  // absence the search cannot know.
  std::uint64_t unsearched = 0;
};

// The search state of one phrase: its characters, smart case and the byte
// patterns that let whole files and lines without a match be passed over.
class PhraseMatcher {
 public:
  explicit PhraseMatcher(std::string_view phrase);

  // Appends the hits of one file's text until the file has kGrepHitsPerFile
  // hits or `total` reaches `total_cap`. The text is the file's bytes as
  // read: lines end at LF, CR LF or a lone CR, and bytes that are not UTF-8
  // stand for replacement characters, as read_for_display would give them;
  // only the lines that may hold a match are decoded. Returns true when a
  // further match was found in a file already at its limit.
  bool search_text(std::string_view text, std::string_view path, std::vector<GrepHit>& hits, std::uint64_t& total,
                   std::uint64_t total_cap = kGrepHitsInAll) const;

 private:
  // How bytes tell a text without a match: the phrase's bytes exactly, its
  // ASCII letters in either case, any byte above ASCII, or not at all.
  enum class Filter : std::uint8_t { Exact, AsciiFold, NonAscii, None };
  std::u32string query_;
  ByteScan scan_;  // the phrase's bytes, of Exact and AsciiFold
  // Characters above ASCII that match the phrase's ASCII letters ignoring
  // case (the Kelvin sign is a k), as UTF-8: a text holding one is searched
  // line by line.
  std::vector<std::string> folding_forms_;
  bool fold_ = false;
  bool has_space_ = false;
  Filter filter_ = Filter::None;

  bool bytes_undecided(std::string_view text) const;
  bool may_match(std::string_view text) const;
  bool search_lf_text(std::string_view text, std::size_t first, bool by_candidates, std::string_view path,
                      std::vector<GrepHit>& hits, std::uint64_t& total, std::uint64_t total_cap) const;
};

// The text and match column of a hit on a line of characters with a match at
// `pos`: the whole line when it is at most 192 characters, else a window of
// 192 characters starting 16 before the match, with "…" at cut ends.
void hit_window(std::u32string_view line, std::size_t pos, std::string& text, std::uint64_t& column);

// Searches the request's files in order and sends a batch per file with hits,
// then a last batch. Stops without a last batch when a newer generation is
// live. Returns false when the reply channel is closed.
bool grep_file(const GrepRequest& request, const std::atomic<std::uint64_t>& live_generation,
               sync::Sender<GrepBatch>& replies);

// The worker thread's body: serves requests until the request channel closes
// or a reply cannot be sent; a request that is no longer live is dropped.
void grep_worker(sync::Receiver<GrepRequest> requests, sync::Sender<GrepBatch> replies,
                 std::shared_ptr<std::atomic<std::uint64_t>> live_generation);

}  // namespace nolva::panes::viewer
