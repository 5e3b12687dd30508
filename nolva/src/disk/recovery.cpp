// The recovery-copy file: five header lines, then the text.
#include "disk/recovery.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <vector>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "disk/atomic_save.hpp"
#include "disk/utf8.hpp"
#include "paths.hpp"
#include "platform/dir.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/path_text.hpp"

namespace nolva::disk {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "nolva recovery copy 1";
// A copy is read whole; nothing an editor holds comes near this.
constexpr std::size_t kReadLimit = std::size_t(1) << 30;
// Seconds from 1601 (the Windows epoch) to 1970.
constexpr std::uint64_t kEpochGap = 11'644'473'600ULL;

std::string not_kept(const fs::path& edited, const fs::path& drafts, const std::string& why) {
  return fmt::format("nolva could not keep a recovery copy of {} in {}: {}. What you typed is still on screen; save "
                     "to keep it.",
                     platform::path_to_utf8(edited), platform::path_to_utf8(drafts), why);
}

std::string not_flushed(const fs::path& edited, const fs::path& copy, const platform::SysError& error) {
  return fmt::format("nolva kept a recovery copy of {} at {}, but flushing it to the disk failed: {}. It may not "
                     "outlive a crash of the system, so nolva writes it again shortly; save to keep what you typed.",
                     platform::path_to_utf8(edited), platform::path_to_utf8(copy), error.text);
}

std::string drafts_inside(const fs::path& edited, const fs::path& drafts) {
  return fmt::format(
      "nolva did not keep a recovery copy of {}: the drafts directory, {}, is inside this workspace, and a copy of "
      "unsaved text there would be committed with the work. Save to keep what you typed.",
      platform::path_to_utf8(edited), platform::path_to_utf8(drafts));
}

std::string unreadable(const fs::path& edited, const fs::path& copy, std::string_view why) {
  return fmt::format("nolva found a recovery copy of {} at {} and could not read it: {}. It has been left where it is.",
                     platform::path_to_utf8(edited), platform::path_to_utf8(copy), why);
}

// The path line's value ends in a tab and this; the path itself never holds
// a tab, so the last tab tells where the writer begins.
constexpr std::string_view kWriterMark = "\twriter: ";
// The writer's PID namespace, where the system tells it, goes just before
// the writer: a reader that knows only the writer finds it after the last
// tab all the same.
constexpr std::string_view kNamespaceMark = "\tpid namespace: ";

// The path as one line of text without a tab.
std::string path_line(const fs::path& p) {
  std::string text = decode_utf8_lossy(platform::path_to_utf8(p));
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t') out += "\xEF\xBF\xBD";
    else out += c;
  }
  return out;
}

std::string writer_text(const CopyWriter& w) {
  std::string out;
  if (w.pid_namespace) out = fmt::format("{}{} {}", kNamespaceMark, w.pid_namespace->device, w.pid_namespace->inode);
  out += w.started ? fmt::format("{}{} {}", kWriterMark, w.pid, *w.started)
                   : fmt::format("{}{} unknown", kWriterMark, w.pid);
  return out;
}

