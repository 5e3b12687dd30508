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

// The same when the title has no room for the words: a file kept under a
// name of its own is "drafts/{name} holds {what}", the name first, so that a
// cut takes the words; the others have no name to lose and keep theirs.
std::string brief_text(const KeptNote& note);

// The prompt's text after "F1, Q again to quit" that fits `room` columns:
// every note's words when they fit, else the brief forms, so that a name in
// drafts is cut last. Empty without notes.
std::string quit_warning_line(const std::vector<KeptNote>& notes, std::size_t room);

// The line printed on the terminal after the exit, with the full path:
// "nolva kept {what} in {path}" ("... as a recovery copy in {path}", then
// "; {comes_back}" when it says how), or "nolva could not keep {what}".
std::string after_exit_line(const KeptNote& note);

}  // namespace nolva::disk
