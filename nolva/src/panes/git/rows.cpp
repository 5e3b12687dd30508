// Building and drawing the status view's rows. Names and subjects come from
// git and may hold any character: controls are shown as U+FFFD so that the
// widths measured here are the widths drawn.
#include "panes/git/rows.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/path_text.hpp"
#include "text.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::git {

namespace {

namespace c = tui::colors;

// The messages build_status_rows shows in place of the sections for each state other than Ready.
constexpr std::string_view kReading = "reading the repository…";
constexpr std::string_view kNotARepository = "not a git repository";
constexpr std::string_view kNoGit = "git is not on PATH";
constexpr std::string_view kNoGitAdvice1 = "install it, or start nolva from a";
constexpr std::string_view kNoGitAdvice2 = "shell that can see it";
constexpr std::string_view kGitFailed = "git failed";
constexpr std::string_view kClean = "working tree clean";
constexpr std::string_view kRecent = "Recent";

const tui::Style kDim = tui::fg(c::DarkGray);
// Names, subjects and refs come from another program: however wide the
// view, none is shown wider than this.
constexpr std::size_t kOutsideColumns = 200;

}  // namespace

// Invalid bytes are replaced by decode_lossy before shown_text sees the text.
std::string printable(std::string_view text) { return shown_text(decode_lossy(text)); }

namespace {

// The first seven characters; a shorter id is returned whole.
std::string short_oid(const std::string& oid) { return oid.size() > 7 ? oid.substr(0, 7) : oid; }

std::string ref_text(std::string_view ref) { return fit_to_width(printable(ref), kOutsideColumns); }

LineRow line(std::vector<tui::Span> spans) { return LineRow{tui::Line(std::move(spans))}; }
LineRow line(std::string_view text, tui::Style style) { return LineRow{tui::Line(std::string(text), style)}; }

// With head "main", an oid, upstream "origin/main", ahead 2 and behind 0, this gives "main →
// origin/main  ↑2". Without an oid it gives "main  no commits yet" and nothing about the upstream,
// because the upstream part needs both.
LineRow branch_line(const GitSnapshot& snap) {
  std::vector<tui::Span> spans;
  if (snap.head)
    spans.emplace_back(ref_text(*snap.head), tui::fg(c::Cyan).add(tui::Modifier::Bold));
  else if (snap.oid)
    spans.emplace_back("detached at " + printable(short_oid(*snap.oid)), tui::fg(c::Magenta));
  else
    spans.emplace_back("no branch", kDim);

  if (!snap.oid) {
    spans.emplace_back("  no commits yet", kDim);
  } else if (!snap.upstream) {
    spans.emplace_back("  no upstream", kDim);
  }
  if (snap.oid && snap.upstream) {
    spans.emplace_back(" → ", kDim);
    spans.emplace_back(ref_text(*snap.upstream), kDim);
    if (snap.ahead != 0) spans.emplace_back(fmt::format("  ↑{}", snap.ahead), tui::fg(c::Yellow));
    if (snap.behind != 0) spans.emplace_back(fmt::format("  ↓{}", snap.behind), tui::fg(c::Yellow));
    if (snap.ahead == 0 && snap.behind == 0) spans.emplace_back("  in sync", kDim);
  }
  return line(std::move(spans));
}

// "<old> → <path>", the old path shortened to its last two components.
std::string entry_name(const EntryRow& row) {
  if (!row.old_path) return row.path;
  std::string_view old = *row.old_path;
  std::size_t last = old.rfind('/');
  // Keeps what follows the second-to-last slash: "a/b/c/d.txt" becomes "c/d.txt". "a/b", "d.txt"
  // and "/x" (a slash only at the start) stay whole.
  if (last != std::string_view::npos && last > 0) {
    std::size_t second = old.rfind('/', last - 1);
    if (second != std::string_view::npos) old = old.substr(second + 1);
  }
  return std::string(old) + " → " + row.path;
}

// Floors at 0, so a width narrower than prefix and counts leaves no room rather than wrapping.
std::size_t sat_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

tui::Line entry_line(const EntryRow& row, std::size_t width) {
  std::string prefix = fmt::format(" {:<2} ", printable(row.letters));
  std::string counts = row.counts ? fmt::format(" +{} -{}", row.counts->added, row.counts->removed) : std::string();
  // The name gets the width left after the " XY " prefix and the counts, capped at 200 columns.
  // Spaces fill the gap so the counts sit at the right edge: at width 40, a 4-column prefix and
  // the 6-column " +3 -1" leave 30, and a 10-column name gets 20 spaces.
  std::size_t room = sat_sub(width, str_width(prefix) + str_width(counts));
  std::string name = fit_tail_to_width(printable(entry_name(row)), std::min(room, kOutsideColumns));
  std::size_t fill = sat_sub(room, str_width(name));
  std::vector<tui::Span> spans;
  spans.emplace_back(std::move(prefix), tui::fg(row.color));
  spans.emplace_back(std::move(name));
  spans.emplace_back(std::string(fill, ' '));
  if (!counts.empty()) spans.emplace_back(std::move(counts), kDim);
  return tui::Line(std::move(spans));
}

tui::Line commit_line(const CommitRow& row, std::size_t width, std::int64_t now) {
  // A subtraction that cannot overflow: commit times come from outside.
  std::int64_t age = 0;
  // On overflow, a commit time far past now gives -1 and one far before gives INT64_MAX. Like any
  // negative age, -1 shows as "now".
  if (__builtin_sub_overflow(now, row.time, &age)) age = row.time > now ? -1 : INT64_MAX;
  // The age is right-aligned in three columns after the hash, and the subject gets whatever width
  // remains, capped at 200 columns.
  std::string head = fmt::format(" {} {:>3} ", printable(row.hash), commit_age_text(age));
  std::size_t room = sat_sub(width, str_width(head));
  std::vector<tui::Span> spans;
  spans.emplace_back(std::move(head), tui::fg(c::Yellow));
  spans.emplace_back(fit_to_width(printable(row.subject), std::min(room, kOutsideColumns)), tui::fg(c::Gray));
  return tui::Line(std::move(spans));
}

}  // namespace