// A decimal number that is the whole of `text`.
template <typename Number>
std::optional<Number> whole_number(std::string_view text) {
  Number n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// The field of a path line that begins at its last tab when it begins with
// `mark`; `line` then ends before that tab.
std::optional<std::string_view> last_field(std::string_view& line, std::string_view mark) {
  const auto tab = line.rfind('\t');
  if (tab == std::string_view::npos || !line.substr(tab).starts_with(mark)) return std::nullopt;
  const auto value = line.substr(tab + mark.size());
  line = line.substr(0, tab);
  return value;
}

// Two numbers with a space between.
std::optional<std::pair<std::string_view, std::string_view>> two_words(std::string_view value) {
  const auto space = value.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return std::pair{value.substr(0, space), value.substr(space + 1)};
}

// The writer at the end of a path line; none for a line without one, which
// an older nolva wrote, or with one that cannot be read.
std::optional<CopyWriter> parse_writer(std::string_view path_line) {
  const auto value = last_field(path_line, kWriterMark);
  const auto words = value ? two_words(*value) : std::nullopt;
  if (!words) return std::nullopt;
  const auto pid = whole_number<std::uint32_t>(words->first);
  if (!pid) return std::nullopt;
  CopyWriter writer{*pid, std::nullopt, std::nullopt};
  if (words->second != "unknown") {
    writer.started = whole_number<std::uint64_t>(words->second);
    if (!writer.started) return std::nullopt;
  }
  // A copy written before the namespace was kept has none.
  if (const auto ns = last_field(path_line, kNamespaceMark)) {
    const auto ns_words = two_words(*ns);
    const auto device = ns_words ? whole_number<std::uint64_t>(ns_words->first) : std::nullopt;
    const auto inode = ns_words ? whole_number<std::uint64_t>(ns_words->second) : std::nullopt;
    if (!device || !inode) return std::nullopt;
    writer.pid_namespace = platform::PidNamespace{*device, *inode};
  }
  return writer;
}

// An unsigned 64-bit number in `base`, with an optional leading "+".
std::optional<std::uint64_t> parse_unsigned(std::string_view s, int base) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The line up to the first LF when it is UTF-8 and more bytes follow.
std::optional<std::string_view> leading_line(std::string_view& rest) {
  const auto lf = rest.find('\n');
  if (lf == std::string_view::npos || lf + 1 >= rest.size()) return std::nullopt;
  auto line = rest.substr(0, lf);
  if (!is_utf8(line)) return std::nullopt;
  rest.remove_prefix(lf + 1);
  return line;
}

}  // namespace

std::optional<RecoveryCopy> parse_recovery_copy(std::string_view rest) {
  auto magic = leading_line(rest);
  if (!magic || *magic != kMagic) return std::nullopt;
  auto path = leading_line(rest);
  if (!path || !path->starts_with("path: ")) return std::nullopt;
  const auto writer = parse_writer(*path);
  // The base line need not be followed by more bytes here; the next lines
  // need their own LF.
  auto base_line = next_line(rest);
  if (!base_line || !base_line->starts_with("base: ")) return std::nullopt;
  RecoveryCopy copy;
  const auto base_value = base_line->substr(6);
  if (base_value != "none") {
    copy.base = parse_base(base_value);
    if (!copy.base) return std::nullopt;
  }
  auto saved_line = next_line(rest);
  if (!saved_line || !saved_line->starts_with("saved: ")) return std::nullopt;
  const auto saved_value = saved_line->substr(7);
  if (saved_value != "unknown") {
    auto secs = parse_unsigned(saved_value, 10);
    // It must be a time the system can hold: 100-ns units since 1601.
    constexpr std::uint64_t max_secs = std::uint64_t(INT64_MAX) / 10'000'000ULL - kEpochGap;
    if (!secs || *secs > max_secs) return std::nullopt;
    copy.saved = std::chrono::sys_seconds(std::chrono::seconds(std::int64_t(*secs)));
  }
  auto text_line = next_line(rest);
  if (!text_line || !text_line->starts_with("text: ")) return std::nullopt;
  auto length = parse_unsigned(text_line->substr(6), 10);
  if (!length || *length != rest.size() || !is_utf8(rest)) return std::nullopt;
  copy.text = std::string(rest);
  copy.writer = writer;
  return copy;
}

CopyWriter this_writer() {
  static const CopyWriter self = [] {
    const auto pid = platform::current_process_id();
    return CopyWriter{pid, platform::process_start_time(pid), platform::pid_namespace()};
  }();
  return self;
}

WriterState writer_state(const std::optional<CopyWriter>& writer, const CopyWriter& self) {
  if (!writer) return WriterState::Gone;
  if (*writer == self) return WriterState::This;
  // Another namespace's id and start say nothing of the processes here: its
  // writer may well run, and is not this window's to judge.
  if (writer->pid_namespace && self.pid_namespace && *writer->pid_namespace != *self.pid_namespace)
    return WriterState::Running;
  if (!platform::process_exists(writer->pid)) return WriterState::Gone;
  // An id in use whose start cannot be compared may be that very writer.
  if (!writer->started) return WriterState::Running;
  const auto started = platform::process_start_time(writer->pid);
  if (!started) return WriterState::Running;
  return *started == *writer->started ? WriterState::Running : WriterState::Gone;
}

CopyClaim claim_of(const RecoveryCopy& copy) { return CopyClaim{copy.writer, base_identity_of(copy.text)}; }

BaseIdentity base_identity_of(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return BaseIdentity{bytes.size(), hash};
}

