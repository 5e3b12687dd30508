// The grep worker's search: files read as read_for_display reads them, each
// line matched with the find-in-page matcher under smart case. The file's
// bytes are scanned before anything is decoded, so that only the lines that
// may hold a match are decoded into characters, as the page would show them.
#include "panes/viewer/grep/worker.hpp"

#include <algorithm>

#include "disk/open.hpp"
#include "disk/utf8.hpp"
#include "panes/viewer/search.hpp"
#include "platform/path_text.hpp"
#include "platform/thread_name.hpp"
#include "text.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::viewer {

namespace {

constexpr unsigned char ascii_lower(unsigned char b) { return (b >= 'A' && b <= 'Z') ? b + 32 : b; }

std::string encode(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) tui::append_utf8(out, c);
  return out;
}

}  // namespace

PhraseMatcher::PhraseMatcher(std::string_view phrase)
    : query_(decode_chars(phrase)), fold_(ignores_case(query_)) {
  has_space_ = query_.find(U' ') != std::u32string::npos;
  bool ascii = std::all_of(query_.begin(), query_.end(), [](char32_t c) { return c < 0x80; });
  std::string bytes = encode(query_);
  if (query_.empty() || query_.find(U'\uFFFD') != std::u32string::npos) {
    // A replacement character also matches bytes that are not UTF-8, which
    // only decoding tells.
    filter_ = Filter::None;
  } else if (!fold_) {
    // Equal characters are equal UTF-8 bytes, and a byte match of UTF-8 in
    // any bytes starts on a character that decodes as itself.
    filter_ = Filter::Exact;
    scan_ = ByteScan(bytes, false);
  } else if (ascii) {
    filter_ = Filter::AsciiFold;
    scan_ = ByteScan(bytes, true);
    for (const auto& folds : non_ascii_folding_to_ascii()) {
      const bool in_phrase = std::any_of(bytes.begin(), bytes.end(), [&](char b) {
        return ascii_lower(static_cast<unsigned char>(b)) == static_cast<unsigned char>(folds.lower);
      });
      if (in_phrase) folding_forms_.push_back(encode(std::u32string_view(&folds.c, 1)));
    }
  } else {
    // A query character whose lower-case mapping lies wholly above ASCII
    // matches only characters above ASCII.
    char32_t low[2];
    bool needs_non_ascii = std::any_of(query_.begin(), query_.end(), [&](char32_t c) {
      std::size_t n = lower_mapping(c, low);
      return c >= 0x80 && low[0] >= 0x80 && (n == 1 || low[1] >= 0x80);
    });
    filter_ = needs_non_ascii ? Filter::NonAscii : Filter::None;
  }
}

bool PhraseMatcher::bytes_undecided(std::string_view text) const {
  // A space in the phrase can match a tab once tabs are expanded.
  if (has_space_ && text.find('\t') != std::string_view::npos) return true;
  return std::any_of(folding_forms_.begin(), folding_forms_.end(),
                     [&](const std::string& form) { return text.find(form) != std::string_view::npos; });
}

bool PhraseMatcher::may_match(std::string_view text) const {
  switch (filter_) {
    case Filter::Exact:
    case Filter::AsciiFold: return scan_.find(text) != std::string_view::npos || bytes_undecided(text);
    case Filter::NonAscii:
      return std::any_of(text.begin(), text.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; });
    case Filter::None: return true;
  }
  return true;
}

void hit_window(std::u32string_view line, std::size_t pos, std::string& text, std::uint64_t& column) {
  std::size_t n = line.size();
  text.clear();
  if (n <= kGrepWindowChars) {
    text = encode(line);
    column = pos;
    return;
  }
  std::size_t s = pos < 16 ? 0 : pos - 16;
  s = std::min(s, n - kGrepWindowChars);
  if (s > 0) text += kEllipsis;
  text += encode(line.substr(s, kGrepWindowChars));
  if (s + kGrepWindowChars < n) text += kEllipsis;
  column = pos - s + (s > 0 ? 1 : 0);
}

bool PhraseMatcher::search_text(std::string_view text, std::string_view path, std::vector<GrepHit>& hits,
                                std::uint64_t& total, std::uint64_t total_cap) const {
  if (query_.empty() || total >= total_cap) return false;
  // Most files hold no match: the bytes tell that before anything is decoded.
  std::size_t first = 0;
  bool by_candidates = false;
  switch (filter_) {
    case Filter::Exact:
    case Filter::AsciiFold: {
      first = scan_.find(text);
      by_candidates = !bytes_undecided(text);
      if (by_candidates && first == std::string_view::npos) return false;
      break;
    }
    case Filter::NonAscii:
    case Filter::None:
      if (!may_match(text)) return false;
      break;
  }
  if (text.find('\r') == std::string_view::npos) {
    return search_lf_text(text, first, by_candidates, path, hits, total, total_cap);
  }
  const std::string lf = disk::lf_breaks(text);
  first = by_candidates ? scan_.find(lf) : 0;
  return search_lf_text(lf, first, by_candidates, path, hits, total, total_cap);
}

