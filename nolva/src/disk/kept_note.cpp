/*
 * Words a KeptNote for the quit prompt and for the terminal after the exit. warning_text is the
 * full form, and brief_text puts the drafts name first. kept_line and quit_warning_line choose
 * between these forms by their str_width against a column budget. The prompt forms show only the
 * file's last component, while after_exit_line shows the whole path; a note with no file gives an
 * empty name or path.
 */
#include "disk/kept_note.hpp"

#include <fmt/format.h>

#include "platform/path_text.hpp"
#include "text.hpp"

namespace nolva::disk {

namespace {

std::string file_name(const KeptNote& note) {
  return note.file ? platform::path_to_utf8(note.file->filename()) : std::string();
}

std::string joined_words(const std::vector<KeptNote>& notes) {
  std::string out;
  for (const auto& note : notes) {
    // The separator goes only between notes, so one note stands bare and an empty list gives an
    // empty string, which fits any room, even 0.
    if (!out.empty()) out += " · ";
    out += warning_text(note);
  }
  return out;
}

}  // namespace

std::string warning_text(const KeptNote& note) {
  switch (note.kind) {
    case KeptNote::Kind::Kept: return fmt::format("{} kept in drafts/{}", note.what, file_name(note));
    case KeptNote::Kind::RecoveryCopy: return fmt::format("{} kept as a recovery copy", note.what);
    case KeptNote::Kind::Lost: break;
  }
  return fmt::format("{} will be lost", note.what);
}

std::string brief_text(const KeptNote& note) {
  if (note.kind == KeptNote::Kind::Kept) return fmt::format("drafts/{} holds {}", file_name(note), note.what);
  // No name to lose: the words stay.
  return warning_text(note);
}

std::optional<std::string> quit_warning_line(const std::vector<KeptNote>& notes, std::size_t room) {
  std::string full = joined_words(notes);
  if (str_width(full) <= room) return full;
  return std::nullopt;
}

std::string kept_line(const KeptNote& note, std::size_t room) {
  for (const std::string& form : {warning_text(note), brief_text(note)})
    if (str_width(form) <= room) return form;
  // When room is too small for either form, a Kept note shows just its drafts name cut to room.
  // Other kinds cut their warning, since their brief form is that same text.
  if (note.kind == KeptNote::Kind::Kept) return fit_to_width(file_name(note), room);
  return fit_to_width(warning_text(note), room);
}

std::string after_exit_line(const KeptNote& note) {
  const std::string path = note.file ? platform::path_to_utf8(*note.file) : std::string();
  switch (note.kind) {
    case KeptNote::Kind::Kept: return fmt::format("nolva kept {} in {}", note.what, path);
    case KeptNote::Kind::RecoveryCopy:
      return fmt::format("nolva kept {} as a recovery copy in {}{}{}", note.what, path,
                         note.comes_back.empty() ? "" : "; ", note.comes_back);
    case KeptNote::Kind::Lost: break;
  }
  return fmt::format("nolva could not keep {}", note.what);
}

}  // namespace nolva::disk
