// What an end keeps of one unsaved text (the editor's, a pad's, the queue's)
// as the quit prompt and the lines after the exit name it. Writing the text
// is each keeper's own; this only words where it went.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nolva::disk {

struct KeptNote {
  enum class Kind : std::uint8_t { Kept, RecoveryCopy, Lost };
  Kind kind = Kind::Lost;
  std::string what;                     // "unsaved a.txt", "unsaved pad", "3 queued items"
  std::optional<std::filesystem::path> file;  // the file in drafts that holds it
  // How a recovery copy comes back, said after the exit: "opening a.txt
  // offers it back"; empty when that needs no saying.
  std::string comes_back;
};

// The quit prompt's words: "{what} kept in drafts/{name}", "{what} kept as a
// recovery copy" or "{what} will be lost".
std::string warning_text(const KeptNote& note);

// The same, name first: "drafts/{name} holds {what}", so that a cut takes
// the words; a note without a name of its own in drafts keeps its words.
std::string brief_text(const KeptNote& note);

// The quit prompt's text after "F1, Q again to quit" when every note's
// words fit `room` columns; none when they do not, and the notes go one to
// a line (`kept_line`). Empty without notes.
std::optional<std::string> quit_warning_line(const std::vector<KeptNote>& notes, std::size_t room);

// A note on a line of its own of `room` columns: its words, else the brief
// form, else the file's name alone, so that the name is cut last.
std::string kept_line(const KeptNote& note, std::size_t room);

// The line printed on the terminal after the exit, with the full path:
// "nolva kept {what} in {path}" ("... as a recovery copy in {path}", then
// "; {comes_back}" when it says how), or "nolva could not keep {what}".
std::string after_exit_line(const KeptNote& note);

}  // namespace nolva::disk