std::optional<fs::path> drafts_dir() {
  auto profile = platform::profile_dir();
  if (!profile) return std::nullopt;
  return *profile / "drafts";
}

fs::path recovery_copy_path(const fs::path& drafts, const fs::path& edited) {
  return drafts / platform::path_from_utf8(fmt::format("{}.{}", workspace_key(edited), "txt"));
}

namespace {

// The drafts folder, as given or as it resolves, lies in the workspace.
bool drafts_lie_inside(const fs::path& drafts, const fs::path& canonical_root, bool resolved) {
  if (!resolved) return path_starts_with(canonical_root, drafts);
  auto real = platform::canonical_path(drafts);
  return real && path_starts_with(canonical_root, *real);
}

// The copy's bytes: the header, then the text.
std::string copy_bytes(const fs::path& edited, std::string_view text, const std::optional<BaseIdentity>& base,
                       const sync::Clock& clock, const CopyWriter& writer) {
  const std::uint64_t millis = clock.unix_millis();
  const std::string saved = millis == 0 ? std::string("unknown") : fmt::format("{}", millis / 1000);
  const std::string base_text = base ? fmt::format("{}:{:016x}", base->length, base->hash) : std::string("none");
  std::string data =
      fmt::format("{}\npath: {}{}\nbase: {}\nsaved: {}\ntext: {}\n", kMagic, path_line(edited), writer_text(writer),
                  base_text, saved, text.size());
  data += text;
  return data;
}

// Writes `data` beside `copy` in the drafts folder, made first, and hands it
// to `place`, which names it before it is flushed.
std::expected<Placed, platform::SysError> write_copy_file(const fs::path& drafts, const fs::path& copy,
                                                            std::string_view data, const PlaceBy& place) {
  if (auto made = platform::create_private_dirs(drafts); !made) return std::unexpected(made.error());
  auto temp = write_temp_file(copy, data, 0600);
  if (!temp) return std::unexpected(temp.error());
  return place_then_flush(*temp, place);
}

// The same for a copy kept across runs, which never lies in the workspace,
// where it would be committed with the work.
std::expected<Placed, std::string> write_copy(const fs::path& drafts, const fs::path& root, const fs::path& edited,
                                                const fs::path& copy, std::string_view text,
                                                const std::optional<BaseIdentity>& base, const sync::Clock& clock,
                                                const CopyWriter& writer, const PlaceBy& place) {
  const fs::path canonical_root = platform::canonical_path(root).value_or(root);
  if (drafts_lie_inside(drafts, canonical_root, false)) return std::unexpected(drafts_inside(edited, drafts));
  if (auto made = platform::create_private_dirs(drafts); !made)
    return std::unexpected(not_kept(edited, drafts, made.error().text));
  // A link from the profile into the workspace is caught once it resolves.
  if (drafts_lie_inside(drafts, canonical_root, true)) return std::unexpected(drafts_inside(edited, drafts));
  auto written = write_copy_file(drafts, copy, copy_bytes(edited, text, base, clock, writer), place);
  if (!written) return std::unexpected(not_kept(edited, drafts, written.error().text));
  return *written;
}

// None when the file's copy was written and flushed.
std::optional<CopyProblem> problem_of(const std::expected<Placed, std::string>& written, const fs::path& edited) {
  if (!written) return CopyProblem{written.error(), false};
  if (written->flush_error) return CopyProblem{not_flushed(edited, written->path, *written->flush_error), true};
  return std::nullopt;
}

// Gives the temporary the name `target`, over a file there only when
// `replacing`.
std::expected<fs::path, PlaceFailure> name_as(const fs::path& temp, const fs::path& target, bool replacing) {
  auto named = replacing ? platform::rename_replacing(temp, target) : platform::move_file(temp, target);
  if (!named) return std::unexpected(PlaceFailure{std::move(named.error()), target});
  return target;
}

// drafts / "{stem}.txt", then "{stem}-1.txt", ...
fs::path numbered_copy(const fs::path& drafts, std::string_view stem, std::uint32_t n) {
  return drafts / platform::path_from_utf8(n == 0 ? fmt::format("{}.txt", stem) : fmt::format("{}-{}.txt", stem, n));
}

// Gives the temporary the first free numbered name; never replaces, so a
// name taken meanwhile fails and the next is tried.
PlaceBy under_free_name(const fs::path& drafts, std::string_view stem) {
  return [&drafts, stem](const fs::path& temp) -> std::expected<fs::path, PlaceFailure> {
    for (std::uint32_t n = 0;; ++n) {
      auto moved = name_as(temp, numbered_copy(drafts, stem, n), false);
      if (moved || !moved.error().error.is(platform::ErrorClass::AlreadyExists) || n + 1 >= kTempAttempts)
        return moved;
    }
  };
}

}  // namespace