bool PhraseMatcher::search_lf_text(std::string_view text, std::size_t first, bool by_candidates,
                                   std::string_view path, std::vector<GrepHit>& hits, std::uint64_t& total,
                                   std::uint64_t total_cap) const {
  std::uint64_t file_hits = 0;
  bool capped = false;
  bool stop = false;

  // Matches one line; sets `stop` when the file or the whole search is full.
  auto search_line = [&](std::string_view raw, std::uint64_t line_no) {
    const std::string valid = disk::decode_utf8_lossy(raw);
    std::u32string t = decode_chars(valid.find('\t') == std::string::npos ? valid : expand_tabs(valid));
    std::size_t p = 0;
    while (!stop && p + query_.size() <= t.size()) {
      if (!match_at(query_, t, p, fold_)) {
        ++p;
        continue;
      }
      if (file_hits == kGrepHitsPerFile) {
        capped = true;
        stop = true;
        break;
      }
      GrepHit hit;
      hit.path = std::string(path);
      hit.line = line_no;
      hit.length = query_.size();
      hit.ordinal = file_hits;
      hit_window(t, p, hit.text, hit.column);
      hits.push_back(std::move(hit));
      ++file_hits;
      ++total;
      if (total >= total_cap) stop = true;
      p += query_.size();
    }
  };

  if (!by_candidates) {
    // Line by line, decoding only the lines that may hold a match.
    std::size_t start = 0;
    std::uint64_t line_no = 1;
    while (!stop && start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      if (may_match(line)) search_line(line, line_no);
      start = end + 1;
      ++line_no;
    }
    return capped;
  }

  // Only the lines holding a byte match are decoded and matched.
  std::size_t counted_to = 0;  // line feeds before this offset are counted
  std::uint64_t line_no = 1;
  std::size_t at = first;
  while (!stop && at != std::string_view::npos) {
    std::size_t line_start = 0;
    if (at > 0) {
      std::size_t nl = text.rfind('\n', at - 1);
      if (nl != std::string_view::npos) line_start = nl + 1;
    }
    line_no += std::uint64_t(std::count(text.begin() + std::ptrdiff_t(counted_to),
                                        text.begin() + std::ptrdiff_t(line_start), '\n'));
    counted_to = line_start;
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    search_line(text.substr(line_start, end - line_start), line_no);
    at = scan_.find(text, end + 1);
  }
  return capped;
}

bool grep_file(const GrepRequest& request, const std::atomic<std::uint64_t>& live_generation,
               sync::Sender<GrepBatch>& replies) {
  PhraseMatcher matcher(request.phrase);
  std::uint64_t total = 0, file_caps = 0, truncated = 0, unsearched = 0;
  bool cut = false;
  GrepBatch batch;
  batch.generation = request.generation;
  static const std::vector<std::string> no_files;
  const auto& files = request.files ? *request.files : no_files;
  // One file's bytes at a time, in storage that holds the largest read, so
  // that no read allocates or asks the file's size.
  std::string bytes;
  bytes.reserve(disk::kEditLimit + 1);
  for (const auto& rel : files) {
    if (live_generation.load() != request.generation) return true;
    if (total >= kGrepHitsInAll) {
      cut = true;
      break;
    }
    auto read = disk::read_display_bytes(request.root / platform::path_from_utf8(rel), bytes);
    if (!read) {
      // A file that vanished, is binary or is not a regular file holds no
      // text to find; one that could not be read might.
      auto kind = read.error().kind;
      if (kind == disk::DisplayError::Kind::PermissionDenied || kind == disk::DisplayError::Kind::Other) {
        ++unsearched;
      }
      continue;
    }
    std::size_t before = batch.hits.size();
    if (matcher.search_text(std::string_view(bytes).substr(0, read->kept), rel, batch.hits, total)) ++file_caps;
    if (total >= kGrepHitsInAll) cut = true;
    bool had_hits = batch.hits.size() > before;
    if (read->truncated) {
      ++unsearched;
      if (had_hits) ++truncated;
    }
    if (!batch.hits.empty()) {
      GrepBatch more;
      more.generation = request.generation;
      std::swap(more, batch);
      if (!replies.send(std::move(more))) return false;
    }
    if (cut) break;
  }
  batch.files_cut = file_caps;
  batch.truncated_hits = truncated;
  batch.unsearched = unsearched;
  batch.state = cut ? BatchState::Cut : BatchState::Done;
  return replies.send(std::move(batch));
}

void grep_worker(sync::Receiver<GrepRequest> requests, sync::Sender<GrepBatch> replies,
                 std::shared_ptr<std::atomic<std::uint64_t>> live_generation) {
  platform::set_current_thread_name("nolva-grep");
  while (auto request = requests.recv()) {
    if (request->generation != live_generation->load()) continue;
    if (!grep_file(*request, *live_generation, replies)) return;
  }
}

}  // namespace nolva::panes::viewer
