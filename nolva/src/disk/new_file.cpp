// New-file names: the rules on the text, then the walk down the disk.
#include "disk/new_file.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>
#include <utf8proc.h>

#include "disk/utf8.hpp"
#include "paths.hpp"
#include "platform/dir.hpp"
#include "platform/files.hpp"
#include "platform/path_text.hpp"
#include "white_space.hpp"
#include "windows_paths.hpp"

namespace nolva::disk {

namespace {

namespace fs = std::filesystem;
using platform::ErrorClass;
using platform::FileKind;

// How many regular files of a folder, sorted by path, neighbour_line_ending may read before it
// gives up.
constexpr std::size_t kNeighbourFiles = 32;

bool is_separator(char c, NameRules rules) { return c == '/' || (rules == NameRules::Windows && c == '\\'); }

// Cuts at every separator and keeps empty parts: "a//b/" gives "a", "", "b", "", which is how
// name_refusal sees doubled and trailing slashes.
std::vector<std::string_view> split_name(std::string_view name, NameRules rules) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || is_separator(name[i], rules)) {
      out.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// The code points of a text; bytes that are not UTF-8 count one each.
std::vector<utf8proc_int32_t> code_points(std::string_view s) {
  std::vector<utf8proc_int32_t> out;
  for_each_code_point(s, [&](char32_t cp) { out.push_back(utf8proc_int32_t(cp)); });
  return out;
}

bool holds_control(std::string_view s) {
  // C0 controls, DEL and the C1 range count, so tab and newline are refused as well.
  for (auto cp : code_points(s))
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
  return false;
}

// Only the stem before the first dot is matched, with trailing white space dropped, leading white
// space kept and ASCII letters upper-cased. So "com1 .txt" gives "COM1" and is a device, while "
// nul" stays " NUL" and is not.
bool is_device_name(std::string_view component) {
  std::string_view stem = component.substr(0, component.find('.'));
  // Trailing white space only: the stem keeps what leads it.
  const auto trimmed = trim_white_space(stem);
  stem = trimmed.empty() ? std::string_view() : stem.substr(0, std::size_t(trimmed.data() + trimmed.size() - stem.data()));
  std::string upper(stem);
  for (auto& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(plain.begin(), plain.end(), upper) != plain.end()) return true;
  // Only a single digit from 1 to 9 makes COM or LPT a device: COM0 and COM10 are plain names.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

// The checks run in a fixed order and the first failure's sentence is returned. Under Windows
// rules both limits apply, 255 UTF-16 units and 255 UTF-8 bytes, so 200 three-byte characters pass
// the first check and fail the second.
std::optional<std::string> component_refusal(std::string_view c, NameRules rules) {
  const bool windows = rules == NameRules::Windows;
  if (c == "." || c == "..")
    return "`.` and `..` are not allowed: name the file from the directory shown, downwards.";
  if (c.empty()) return "Two slashes in a row leave a part of the name empty.";
  if (windows) {
    const auto bad = c.find_first_of("\"*:<>?|");
    if (bad != std::string_view::npos) return fmt::format("`{}` cannot be in a file name on Windows.", c[bad]);
  }
  if (holds_control(c)) return "A name cannot hold a control character.";
  if (windows && name_length(c, rules) > kMaxNameLength)
    return fmt::format("A part of a name can be at most {} characters long on Windows, and this one is {}.",
                       kMaxNameLength, name_length(c, rules));
  if (name_length(c, NameRules::Posix) > kMaxNameLength)
    return fmt::format("A part of a name can be at most {} bytes long on Linux and macOS, and this one is {} in UTF-8.",
                       kMaxNameLength, c.size());
  if (windows && (c.back() == ' ' || c.back() == '.'))
    return "A name cannot end in a dot or a space: Windows drops them, and the file would be somebody else's.";
  if (ascii_lower(c) == ".git") return "Nothing goes inside .git: that is git's own directory.";
  if (windows && is_device_name(c))
    return fmt::format("{} is a device on Windows, with any extension, and cannot be a file.", c);
  return std::nullopt;
}

std::string inside_git_message(std::string_view name) {
  return fmt::format(
      "{} leads into .git once its links and short names are followed, and nothing goes inside .git: that is "
      "git's own directory.",
      name);
}

// The entry of `dir` that a case-blind look finds for `component`: the one
// smallest in byte order.
std::optional<std::string> case_blind_entry(const fs::path& dir, std::string_view component) {
  // A folder that cannot be read finds nothing, as if nothing matched. Names that are not UTF-8
  // are skipped. The smallest match is kept, so the answer does not depend on the order the folder
  // lists in.
  auto entries = platform::read_directory(dir);
  if (!entries) return std::nullopt;
  std::optional<std::string> best;
  for (auto& e : *entries) {
    if (!is_utf8(e.name) || !eq_ignore_case(e.name, component)) continue;
    if (!best || e.name < *best) best = e.name;
  }
  return best;
}

NewFileCheck refused(std::string message) { return NewFileCheck{NewFileCheck::Refused{std::move(message)}}; }

}  // namespace

// The code-point counts must agree before any mapping, so each character is folded one to one. "İ"
// against "i̇" is unequal here, though lower_expansion makes both the same two characters.
bool eq_ignore_case(std::string_view a, std::string_view b) {
  auto x = code_points(a), y = code_points(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (utf8proc_tolower(x[i]) != utf8proc_tolower(y[i])) return false;
  return true;
}

// The root's components are skipped by count, so only parts below the root are tested. With root
// "/w/" and path "/w/a/.Git/x", the check matches ".Git".
bool inside_git(const fs::path& root, const fs::path& path) {
  // By components, so that a trailing separator on the root counts for none.
  const auto skip = folded_components(root).size();
  const auto parts = folded_components(path);
  for (std::size_t i = skip; i < parts.size(); ++i)
    if (ascii_lower(parts[i]) == ".git") return true;
  return false;
}

std::optional<std::string> name_refusal(std::string_view name, NameRules rules) {
  if (name.empty()) return "A new file needs a name.";
  // A leading backslash is refused under POSIX rules too, where it is otherwise an ordinary
  // character.
  if (name[0] == '/' || name[0] == '\\')
    return "A name from the directory shown, not from the top of a disk: no leading slash.";
  const auto parts = split_name(name, rules);
  if (parts.back().empty()) return "That names a directory: put the file's name after the slash.";
  for (auto c : parts)
    if (auto why = component_refusal(c, rules)) return why;
  return std::nullopt;
}

NewFileCheck check_new_file_name(const fs::path& root, const fs::path& directory, std::string_view name,
                                 NameRules rules) {
  if (auto why = name_refusal(name, rules)) return refused(std::move(*why));

  const auto parts = split_name(name, rules);
  // Walks the parts down from directory while each one exists, and found ends as the number
  // matched. Under Windows rules, a part missing by its exact spelling is looked up case-blind and
  // current takes the spelling on disk, so "Docs/x" lands in an existing "docs".
  fs::path current = directory;
  std::size_t found = 0;
  for (; found < parts.size(); ++found) {
    const fs::path next = current / platform::path_from_utf8(parts[found]);
    if (platform::file_attributes(next, false)) {
      current = next;
      continue;
    }
    if (rules != NameRules::Windows) break;
    auto on_disk = case_blind_entry(current, parts[found]);
    if (!on_disk) break;
    current /= platform::path_from_utf8(*on_disk);
  }
  // A root that cannot be resolved is compared as given.
  const fs::path canonical_root = platform::canonical_path(root).value_or(root);
  const std::string typed(name);

  // Some parts are missing. current is the deepest existing part, and it must be a directory that
  // resolves inside the root and outside .git.
  if (found < parts.size()) {
    auto attributes = platform::file_attributes(current, true);
    if (!attributes)
      return refused(fmt::format("nolva could not look at {}: {}.", platform::path_to_utf8(current), attributes.error().text));
    if (attributes->kind != FileKind::Directory)
      return refused(fmt::format("{} is a file, so nothing can go inside it.", platform::path_to_utf8(current.filename())));
    auto canonical = platform::canonical_path(current);
    if (!canonical)
      return refused(
          fmt::format("nolva could not follow {} to where it leads: {}.", platform::path_to_utf8(current), canonical.error().text));
    if (!path_starts_with(canonical_root, *canonical))
      return refused(
          fmt::format("{} leads outside this workspace through a link, and nothing is made there.", platform::path_to_utf8(current)));
    if (inside_git(canonical_root, *canonical)) return refused(inside_git_message(typed));

    // The target joins the remaining parts to current as walked, not to its canonical path.
    // new_dirs names every remaining part but the last. With "a" present, "a/b/c/f.txt" gives
    // found 1, target .../a/b/c/f.txt and new_dirs "b/c/". When only the file is missing, new_dirs
    // stays unset.
    fs::path target = current;
    std::optional<std::string> new_dirs;
    for (std::size_t i = found; i < parts.size(); ++i) {
      target /= platform::path_from_utf8(parts[i]);
      if (i + 1 < parts.size()) new_dirs = new_dirs.value_or("") + std::string(parts[i]) + "/";
    }
    return NewFileCheck{NewFileCheck::Create{std::move(target), std::move(new_dirs)}};
  }

  // Every part exists, and current is the whole name. A lookup failure here is worded as a link
  // that loops or leads nowhere; other errors are given with their text.
  auto attributes = platform::file_attributes(current, true);
  if (!attributes) {
    if (platform::is_link_loop(attributes.error()))
      return refused(fmt::format("{} is a link that loops back on itself, and nothing is made through one.", typed));
    if (attributes.error().is(ErrorClass::NotFound))
      return refused(fmt::format("{} is a link to something that is not there, and nothing is made through one.", typed));
    return refused(fmt::format("nolva could not look at {}: {}.", typed, attributes.error().text));
  }
  if (attributes->kind == FileKind::Directory) return refused(fmt::format("{} is a directory, not a file.", typed));
  auto canonical = platform::canonical_path(current);
  if (!canonical)
    return refused(fmt::format("nolva could not follow {} to where it leads: {}.", typed, canonical.error().text));
  if (!path_starts_with(canonical_root, *canonical))
    return refused(
        fmt::format("{} leads outside this workspace through a link, and nothing there is opened to edit.", typed));
  if (inside_git(canonical_root, *canonical)) return refused(inside_git_message(typed));
  // An existing file is handed back by its canonical path, so it opens under its resolved name.
  return NewFileCheck{NewFileCheck::Exists{std::move(*canonical)}};
}

std::optional<LineEnding> neighbour_line_ending(const fs::path& directory) {
  auto entries = platform::read_directory(directory);
  if (!entries) return std::nullopt;
  std::vector<fs::path> files;
  for (const auto& e : *entries) {
    auto p = directory / platform::path_from_utf8(e.name);
    auto a = platform::file_attributes(p, false);
    if (a && a->kind == FileKind::Regular) files.push_back(std::move(p));
  }
  // Sorting before the cut makes the chosen files, and so the answer, independent of the folder's
  // listing order.
  std::sort(files.begin(), files.end());
  if (files.size() > kNeighbourFiles) files.resize(kNeighbourFiles);
  for (const auto& f : files) {
    auto head = platform::read_regular_bytes(f, kBinaryWindow);
    // Only the first kBinaryWindow bytes are read. A file is skipped when it is unreadable, empty,
    // holds a zero byte, or has no line feed in that window.
    if (!head || head->empty() || head->find('\0') != std::string::npos) continue;
    const auto lf = head->find('\n');
    if (lf == std::string::npos) continue;
    // The first line feed decides alone. "a\r\nb" has it at 2 with a carriage return at 1, which
    // gives Crlf.
    return lf > 0 && (*head)[lf - 1] == '\r' ? LineEnding::Crlf : LineEnding::Lf;
  }
  return std::nullopt;
}

}  // namespace nolva::disk