std::optional<CopyProblem> write_recovery_copy(const fs::path& drafts, const fs::path& root, const fs::path& edited,
                                               std::string_view text, const std::optional<BaseIdentity>& base,
                                               const sync::Clock& clock, const CopyWriter& writer) {
  const fs::path copy = recovery_copy_path(drafts, edited);
  return problem_of(write_copy(drafts, root, edited, copy, text, base, clock, writer,
                               [&](const fs::path& temp) { return name_as(temp, copy, true); }),
                    edited);
}

std::expected<bool, CopyProblem> take_recovery_copy(const fs::path& drafts, const fs::path& root,
                                                    const fs::path& edited, std::string_view text,
                                                    const std::optional<BaseIdentity>& base, const sync::Clock& clock,
                                                    const CopyWriter& writer) {
  const fs::path copy = recovery_copy_path(drafts, edited);
  bool taken = true;
  auto written = write_copy(drafts, root, edited, copy, text, base, clock, writer, [&](const fs::path& temp) {
    auto named = name_as(temp, copy, false);
    // The name was taken: no failure, and nothing written over.
    if (!named && named.error().error.is(platform::ErrorClass::AlreadyExists)) taken = false;
    return named;
  });
  if (!taken) return false;
  if (auto problem = problem_of(written, edited)) return std::unexpected(std::move(*problem));
  return true;
}

std::expected<fs::path, std::string> write_new_recovery_copy(const fs::path& drafts, const fs::path& root,
                                                             const fs::path& edited, std::string_view stem,
                                                             std::string_view text,
                                                             const std::optional<BaseIdentity>& base,
                                                             const sync::Clock& clock) {
  auto written = write_copy(drafts, root, edited, numbered_copy(drafts, stem, 0), text, base, clock, this_writer(),
                            under_free_name(drafts, stem));
  // A copy in place whose flush failed is kept all the same: it is there.
  if (!written) return std::unexpected(std::move(written.error()));
  return std::move(written->path);
}

std::expected<fs::path, platform::SysError> write_transient_copy(const fs::path& drafts, const fs::path& edited,
                                                                 std::string_view stem, std::string_view text,
                                                                 const std::optional<BaseIdentity>& base,
                                                                 const sync::Clock& clock) {
  auto written = write_copy_file(drafts, numbered_copy(drafts, stem, 0),
                                 copy_bytes(edited, text, base, clock, this_writer()), under_free_name(drafts, stem));
  if (!written) return std::unexpected(std::move(written.error()));
  return std::move(written->path);
}

namespace {

// "{key}-{UTC time, 20261215-093000}", or "{key}-kept" without a time.
std::string kept_stem(std::string_view key, std::optional<std::chrono::sys_seconds> at) {
  if (!at) return fmt::format("{}-kept", key);
  using namespace std::chrono;
  const auto day = floor<days>(*at);
  const year_month_day date{day};
  const hh_mm_ss time{*at - day};
  return fmt::format("{}-{:04}{:02}{:02}-{:02}{:02}{:02}", key, int(date.year()), unsigned(date.month()),
                     unsigned(date.day()), time.hours().count(), time.minutes().count(), time.seconds().count());
}

}  // namespace

std::string kept_copy_stem(const fs::path& edited, const sync::Clock& clock) {
  const std::uint64_t millis = clock.unix_millis();
  if (millis == 0) return kept_stem(workspace_key(edited), std::nullopt);
  return kept_stem(workspace_key(edited), std::chrono::sys_seconds(std::chrono::seconds(std::int64_t(millis / 1000))));
}

