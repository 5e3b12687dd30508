// Temporaries, their guard and the two put-in-place calls.
#include "disk/atomic_save.hpp"

#include <charconv>
#include <functional>

#include <fmt/format.h>

#include "disk/utf8.hpp"
#include "platform/path_text.hpp"
#include "windows_paths.hpp"

namespace nolva::disk {

namespace {

namespace fs = std::filesystem;
using platform::ErrorClass;

using NameFor = std::function<fs::path(std::uint32_t)>;

// What becomes of a temporary once written, held open and unflushed:
// whether an end leaves it once its text is whole (see write_temp_file).
enum class Finish : std::uint8_t { Held, HeldLeftWhole };

// Makes the file under a free name, finished as asked.
std::expected<TempFileGuard, platform::SysError> write_named(const NameFor& name_for, std::string_view data,
                                                             unsigned mode, Finish finish) {
  // Only a successful write asked for as HeldLeftWhole marks the noted temporary whole; a failed
  // write, or one asked for as Held, leaves it unmarked.
  const auto create = [&](const fs::path& temp,
                          platform::NotedTemporary& noted) -> std::expected<platform::HeldFile, platform::SysError> {
    auto written = platform::create_held_file(temp, data, mode, &noted);
    if (written && finish == Finish::HeldLeftWhole) noted.mark_whole();
    return written;
  };
  // Each attempt gets its own name from `name_for`, starting at 0; after kTempAttempts tries the
  // last error is returned, whatever its class.
  for (std::uint32_t attempt = 0;; ++attempt) {
    const fs::path temp = name_for(attempt);
    // Noted before it exists, so no moment of its life goes unnoted. A name
    // found taken costs the text's writing again where the file is written
    // before it is named; such a name is a crashed run's leftover.
    auto noted = platform::NotedTemporary::before_naming(temp);
    auto written = create(temp, noted);
    if (written) {
      // The guard starts armed and takes both the noted record and the open handle, so the file is
      // removed when the guard ends unless something disarms it first.
      return TempFileGuard(temp, true, std::move(noted), std::move(*written));
    }
    const auto& error = written.error();
    // The limit is checked before the error's class, so even an AlreadyExists on the final try
    // ends the loop with that error.
    if (attempt + 1 >= kTempAttempts) return std::unexpected(error);
    if (error.is(ErrorClass::AlreadyExists)) continue;
    // Something may sit on the name without the creation saying so (a
    // folder, a link): then the next name is tried.
    if (platform::file_attributes(temp, false)) continue;
    return std::unexpected(error);
  }
}

}  // namespace

// Removes only while armed, and only if no handle is open or the held file still sits at `path_`;
// once it has left that name, `path_` may be another file. A failed removal is ignored, and the
// handle is closed in every case.
void TempFileGuard::remove_if_armed() {
  if (armed_ && (!held_.open() || held_.at_its_name())) (void)platform::remove_file(path_);
  held_.close();
}

// Unlike the destructor, this reports a failed removal, apart from NotFound. On such a failure it
// returns still armed, so the destructor tries again; on success it disarms, so the destructor
// does nothing.
std::expected<void, platform::SysError> TempFileGuard::remove() {
  if (!armed_) return {};
  if (!held_.open() || held_.at_its_name()) {
    auto removed = platform::remove_file(path_);
    if (!removed && !removed.error().is(ErrorClass::NotFound)) return removed;
  }
  held_.close();
  disarm();
  return {};
}

// The guard's own temporary is dealt with before it takes the other's; `exchange` disarms `o`, so
// its destructor leaves alone the file this guard now owns.
TempFileGuard& TempFileGuard::operator=(TempFileGuard&& o) noexcept {
  if (this != &o) {
    remove_if_armed();
    path_ = std::move(o.path_);
    armed_ = std::exchange(o.armed_, false);
    noted_ = std::move(o.noted_);
    held_ = std::move(o.held_);
  }
  return *this;
}

TempFileGuard::~TempFileGuard() { remove_if_armed(); }

// Attempt 0 for "nolva.toml" with process 42 gives ".nolva.toml.42" plus kTempSuffix, and attempt
// 2 gives ".nolva.toml.42-2" plus it. `room` is kMaxNameLength less the leading dot and the tail,
// and `name_prefix` shortens the file name to fit it.
std::string temp_file_name(std::string_view file_name, std::uint32_t attempt, std::uint32_t process_id,
                           NameRules rules) {
  const std::string tail = attempt == 0 ? fmt::format(".{}{}", process_id, kTempSuffix)
                                        : fmt::format(".{}-{}{}", process_id, attempt, kTempSuffix);
  // The leading dot and the tail always fit; the name gets what is left.
  const std::size_t room = kMaxNameLength - 1 - name_length(tail, rules);
  return fmt::format(".{}{}", name_prefix(file_name, room, rules), tail);
}

std::string temp_file_name(std::string_view file_name, std::uint32_t attempt) {
  return temp_file_name(file_name, attempt, platform::current_process_id());
}

// Process 42 gives "note.42.tmp", then "note.42.1.tmp", "note.42.2.tmp" and so on.
std::string pad_temp_name(std::string_view note_name, std::uint32_t process_id, std::uint32_t attempt) {
  if (attempt == 0) return fmt::format("{}.{}.tmp", note_name, process_id);
  return fmt::format("{}.{}.{}.tmp", note_name, process_id, attempt);
}

namespace {

// A process id written in decimal, the whole of `digits`.
std::optional<std::uint32_t> parse_id(std::string_view digits) {
  // Rejects an empty text, a value out of range such as "4294967296", and trailing characters such
  // as "12a".
  std::uint32_t id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

}  // namespace

// Reverses temp_file_name: ".a.b.42-3" plus the suffix gives the core "a.b.42-3", its last dot
// splits off the name "a.b" and the tail "42-3", and the attempt after the dash must be digits but
// is dropped. `dot == 0` rejects an empty name. A shortened name comes back shortened.
std::optional<TempName> parse_temp_file_name(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(kTempSuffix)) return std::nullopt;
  const std::string_view core = name.substr(1, name.size() - 1 - kTempSuffix.size());
  const auto dot = core.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view tail = core.substr(dot + 1);
  if (const auto dash = tail.find('-'); dash != std::string_view::npos) {
    if (!parse_id(tail.substr(dash + 1))) return std::nullopt;
    tail = tail.substr(0, dash);
  }
  const auto pid = parse_id(tail);
  if (!pid) return std::nullopt;
  return TempName{std::string(core.substr(0, dot)), *pid};
}

// "note.42.1.tmp" leaves "42.1": the part after the dot must be digits, and 42 is returned.
std::optional<std::uint32_t> pad_temp_process(std::string_view note_name, std::string_view name) {
  if (!name.starts_with(note_name) || !name.ends_with(".tmp")) return std::nullopt;
  std::string_view rest = name.substr(note_name.size(), name.size() - note_name.size() - 4);
  if (!rest.starts_with('.')) return std::nullopt;
  rest.remove_prefix(1);
  if (const auto dot = rest.find('.'); dot != std::string_view::npos) {
    if (!parse_id(rest.substr(dot + 1))) return std::nullopt;
    rest = rest.substr(0, dot);
  }
  return parse_id(rest);
}

namespace {

// The temporary is made in the target's own folder, under a name built from the target's file
// name.
std::expected<TempFileGuard, platform::SysError> write_beside(const fs::path& target, std::string_view data,
                                                              unsigned mode, Finish finish) {
  const auto dir = target.parent_path();
  const auto file_name = platform::path_to_utf8(target.filename());
  return write_named([&](std::uint32_t attempt) { return dir / platform::path_from_utf8(temp_file_name(file_name, attempt)); }, data, mode,
                     finish);
}

}  // namespace

std::expected<TempFileGuard, platform::SysError> write_temp_file(const fs::path& target, std::string_view data,
                                                                 unsigned mode) {
  // Differs from write_held_temp_file only in asking for HeldLeftWhole.
  return write_beside(target, data, mode, Finish::HeldLeftWhole);
}

std::expected<TempFileGuard, platform::SysError> write_held_temp_file(const fs::path& target, std::string_view data,
                                                                      unsigned mode) {
  return write_beside(target, data, mode, Finish::Held);
}

std::expected<TempFileGuard, platform::SysError> write_pad_temp_file(const fs::path& dir, std::string_view note_name,
                                                                     std::uint32_t process_id, std::string_view data) {
  // Pad temporaries always get mode 0600 and a name from the note and the given process id rather
  // than from a target.
  return write_named([&](std::uint32_t attempt) { return dir / platform::path_from_utf8(pad_temp_name(note_name, process_id, attempt)); }, data,
                     0600, Finish::Held);
}

namespace {

// The file at a replaced temporary's name is someone else's: left alone.
void let_go_if_replaced(TempFileGuard& temporary, const platform::SysError& error) {
  // Disarming keeps the guard from removing the file now at the temporary's name.
  if (error.is(ErrorClass::TemporaryReplaced)) temporary.disarm();
}

}  // namespace

// Three outcomes: Replaced, with what the new file did not keep; NotMoved, when the error reports
// the replacement moved aside; Failed otherwise. The guard is let go of before the outcome is
// chosen.
FileReplaceOutcome replace_file(TempFileGuard& temporary, const fs::path& target) {
  auto done = platform::replace_file(temporary.held(), target);
  if (done)
    return FileReplaceOutcome{FileReplaceOutcome::Replaced{std::move(done->owner_not_kept), done->set_id_bits_dropped,
                                                           done->other_names, std::move(done->attributes_not_carried),
                                                           done->capabilities_dropped}};
  let_go_if_replaced(temporary, done.error());
  if (auto aside = platform::replacement_moved_aside(done.error()))
    return FileReplaceOutcome{FileReplaceOutcome::NotMoved{*aside, done.error()}};
  return FileReplaceOutcome{FileReplaceOutcome::Failed{done.error()}};
}

// `place` either returns the new path or an error carrying the target. If the temporary is still
// at its name, nothing moved and the guard stays armed to remove it. Otherwise the file counts as
// placed and the error becomes its flush error.
std::expected<Placed, platform::SysError> place_then_flush(TempFileGuard& temporary, const PlaceBy& place) {
  auto named = place(temporary.path());
  Placed placed;
  if (named) {
    placed.path = std::move(*named);
  } else {
    // Still at its own name: not put in place. Gone from it, it was named,
    // and the folder's flush that follows failed.
    if (!temporary.held().open() || temporary.held().at_its_name())
      return std::unexpected(std::move(named.error().error));
    placed.path = std::move(named.error().target);
    placed.flush_error = std::move(named.error().error);
  }
  // The file now lives at its target, so the guard must not remove it. The flush that follows
  // records its error only when no earlier error is held.
  temporary.disarm();
  if (auto flushed = platform::flush_placed_file(temporary.held(), placed.path); !flushed && !placed.flush_error)
    placed.flush_error = std::move(flushed.error());
  return placed;
}

std::expected<void, platform::SysError> move_file(TempFileGuard& temporary, const fs::path& target) {
  auto moved = platform::move_file(temporary.held(), target);
  if (!moved) let_go_if_replaced(temporary, moved.error());
  return moved;
}

std::u16string verbatim_wide_path(std::string_view path) {
  std::u16string wide;
  for_each_code_point(path, [&](char32_t cp) {
    // Above the BMP a code point becomes a surrogate pair: U+1F600 gives 0xF600, so 0xD800 + 0x3D
    // = 0xD83D, then 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      wide += char16_t(0xD800 + (cp >> 10));
      wide += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      wide += char16_t(cp);
    }
  });
  // Long paths get a verbatim prefix: "C:…" becomes "\\?\C:…", and "\\server\share" loses one
  // backslash to become "\\?\UNC\server\share". Paths already verbatim, or of another form, stay
  // as they are.
  if (wide.size() >= 248) {
    const auto parts = windows_path_parts(path);
    if (!parts.verbatim && parts.prefix.size() == 2 && parts.prefix[1] == ':') {
      wide = u"\\\\?\\" + wide;
    } else if (!parts.verbatim && parts.unc) {
      wide = u"\\\\?\\UNC" + wide.substr(1);
    }
  }
  // The result ends with a NUL of its own.
  wide += char16_t(0);
  return wide;
}

WriteFailure classify_write_failure(const fs::path& target, const platform::SysError& error) {
  // Only PermissionDenied is looked at further; every other error counts as HeldOpen.
  if (!error.is(ErrorClass::PermissionDenied)) return WriteFailure{WriteFailure::Kind::HeldOpen, error};
  auto probe = platform::probe_writable(target);
  // Denial is confirmed only if probing the target is itself denied; a probe that succeeds or
  // fails otherwise leaves HeldOpen.
  if (!probe && probe.error().is(ErrorClass::PermissionDenied))
    return WriteFailure{WriteFailure::Kind::PermissionDenied, error};
  return WriteFailure{WriteFailure::Kind::HeldOpen, error};
}

}  // namespace nolva::disk
