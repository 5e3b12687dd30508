/*
 * Writes the editor's unsaved text, each workspace pad's unsaved text and the queue's prompts to
 * drafts, then says where each went. `kept_notes` always gathers its notes in the same order: the
 * editor's, then the pads', then the queue's. `quit_prompt` fits those notes into the quit title,
 * or onto separate lines, and `after_exit_lines` gives one line per note for after the exit.
 */
#include "app/end_drafts.hpp"

#include <fmt/format.h>

#include "disk/recovery.hpp"
#include "panes/queue/keep.hpp"
#include "text.hpp"

namespace nolva::app {

namespace {

constexpr std::string_view kQuitAgain = "F1, Q again to quit";
constexpr std::string_view kSeeBelow = "see below";

}  // namespace

void keep_at_end(App& app) {
  for (auto& ws : app.workspaces) ws.pad.keep_before_closing();
  app.files.keep_unsaved_on_quit();
  (void)panes::keep_queue(app.queue, disk::drafts_dir(), *app.clock);
}

std::vector<disk::KeptNote> kept_notes(const App& app) {
  std::vector<disk::KeptNote> notes;
  if (auto note = app.files.kept_note()) notes.push_back(std::move(*note));
  for (const auto& ws : app.workspaces)
    if (auto note = ws.pad.kept_note()) notes.push_back(std::move(*note));
  if (auto note = panes::queue_kept_note(app.queue)) notes.push_back(std::move(*note));
  return notes;
}

QuitPrompt quit_prompt(const App& app, std::size_t room, std::size_t line_room) {
  QuitPrompt out{std::string(kQuitAgain), {}};
  const auto notes = kept_notes(app);
  if (notes.empty()) return out;
  // The lead is the title's own width plus 3 columns for the " · " separator. With room 30, the
  // lead is 22 (19 + 3), so the words get 8 columns. If they do not fit, "see below" needs 22 + 9
  // = 31 columns, so the title stays bare.
  const std::size_t lead = str_width(kQuitAgain) + 3;
  if (auto words = disk::quit_warning_line(notes, room > lead ? room - lead : 0)) {
    out.title = fmt::format("{} · {}", kQuitAgain, *words);
    return out;
  }
  if (lead + str_width(kSeeBelow) <= room) out.title = fmt::format("{} · {}", kQuitAgain, kSeeBelow);
  // The notes go one to a line whenever the words did not fit, whether or not "see below" made it
  // into the title.
  for (const auto& note : notes) out.lines.push_back(disk::kept_line(note, line_room));
  return out;
}

std::vector<std::string> after_exit_lines(const App& app) {
  std::vector<std::string> lines;
  for (const auto& note : kept_notes(app)) lines.push_back(disk::after_exit_line(note));
  return lines;
}

}  // namespace nolva::app