void build_git_section(std::vector<GitRow>& rows, std::vector<std::size_t>& selectable, std::string_view title,
                       tui::Color color, const DiffCounts* counts, const std::vector<GitSectionItem>& items) {
  if (items.empty()) return;
  std::vector<tui::Span> header;
  // Totals show only when counts were given and at least one of them is nonzero.
  header.emplace_back(fmt::format("{} ({})", title, items.size()), tui::fg(color).add(tui::Modifier::Bold));
  if (counts && (counts->total_added != 0 || counts->total_removed != 0))
    header.emplace_back(fmt::format("  +{} -{}", counts->total_added, counts->total_removed), kDim);
  rows.push_back(line(std::move(header)));
  for (const auto& item : items) {
    // The index pushed is the entry row's position in rows, taken before the push. Its counts are
    // looked up by path, which for a rename is the new path, the key numstat used.
    selectable.push_back(rows.size());
    std::optional<LineCounts> found;
    if (counts) {
      auto it = counts->counts.find(item.path);
      if (it != counts->counts.end()) found = it->second;
    }
    rows.push_back(EntryRow{item.letters, item.path, item.old_path, color, found, item.deleted});
  }
  rows.push_back(BlankRow{});
}

void build_status_rows(const GitState& state, const std::filesystem::path& workspace, std::vector<GitRow>& rows,
                       std::vector<std::size_t>& selectable) {
  // Both outputs are cleared first. Every state but Ready returns message rows and leaves
  // selectable empty.
  rows.clear();
  selectable.clear();
  const tui::Style alarm = tui::fg(c::Red).add(tui::Modifier::Bold);
  switch (state.kind) {
    case GitState::Kind::Loading:
      rows.push_back(line(kReading, kDim));
      return;
    case GitState::Kind::NotARepository:
      rows.push_back(line(kNotARepository, alarm));
      rows.push_back(BlankRow{});
      rows.push_back(line(printable(platform::path_to_utf8(workspace)), kDim));
      return;
    case GitState::Kind::NotFound:
      rows.push_back(line(kNoGit, alarm));
      rows.push_back(line(kNoGitAdvice1, kDim));
      rows.push_back(line(kNoGitAdvice2, kDim));
      return;
    case GitState::Kind::Failed:
      rows.push_back(line(kGitFailed, alarm));
      rows.push_back(BlankRow{});
      rows.push_back(line(printable(state.message), kDim));
      return;
    case GitState::Kind::Ready:
      break;
  }
  // A Ready state without a snapshot draws as the empty one: "no branch  no commits yet", then
  // "working tree clean".
  static const GitSnapshot empty;
  const GitSnapshot& snap = state.snapshot ? *state.snapshot : empty;
  rows.push_back(branch_line(snap));
  rows.push_back(BlankRow{});
  build_git_section(rows, selectable, "Conflicts", c::Red, nullptr, conflict_items(snap.entries));
  build_git_section(rows, selectable, "Staged", c::Green, &snap.staged, staged_items(snap.entries));
  build_git_section(rows, selectable, "Changed", c::Yellow, &snap.unstaged, changed_items(snap.entries));
  build_git_section(rows, selectable, "Untracked", c::Cyan, nullptr, untracked_items(snap.entries));
  bool clean = true;
  // The tree counts as clean when every entry is an ignored path, and also when there are no
  // entries.
  for (const auto& e : snap.entries) clean = clean && e.kind == EntryKind::IgnoredPath;
  if (clean) {
    rows.push_back(line(kClean, tui::fg(c::Green)));
    rows.push_back(BlankRow{});
  }
  if (!snap.commits.empty()) {
    rows.push_back(line(kRecent, kDim.add(tui::Modifier::Bold)));
    for (const auto& commit : snap.commits) rows.push_back(CommitRow{commit.hash, commit.subject, commit.time});
  }
}