RecoveryRead read_recovery_copy(const fs::path& drafts, const fs::path& edited) {
  const fs::path copy = recovery_copy_path(drafts, edited);
  auto bytes = platform::read_regular_bytes(copy, kReadLimit + 1);
  if (!bytes) {
    if (bytes.error().is(platform::ErrorClass::NotFound)) return RecoveryRead{RecoveryRead::NoCopy{}};
    // A copy that is there and cannot be read, or a folder that cannot be
    // looked into (no search permission): only the second hides the name.
    if (auto seen = platform::file_attributes(copy, false); !seen) {
      if (seen.error().is(platform::ErrorClass::NotFound)) return RecoveryRead{RecoveryRead::NoCopy{}};
      return RecoveryRead{RecoveryRead::FolderUnusable{not_kept(edited, drafts, seen.error().text)}};
    }
    // The system's own texts stand as it gives them; this one is ours and
    // reads mid-sentence.
    const bool odd_kind = bytes.error().is(platform::ErrorClass::NotRegularFile);
    return RecoveryRead{
        RecoveryRead::Unreadable{unreadable(edited, copy, odd_kind ? "not a regular file" : bytes.error().text)}};
  }
  auto parsed = bytes->size() > kReadLimit ? std::nullopt : parse_recovery_copy(*bytes);
  if (!parsed)
    return RecoveryRead{RecoveryRead::Unreadable{unreadable(edited, copy, "it is not a recovery copy this nolva can read")}};
  return RecoveryRead{std::move(*parsed)};
}

