// Opening files for the editor and reading them for the page.
#include "disk/open.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "disk/utf8.hpp"
#include "paths.hpp"

namespace nolva::disk {

namespace {

using platform::ErrorClass;
using platform::FileKind;

// Builds an OpenError with no text; only Unreadable errors are built with one.
OpenError open_error(OpenError::Kind kind, std::uint64_t value = 0) { return OpenError{kind, value, {}}; }

// Only a regular file can be read and written back as the same file; a
// folder, a link left over after following, a pipe or a device cannot.
bool is_regular(const platform::FileAttributes& a) { return a.kind == FileKind::Regular; }

// Only the first kBinaryWindow bytes are searched, so a zero byte further on does not make the
// text binary.
bool has_zero_byte_at_start(std::string_view bytes) {
  return bytes.substr(0, kBinaryWindow).find('\0') != std::string_view::npos;
}

// The line ending kind of a text, or the line that breaks the rule.
std::expected<LineEnding, std::uint64_t> line_ending_of(std::string_view text) {
  std::optional<LineEnding> kind;
  std::uint64_t line = 1;
  // Counts lines by the breaks seen: each LF or CRLF moves to the next line. The first break that
  // disagrees with the earlier kind, or a CR not followed by LF, reports the line it ends.
  // "a\nb\r\nc" reports 2 and "a\rb" reports 1. A text without breaks is Lf.
  for (std::size_t i = 0; i < text.size(); ++i) {
    LineEnding here;
    if (text[i] == '\n') {
      here = LineEnding::Lf;
    } else if (text[i] == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') return std::unexpected(line);
      here = LineEnding::Crlf;
      ++i;
    } else {
      continue;
    }
    if (kind && *kind != here) return std::unexpected(line);
    kind = here;
    ++line;
  }
  return kind.value_or(LineEnding::Lf);
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  // Values under 1024 are exact bytes. Above that, the value is divided by 1024 until it is under
  // 1024 or in GB, and shown with one decimal. 1536 gives "1.5 KB", and a terabyte or more stays
  // in GB.
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr const char* units[] = {"KB", "MB", "GB"};
  double value = double(bytes) / 1024.0;
  int unit = 0;
  while (value >= 1024.0 && unit < 2) {
    value /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, units[unit]);
}

std::string bytes_text(std::uint64_t bytes) {
  std::string digits = fmt::format("{}", bytes);
  // Inserts a comma every three digits from the right, so 1234567 becomes "1,234,567". A lone 1
  // says "byte".
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits + (bytes == 1 ? " byte" : " bytes");
}

std::string OpenError::describe() const {
  switch (kind) {
    case Kind::NotFound:
      return "No such file: it may have been renamed or deleted.";
    case Kind::PermissionDenied:
      return "Permission denied.";
    case Kind::NotRegularFile:
      return "Not a regular file.";
    case Kind::OutsideWorkspace:
      return "Outside this workspace once its links are followed.";
    case Kind::TooLarge: {
      // A size just past the limit rounds to the limit's own figure: then
      // both are said in bytes, so that they differ as the sizes do.
      std::string limit = size_text(kEditLimit), size = size_text(value);
      if (limit == size) limit = bytes_text(kEditLimit), size = bytes_text(value);
      return fmt::format("Larger than the {} nolva will edit ({}).", limit, size);
    }
    case Kind::Binary:
      return "A binary file: there is no text to edit.";
    case Kind::InvalidUtf8:
      return fmt::format("Not valid UTF-8 (line {}), so a save could not give back the bytes it read.", value);
    case Kind::MixedLineEndings:
      return fmt::format("Mixed line endings (line {}), which a save would make all one kind.", value);
    case Kind::HeldOpen:
      return "Another program is holding it open; try again in a moment.";
    case Kind::Unreadable:
      return fmt::format("Could not be read: {}.", text);
  }
  return {};
}

std::string DisplayError::describe() const {
  switch (kind) {
    case Kind::NotFound:
      return "no such file — it may have been renamed or deleted";
    case Kind::PermissionDenied:
      return "permission denied";
    case Kind::NotRegularFile:
      return "not a regular file";
    case Kind::Binary:
      return fmt::format("binary file, {} — nothing to read here", size_text(size));
    case Kind::Other:
      return text;
  }
  return {};
}

namespace {

// Links that lead back to themselves are counted as "not found" by their
// class, but nothing was renamed or deleted: said as they are.
std::string link_loop_text(const platform::SysError& error) {
  return fmt::format("its links lead round in a loop ({})", error.text);
}

}  // namespace

OpenError open_error_from_io(const platform::SysError& error) {
  // Checked before the switch, which would otherwise file a loop under NotFound.
  if (platform::is_link_loop(error)) return OpenError{OpenError::Kind::Unreadable, 0, link_loop_text(error)};
  switch (error.kind) {
    case ErrorClass::SharingViolation:
      return open_error(OpenError::Kind::HeldOpen);
    case ErrorClass::NotFound:
      return open_error(OpenError::Kind::NotFound);
    case ErrorClass::PermissionDenied:
      return open_error(OpenError::Kind::PermissionDenied);
    case ErrorClass::IsDirectory:
      return open_error(OpenError::Kind::NotRegularFile);
    default:
      return OpenError{OpenError::Kind::Unreadable, 0, error.text};
  }
}

DisplayError display_error_from_io(const platform::SysError& error) {
  if (platform::is_link_loop(error)) return DisplayError{DisplayError::Kind::Other, 0, link_loop_text(error)};
  switch (error.kind) {
    case ErrorClass::NotFound:
      return DisplayError{DisplayError::Kind::NotFound, 0, {}};
    case ErrorClass::PermissionDenied:
      return DisplayError{DisplayError::Kind::PermissionDenied, 0, {}};
    case ErrorClass::IsDirectory:
      return DisplayError{DisplayError::Kind::NotRegularFile, 0, {}};
    default:
      return DisplayError{DisplayError::Kind::Other, 0, error.text};
  }
}

std::expected<Bytes, platform::SysError> read_capped(const std::filesystem::path& path, const ReadPrefix& read,
                                                     const Pause& pause) {
  // Reads at most kEditLimit + 1 bytes, so an oversize file shows as one byte too many. Only a
  // sharing violation is retried: five reads in all, with pauses of 15, 30, 60 and 120 ms between
  // them. The last result is returned whatever it is. The read and the pause are parameters; the
  // overload below supplies the file read and a sleeping pause.
  static constexpr int waits_ms[] = {15, 30, 60, 120};
  for (int attempt = 0;; ++attempt) {
    auto got = read(path, kEditLimit + 1);
    if (got || !got.error().is(ErrorClass::SharingViolation) || attempt == 4) return got;
    pause(std::chrono::milliseconds(waits_ms[attempt]));
  }
}

std::expected<Bytes, platform::SysError> read_capped(const std::filesystem::path& path) {
  return read_capped(path, platform::read_file_prefix,
                     [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); });
}

std::expected<EditText, OpenError> edit_text_of(std::string_view bytes, std::uint64_t size_on_disk) {
  // The larger of the size on disk and the bytes read is reported, since a capped read stops at
  // kEditLimit + 1.
  if (bytes.size() > kEditLimit)
    return std::unexpected(open_error(OpenError::Kind::TooLarge, std::max<std::uint64_t>(size_on_disk, bytes.size())));
  if (has_zero_byte_at_start(bytes)) return std::unexpected(open_error(OpenError::Kind::Binary));
  std::string_view body = bytes;
  // A UTF-8 byte order mark is taken off and remembered in bom. Neither the UTF-8 check nor the
  // text sees it, and text_to_bytes can put it back.
  const bool bom = body.starts_with("\xEF\xBB\xBF");
  if (bom) body.remove_prefix(3);
  if (auto bad = first_invalid_utf8(body)) {
    const auto line = 1 + std::count(body.begin(), body.begin() + std::ptrdiff_t(*bad), '\n');
    return std::unexpected(open_error(OpenError::Kind::InvalidUtf8, std::uint64_t(line)));
  }
  auto kind = line_ending_of(body);
  if (!kind) return std::unexpected(open_error(OpenError::Kind::MixedLineEndings, kind.error()));
  // Crlf text is held with LF breaks only; open_for_edit keeps the bytes as read separately.
  return EditText{*kind == LineEnding::Crlf ? crlf_to_lf(body) : std::string(body), *kind, bom};
}

std::expected<OpenedText, OpenError> open_for_edit(const std::filesystem::path& path,
                                                   const std::filesystem::path& root) {
  // The file is resolved first, so the workspace test and the read both act on where links lead. A
  // root that cannot be resolved is compared as given.
  auto canonical = platform::canonical_path(path);
  if (!canonical) return std::unexpected(open_error_from_io(canonical.error()));
  const auto canonical_root = platform::canonical_path(root).value_or(root);
  if (!path_starts_with(canonical_root, *canonical)) return std::unexpected(open_error(OpenError::Kind::OutsideWorkspace));

  auto attributes = platform::file_attributes(*canonical, true);
  if (!attributes) return std::unexpected(open_error_from_io(attributes.error()));
  if (!is_regular(*attributes)) return std::unexpected(open_error(OpenError::Kind::NotRegularFile));

  auto bytes = read_capped(*canonical);
  if (!bytes) return std::unexpected(open_error_from_io(bytes.error()));
  auto content = edit_text_of(*bytes, attributes->size);
  if (!content) return std::unexpected(content.error());

  OpenedText out;
  out.path = std::move(*canonical);
  out.given_path = path;
  out.text = std::move(content->text);
  out.bytes = std::move(*bytes);
  out.line_ending = content->line_ending;
  out.bom = content->bom;
  return out;
}

// Fills buffer with up to kEditLimit + 1 bytes and returns how many of them to show. The caller
// takes that many from its own buffer.
std::expected<DisplayBytes, DisplayError> read_display_bytes(const std::filesystem::path& path, std::string& buffer) {
  auto attributes = platform::file_attributes(path, true);
  if (!attributes) return std::unexpected(display_error_from_io(attributes.error()));
  if (!is_regular(*attributes)) return std::unexpected(DisplayError{DisplayError::Kind::NotRegularFile, 0, {}});
  const std::uint64_t size = attributes->size;

  auto read = platform::read_file_prefix_into(path, kEditLimit + 1, buffer);
  if (!read) return std::unexpected(display_error_from_io(read.error()));
  // Binary is judged on the first kBinaryWindow bytes read, and the error carries the size on
  // disk.
  if (has_zero_byte_at_start(buffer)) return std::unexpected(DisplayError{DisplayError::Kind::Binary, size, {}});

  const bool truncated = buffer.size() > kEditLimit;
  std::string_view kept = buffer;
  // A file past the limit is cut at kEditLimit, then back to just after its last line feed, so no
  // half line shows. With no line feed in that span, all kEditLimit bytes are kept.
  if (truncated) {
    kept = kept.substr(0, kEditLimit);
    const auto last_lf = kept.rfind('\n');
    if (last_lf != std::string_view::npos) kept = kept.substr(0, last_lf + 1);
  }
  return DisplayBytes{kept.size(), size, truncated};
}

std::string lf_breaks(std::string_view bytes) {
  std::string text = crlf_to_lf(bytes);
  // After CRLF pairs become LF, any CR left stands alone and also breaks the line: "a\r\nb\rc"
  // gives "a\nb\nc".
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

std::string text_for_display(std::string_view bytes) {
  std::string text = decode_utf8_lossy(bytes);
  // Lossy decoding comes first, and breaks are rewritten only when a CR is present.
  if (text.find('\r') != std::string::npos) text = lf_breaks(text);
  return text;
}

std::expected<DisplayText, DisplayError> read_for_display(const std::filesystem::path& path) {
  std::string buffer;
  auto read = read_display_bytes(path, buffer);
  if (!read) return std::unexpected(std::move(read.error()));
  return DisplayText{text_for_display(std::string_view(buffer).substr(0, read->kept)), read->size, read->truncated};
}

Bytes text_to_bytes(LineEnding line_ending, bool bom, std::string_view text) {
  Bytes out;
  // Reserves room for the BOM and, under Crlf, one CR per LF, so the output is allocated once.
  const auto breaks = line_ending == LineEnding::Crlf ? std::size_t(std::count(text.begin(), text.end(), '\n')) : 0;
  out.reserve(text.size() + breaks + 3);
  if (bom) out += "\xEF\xBB\xBF";
  if (line_ending == LineEnding::Lf) {
    out += text;
    return out;
  }
  for (char c : text) {
    // Each LF gains a CR before it; a CR already in the text is copied as it is.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::expected<bool, platform::SysError> file_holds_bytes(const std::optional<Bytes>& expected,
                                                         const std::filesystem::path& path) {
  // Opening alone tells a missing file; reading one byte more than expected
  // tells a longer one without reading it all.
  auto got = platform::read_file_prefix(path, expected ? expected->size() + 1 : 0);
  if (!got) {
    // With no expected bytes, the answer is whether the file is missing. A 0-byte read of an
    // existing file reaches the false below.
    if (got.error().is(ErrorClass::NotFound)) return !expected;
    return std::unexpected(got.error());
  }
  if (!expected) return false;
  // A file longer than expected reads one byte past it, and so differs in size.
  return *got == *expected;
}

DiskBytes read_disk_bytes(const std::filesystem::path& path) {
  auto got = platform::read_file_prefix(path, kEditLimit + 1);
  if (!got) {
    // Only NotFound is told apart, as Absent. Any other failure, and a file past kEditLimit, gives
    // a default DiskBytes.
    if (got.error().is(ErrorClass::NotFound)) return DiskBytes{DiskBytes::State::Absent, {}};
    return DiskBytes{};
  }
  if (got->size() > kEditLimit) return DiskBytes{};
  return DiskBytes{DiskBytes::State::Present, std::move(*got)};
}

std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped. A lone CR, or one at the end, stays: "a\r\r\nb"
    // gives "a\r\nb".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace nolva::disk