std::optional<std::size_t> nearest_row_for_path(const std::vector<GitRow>& rows,
                                                const std::vector<std::size_t>& selectable, std::string_view path,
                                                std::size_t old_index) {
  std::optional<std::size_t> best;
  std::size_t best_distance = 0;
  // Distance is counted in positions within selectable, not rows, and the result is such a
  // position. The strict < keeps the earlier match on a tie: with old_index 3 and matches at 1 and
  // 5, it returns 1.
  for (std::size_t i = 0; i < selectable.size(); ++i) {
    const auto* entry = std::get_if<EntryRow>(&rows[selectable[i]]);
    if (!entry || entry->path != path) continue;
    std::size_t distance = i > old_index ? i - old_index : old_index - i;
    if (!best || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

std::string commit_age_text(std::int64_t age) {
  // A month counts as 30 days and a year as 365 days, and negative ages read "now". For example,
  // 90000 seconds gives "1d" and 7200000 gives "2mo".
  if (age < 60) return "now";
  if (age < 3'600) return fmt::format("{}m", age / 60);
  if (age < 86'400) return fmt::format("{}h", age / 3'600);
  if (age < 2'592'000) return fmt::format("{}d", age / 86'400);
  if (age < 31'536'000) return fmt::format("{}mo", age / 2'592'000);
  return fmt::format("{}y", age / 31'536'000);
}

tui::Line draw_git_rows(const GitRow& row, std::size_t width, bool selected, std::int64_t now, bool no_color) {
  tui::Line out;
  // A BlankRow matches none of these and stays an empty line. The fitted spans are padded for the
  // selection only after fitting to the width.
  if (const auto* l = std::get_if<LineRow>(&row)) out = l->line;
  if (const auto* e = std::get_if<EntryRow>(&row)) out = entry_line(*e, width);
  if (const auto* commit = std::get_if<CommitRow>(&row)) out = commit_line(*commit, width, now);
  out = fit_line(std::move(out), width);
  if (selected) out = pad_selected_row(std::move(out.spans), width, no_color);
  return out;
}

}  // namespace nolva::panes::git
