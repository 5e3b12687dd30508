// The files view's operations for the service turn, in their least form.
#include "panes/files.hpp"

#include "paths.hpp"
#include "platform/files.hpp"

namespace nolva::panes {

bool open_document(ViewerPane& pane, std::filesystem::path path) {
  pane.document = std::move(path);
  pane.mark_redraw();
  return true;
}

void follow_changed_markdown(ViewerPane& pane, std::filesystem::path path) {
  std::erase(pane.markdown_files, path);
  pane.markdown_files.insert(pane.markdown_files.begin(), path);
  pane.follow_file = std::move(path);
  pane.mark_redraw();
}

// No editor here: nothing to read again.
bool reconcile_with_disk(ViewerPane&) { return false; }

int on_file_changed(ViewerPane& pane, const std::filesystem::path& path) {
  if (pane.edit && (same_path(path, pane.edit->path) || same_path(path, pane.edit->disk_path)))
    return reconcile_with_disk(pane) ? 1 : 0;
  if (pane.last_save && (same_path(path, pane.last_save->path) || same_path(path, pane.last_save->disk_path))) {
    // The watcher's echo of our own save leaves the disk holding what we wrote.
    auto held = platform::read_file_prefix(pane.last_save->disk_path, pane.last_save->bytes.size() + 1);
    if (held && *held == pane.last_save->bytes) return 0;
    pane.last_save.reset();
  }
  return 2;
}

}  // namespace nolva::panes
