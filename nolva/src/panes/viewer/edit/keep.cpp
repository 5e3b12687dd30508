#include "panes/viewer/edit/keep.hpp"

#include <fmt/format.h>

namespace nolva::panes::viewer {

namespace fs = std::filesystem;

bool keep_recovery_copy(EditSession& session, const std::optional<fs::path>& drafts, const fs::path& root,
                        const sync::Clock& clock) {
  session.unsaved_since.reset();
  if (!holds_unsaved(session) || !drafts || session.recovery_problem) return false;
  // The text as typed: no CR LF, no byte-order mark.
  const std::string text = session.editor.buffer.text();
  if (auto failed = disk::write_recovery_copy(*drafts, root, session.copy_key, text, session.base, clock)) {
    session.unsaved_since = clock.now();
    if (session.recovery_error == failed) return false;
    session.recovery_error = std::move(failed);
    return true;
  }
  session.has_recovery_copy = true;
  return std::exchange(session.recovery_error, std::nullopt).has_value();
}

bool recovery_copy_due(const EditSession& session, sync::Instant now) {
  return session.unsaved_since && now - *session.unsaved_since >= kRecoveryCopyDelay;
}

std::optional<std::string> quit_warning(const EditSession& session, const std::optional<fs::path>& drafts,
                                        const fs::path& root) {
  if (!holds_unsaved(session)) return std::nullopt;
  const std::string name = edited_name(session.path, root);
  if (drafts && session.has_recovery_copy && !session.recovery_problem && !session.recovery_error &&
      !session.unsaved_since)
    return fmt::format("unsaved {} kept as a recovery copy", name);
  return fmt::format("unsaved {} will be lost", name);
}

}  // namespace nolva::panes::viewer