namespace {

// "{slug}-{16 hex digits}.txt": the name a file's own recovery copy takes,
// as against a kept copy's, which carries a time or a word after the hash.
bool names_a_recovery_copy(std::string_view name) {
  if (!name.ends_with(".txt") || name.size() < 4 + 17) return false;
  const std::string_view hash = name.substr(name.size() - 4 - 16, 16);
  return name[name.size() - 4 - 17] == '-' &&
         std::all_of(hash.begin(), hash.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<RecoveryCopy> read_copy_file(const fs::path& p) {
  auto bytes = platform::read_regular_bytes(p, kReadLimit + 1);
  if (!bytes || bytes->size() > kReadLimit) return std::nullopt;
  return parse_recovery_copy(*bytes);
}

// What the sweeps of this run did: the folders swept, and the copies kept
// under names of their own, which opening their file names.
struct SweepRecord {
  std::mutex mutex;
  std::vector<fs::path> swept;  // guarded by `mutex`
  std::vector<fs::path> kept;   // guarded by `mutex`
};

SweepRecord& sweep_record() {
  static SweepRecord record;
  return record;
}

// Gives `from` the first free name of a copy kept under `stem`, and notes
// it; false when it could not be moved, and it stays where it is.
bool keep_aside(const fs::path& drafts, const fs::path& from, std::string_view stem) {
  const auto kept = under_free_name(drafts, stem)(from);
  if (!kept) return false;
  SweepRecord& record = sweep_record();
  std::lock_guard lock(record.mutex);
  record.kept.push_back(*kept);
  return true;
}

// Takes up a gone run's whole copy `temp` as the file `beside` or beside
// it; false when the file there holds its text, and it is to be removed.
// Text that differs is never removed: of a file's two recovery copies the
// newer is put in place, where opening the file offers it, and the other is
// kept under a name of its own, "{key}-{the time it was written}.txt"; one
// beside a kept copy takes a free name of that copy's. One that cannot be
// moved stays where it is.
//
// A window that runs may write `beside` at any moment; nothing orders it
// with the sweep. So `beside` is only ever moved whole, and a name is taken
// only while free: whatever a window put there meanwhile is kept under one
// name or another, never written over. The temporary is the gone run's, and
// no one else's to touch.
bool take_up(const fs::path& drafts, const fs::path& temp, const RecoveryCopy& copy, const std::string& target,
             const CopyWriter& self) {
  const fs::path beside = drafts / platform::path_from_utf8(target);
  if (!platform::file_attributes(beside, false)) {
    (void)platform::move_file(temp, beside);
    return true;
  }
  const auto there = read_copy_file(beside);
  // Not to be judged, or another window's: both stay as they are.
  if (!there || writer_state(there->writer, self) == WriterState::Running) return true;
  if (there->text == copy.text) return false;
  const std::string_view stem = std::string_view(target).substr(0, target.size() - 4);
  if (!names_a_recovery_copy(target)) {
    (void)keep_aside(drafts, temp, stem);
    return true;
  }
  const auto written = platform::modified_time_nanos(temp);
  const auto beside_written = platform::modified_time_nanos(beside);
  if (!written || !beside_written) return true;
  if (*written > *beside_written && keep_aside(drafts, beside, kept_stem(stem, there->saved)) &&
      platform::move_file(temp, beside))
    return true;
  (void)keep_aside(drafts, temp, kept_stem(stem, copy.saved));
  return true;
}

}  // namespace

void sweep_drafts(const fs::path& drafts, const CopyWriter& self) {
  {
    SweepRecord& record = sweep_record();
    std::lock_guard lock(record.mutex);
    if (std::find(record.swept.begin(), record.swept.end(), drafts) != record.swept.end()) return;
    record.swept.push_back(drafts);
  }
  auto entries = platform::read_directory(drafts);
  if (!entries) return;
  for (const auto& entry : *entries) {
    const auto left = parse_temp_file_name(entry.name);
    if (entry.kind != platform::EntryKind::File || !left) continue;
    const fs::path temp = drafts / platform::path_from_utf8(entry.name);
    if (!platform::owned_by_this_user(temp)) continue;
    const auto copy = read_copy_file(temp);
    // The start the copy names tells its writer from a later process of the
    // same id; without it only an id no process has is gone.
    CopyWriter writer{left->process_id, std::nullopt};
    if (copy && copy->writer && copy->writer->pid == left->process_id) writer = *copy->writer;
    if (writer_state(writer, self) != WriterState::Gone) continue;
    // A whole copy is taken up, or left where no name of a copy can be read
    // from its own.
    if (copy && (!left->target.ends_with(".txt") || take_up(drafts, temp, *copy, left->target, self))) continue;
    (void)platform::remove_file(temp);
  }
}

std::vector<fs::path> copies_kept_aside(const fs::path& drafts, const fs::path& edited) {
  const std::string own_name = platform::path_to_utf8(recovery_copy_path(drafts, edited).filename());
  const std::string prefix = own_name.substr(0, own_name.size() - 4) + "-";
  std::vector<fs::path> kept;
  {
    SweepRecord& record = sweep_record();
    std::lock_guard lock(record.mutex);
    kept = record.kept;
  }
  // A copy the user has since removed or renamed is no longer named.
  std::erase_if(kept, [&](const fs::path& p) {
    return p.parent_path() != drafts || !platform::path_to_utf8(p.filename()).starts_with(prefix) ||
           !platform::file_attributes(p, false);
  });
  return kept;
}

std::optional<CopyWriter> recovery_copy_writer(const fs::path& drafts, const fs::path& edited) {
  // The magic line and a path line of the longest path a system allows.
  constexpr std::size_t kHeadLimit = 64 * 1024;
  auto head = platform::read_file_prefix(recovery_copy_path(drafts, edited), kHeadLimit);
  if (!head) return std::nullopt;
  std::string_view rest = *head;
  auto magic = leading_line(rest);
  if (!magic || *magic != kMagic) return std::nullopt;
  auto path = leading_line(rest);
  if (!path || !path->starts_with("path: ")) return std::nullopt;
  return parse_writer(*path);
}

std::optional<std::string> remove_recovery_copy(const fs::path& drafts, const fs::path& edited) {
  const fs::path copy = recovery_copy_path(drafts, edited);
  auto removed = platform::remove_file(copy);
  if (removed || removed.error().is(platform::ErrorClass::NotFound)) return std::nullopt;
  return fmt::format("nolva could not remove the recovery copy of {} at {}: {}.", platform::path_to_utf8(edited), platform::path_to_utf8(copy),
                     removed.error().text);
}

std::optional<BaseIdentity> parse_base(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto hex = text.substr(colon + 1);
  if (hex.size() != 16) return std::nullopt;
  auto length = parse_unsigned(text.substr(0, colon), 10);
  auto hash = parse_unsigned(hex, 16);
  if (!length || !hash) return std::nullopt;
  return BaseIdentity{*length, *hash};
}

std::optional<std::string_view> next_line(std::string_view& rest) {
  const auto lf = rest.find('\n');
  if (lf == std::string_view::npos) return std::nullopt;
  auto line = rest.substr(0, lf);
  if (!is_utf8(line)) return std::nullopt;
  rest.remove_prefix(lf + 1);
  return line;
}

}  // namespace nolva::disk
