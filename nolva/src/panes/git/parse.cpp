// Parsers of git's NUL-separated status and numstat outputs and its log line.
// Malformed records are skipped one by one; nothing here refuses an output.
#include "panes/git/parse.hpp"

#include <charconv>
#include <limits>

#include "platform/env.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::git {

namespace {

// The pieces between NULs, empty ones skipped.
std::vector<std::string_view> split_nul(std::string_view output) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Running while start equals the size lets a last piece with no NUL after it be taken, and
  // back-to-back NULs add nothing: "a\0\0b\0" gives just "a" and "b", and an empty output gives no
  // pieces at all.
  while (start <= output.size()) {
    std::size_t end = output.find('\0', start);
    if (end == std::string_view::npos) end = output.size();
    if (end > start) pieces.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// An unsigned 32-bit decimal of digits only; none for anything else.
std::optional<std::uint32_t> read_u32(std::string_view s) {
  std::uint32_t v = 0;
  // The leading-digit check refuses an empty string and text such as "+5" or " 5". A value past
  // 4294967295 makes from_chars fail, and trailing text such as "12x" fails the end check, so both
  // give none.
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Clamps at the 32-bit maximum instead of wrapping: with a = 4294967290 and b = 10, b exceeds max
// - a = 5, so the result is 4294967295.
std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
  return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

// Reads a "+<ahead> -<behind>" value split at spaces. A number that does not parse sets that count
// to 0, and a later piece with the same sign overwrites an earlier one.
void read_branch_ab(std::string_view value, GitSnapshot& snap) {
  std::size_t start = 0;
  while (start < value.size()) {
    std::size_t end = value.find(' ', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view piece = value.substr(start, end - start);
    if (!piece.empty() && piece.front() == '+') snap.ahead = read_u32(piece.substr(1)).value_or(0);
    if (!piece.empty() && piece.front() == '-') snap.behind = read_u32(piece.substr(1)).value_or(0);
    start = end + 1;
  }
}

// A header piece is "# <key> <value>": the second character must be a space, the key runs to the
// next space, and the value is all the rest, spaces included. Unknown keys are ignored, and a
// field whose header is absent keeps its default.
void read_header(std::string_view piece, GitSnapshot& snap) {
  if (piece.size() < 2 || piece[1] != ' ') return;
  std::string_view rest = piece.substr(2);
  std::size_t space = rest.find(' ');
  if (space == std::string_view::npos) return;
  std::string_view key = rest.substr(0, space);
  std::string value(rest.substr(space + 1));
  if (key == "branch.oid") {
    // "(initial)" and "(detached)" become none, which is what branch_line tests to print "no
    // commits yet" or the detached form.
    snap.oid = value == "(initial)" ? std::nullopt : std::optional(value);
  } else if (key == "branch.head") {
    snap.head = value == "(detached)" ? std::nullopt : std::optional(value);
  } else if (key == "branch.upstream") {
    snap.upstream = value;
  } else if (key == "branch.ab") {
    read_branch_ab(value, snap);
  }
}

// "? path" and "! path": everything after the first space.
std::optional<GitEntry> path_only_entry(std::string_view piece, char letter, EntryKind kind) {
  std::size_t space = piece.find(' ');
  // A piece with no space, or nothing after it ("?" or "? "), gives none; otherwise both status
  // letters are set to the record's own letter.
  if (space == std::string_view::npos || space + 1 >= piece.size()) return std::nullopt;
  return GitEntry{std::string(piece.substr(space + 1)), std::nullopt, letter, letter, kind};
}

}  // namespace

std::string_view trim_ascii(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\v\f";
  std::size_t b = s.find_first_not_of(ws);
  // Empty or all-whitespace input gives an empty view.
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::string decode_lossy(std::string_view bytes) {
  // Valid input is copied unchanged. Otherwise the text is rebuilt one scalar at a time, with
  // next_scalar advancing i, and a few bytes reserved for the three-byte U+FFFD replacements.
  if (platform::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) tui::append_utf8(out, tui::next_scalar(bytes, i));
  return out;
}

std::optional<GitEntry> parse_porcelain_fields(std::string_view record, std::size_t fields, EntryKind kind) {
  // At least three fields guarantee that parts[1], the XY pair, exists once the loop has cut
  // fields - 1 of them.
  if (fields < 3) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Only fields - 1 space-separated fields are cut, so the path keeps its spaces: with fields 9,
  // "1 .M N... 100644 100644 100644 h1 h2 a b.txt" yields eight parts and the path "a b.txt".
  while (parts.size() + 1 < fields) {
    std::size_t space = record.find(' ', start);
    if (space == std::string_view::npos) break;
    parts.push_back(record.substr(start, space - start));
    start = space + 1;
  }
  // Too few spaces means a short record, which gives none.
  if (parts.size() + 1 < fields) return std::nullopt;
  std::string_view path = record.substr(start);
  std::string_view xy = parts[1];
  if (xy.size() < 2 || path.empty()) return std::nullopt;
  return GitEntry{std::string(path), std::nullopt, xy[0], xy[1], kind};
}

GitSnapshot parse_git_status(std::string_view output) {
  GitSnapshot snap;
  std::vector<std::string_view> pieces = split_nul(output);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    std::optional<GitEntry> entry;
    // front() is safe because split_nul never yields an empty piece.
    switch (piece.front()) {
      case '#':
        read_header(piece, snap);
        break;
      case '1':
        entry = parse_porcelain_fields(piece, 9, EntryKind::Ordinary);
        break;
      case '2': {
        // The old path follows as a piece of its own, consumed either way.
        std::optional<std::string_view> old;
        // The old path is taken before the record is parsed, so even a malformed rename still
        // consumes it and the next turn does not read it as a record. At the end of the output,
        // old_path stays none.
        if (i + 1 < pieces.size()) old = pieces[++i];
        entry = parse_porcelain_fields(piece, 10, EntryKind::Renamed);
        if (entry) entry->old_path = old ? std::optional<std::string>(std::string(*old)) : std::nullopt;
        break;
      }
      case 'u':
        entry = parse_porcelain_fields(piece, 11, EntryKind::Unmerged);
        break;
      case '?':
        entry = path_only_entry(piece, '?', EntryKind::Untracked);
        break;
      case '!':
        entry = path_only_entry(piece, '!', EntryKind::IgnoredPath);
        break;
      // Pieces starting with any other character are skipped.
      default:
        break;
    }
    if (entry) snap.entries.push_back(std::move(*entry));
  }
  return snap;
}

DiffCounts parse_numstat(std::string_view output) {
  DiffCounts out;
  std::vector<std::string_view> pieces = split_nul(output);
  auto read_count = [](std::string_view s) {
    // A '+' prefix is dropped. A "-", which git prints for a binary file, does not parse and so
    // counts as 0.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    return read_u32(s).value_or(0);
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    std::size_t tab1 = piece.find('\t');
    // A piece without two tabs is not a count line and is skipped.
    if (tab1 == std::string_view::npos) continue;
    std::size_t tab2 = piece.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) continue;
    LineCounts c{read_count(piece.substr(0, tab1)), read_count(piece.substr(tab1 + 1, tab2 - tab1 - 1))};
    std::string_view path = piece.substr(tab2 + 1);
    if (path.empty()) {
      // A rename or copy: the old path, then the new one, as pieces.
      if (i + 2 >= pieces.size()) break;
      path = pieces[i + 2];
      i += 2;
    }
    // A path listed twice keeps only its last counts in the map, but the totals add both.
    out.total_added = sat_add(out.total_added, c.added);
    out.total_removed = sat_add(out.total_removed, c.removed);
    out.counts[std::string(path)] = c;
  }
  return out;
}

std::optional<GitCommit> parse_git_log(std::string_view line) {
  constexpr char sep = '\x1f';
  // The 0x1f separator splits hash, time and subject. With no second separator, the time runs to
  // the end of the line and the subject is empty.
  std::size_t first = line.find(sep);
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view hash = trim_ascii(line.substr(0, first));
  if (hash.empty()) return std::nullopt;
  std::size_t second = line.find(sep, first + 1);
  std::string_view time_text =
      trim_ascii(line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
  // One leading '+' is stripped before from_chars reads the number, but "+-5" is refused so the
  // sign cannot be doubled. A bare "-5" still parses as a negative time.
  if (!time_text.empty() && time_text.front() == '+') {
    time_text.remove_prefix(1);
    if (!time_text.empty() && time_text.front() == '-') return std::nullopt;
  }
  std::int64_t time = 0;
  auto [end, ec] = std::from_chars(time_text.data(), time_text.data() + time_text.size(), time);
  // Empty time text and trailing characters such as "12x" both make the whole line none.
  if (time_text.empty() || ec != std::errc{} || end != time_text.data() + time_text.size()) return std::nullopt;
  std::string subject = second == std::string_view::npos ? std::string() : std::string(line.substr(second + 1));
  return GitCommit{std::string(hash), time, std::move(subject)};
}

std::vector<GitCommit> parse_git_log_output(std::string_view output) {
  std::vector<GitCommit> commits;
  std::size_t start = 0;
  // Lines are split at '\n' with a trailing '\r' removed, and the last line is taken even without
  // a newline. Lines that do not parse are dropped while the rest keep their order.
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto c = parse_git_log(line)) commits.push_back(std::move(*c));
    start = end + 1;
  }
  return commits;
}

}  // namespace nolva::panes::git
