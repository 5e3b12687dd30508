// The grep worker's search: files read with read_for_display, each line
// matched with the find-in-page matcher under smart case. Byte patterns pass
// over files and lines that cannot hold a match, so that only the lines with
// a match are decoded into characters.
#include "panes/viewer/grep/worker.hpp"

#include <algorithm>
#include <cstring>

#include "disk/open.hpp"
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

// The UTF-8 forms of the characters above ASCII whose lower-case mapping is
// one ASCII character (the Kelvin sign becomes k): the only characters a
// byte search for an ASCII phrase ignoring case would miss.
const std::vector<std::string>& non_ascii_lowering_to_ascii() {
  static const std::vector<std::string> forms = [] {
    std::vector<std::string> out;
    char32_t low[2];
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      if (lower_mapping(c, low) == 1 && low[0] < 0x80) {
        std::string s;
        tui::append_utf8(s, c);
        out.push_back(std::move(s));
      }
    }
    return out;
  }();
  return forms;
}

}  // namespace

PhraseMatcher::PhraseMatcher(std::string_view phrase)
    : query_(decode_chars(phrase)), fold_(ignores_case(query_)) {
  has_space_ = query_.find(U' ') != std::u32string::npos;
  bool ascii = std::all_of(query_.begin(), query_.end(), [](char32_t c) { return c < 0x80; });
  bytes_ = encode(query_);
  if (query_.empty()) {
    filter_ = Filter::None;
  } else if (!fold_) {
    // Equal characters are equal UTF-8 bytes, and a byte match in valid
    // UTF-8 always starts on a character.
    filter_ = Filter::Exact;
  } else if (ascii) {
    for (auto& b : bytes_) b = char(ascii_lower(static_cast<unsigned char>(b)));
    filter_ = Filter::AsciiFold;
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
  if (filter_ == Filter::AsciiFold) {
    for (const auto& form : non_ascii_lowering_to_ascii()) {
      if (text.find(form) != std::string_view::npos) return true;
    }
  }
  return false;
}

bool PhraseMatcher::may_match(std::string_view text) const {
  switch (filter_) {
    case Filter::Exact:
    case Filter::AsciiFold: return find_candidate(text, 0) != std::string_view::npos || bytes_undecided(text);
    case Filter::NonAscii:
      return std::any_of(text.begin(), text.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; });
    case Filter::None: return true;
  }
  return true;
}

std::size_t PhraseMatcher::find_candidate(std::string_view text, std::size_t from) const {
  if (from >= text.size()) return std::string_view::npos;
  if (filter_ == Filter::Exact) return text.find(bytes_, from);
  // Ignoring ASCII case: look for either case of the first byte, then compare.
  auto first = static_cast<unsigned char>(bytes_[0]);
  unsigned char other = (first >= 'a' && first <= 'z') ? first - 32 : first;
  const char* data = text.data();
  std::size_t last_start = text.size() >= bytes_.size() ? text.size() - bytes_.size() : 0;
  if (text.size() < bytes_.size()) return std::string_view::npos;
  for (std::size_t i = from; i <= last_start;) {
    const void* a = std::memchr(data + i, first, last_start - i + 1);
    const void* b = other == first ? nullptr : std::memchr(data + i, other, last_start - i + 1);
    const char* hit = !a ? static_cast<const char*>(b)
                      : !b ? static_cast<const char*>(a)
                           : std::min(static_cast<const char*>(a), static_cast<const char*>(b));
    if (!hit) return std::string_view::npos;
    std::size_t at = std::size_t(hit - data);
    std::size_t k = 1;
    while (k < bytes_.size() && ascii_lower(static_cast<unsigned char>(data[at + k])) ==
                                    static_cast<unsigned char>(bytes_[k])) {
      ++k;
    }
    if (k == bytes_.size()) return at;
    i = at + 1;
  }
  return std::string_view::npos;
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
  std::uint64_t file_hits = 0;
  bool capped = false;
  bool stop = false;

  // Matches one line; sets `stop` when the file or the whole search is full.
  auto search_line = [&](std::string_view raw, std::uint64_t line_no) {
    std::u32string t = decode_chars(raw.find('\t') == std::string_view::npos ? raw : expand_tabs(raw));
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

  if (!may_match(text)) return false;
  bool by_candidates = (filter_ == Filter::Exact || filter_ == Filter::AsciiFold) && !bytes_undecided(text);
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
  std::size_t from = 0;
  while (!stop) {
    std::size_t at = find_candidate(text, from);
    if (at == std::string_view::npos) break;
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
    from = end + 1;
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
  for (const auto& rel : files) {
    if (live_generation.load() != request.generation) return true;
    if (total >= kGrepHitsInAll) {
      cut = true;
      break;
    }
    auto read = disk::read_for_display(request.root / platform::path_from_utf8(rel));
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
    if (matcher.search_text(read->text, rel, batch.hits, total)) ++file_caps;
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
