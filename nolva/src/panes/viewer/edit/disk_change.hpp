// Changes on disk while a file is edited: what a change means for the edit
// session (nothing, a silent read-again, or a save that refuses once), and
// the notice lines above the edit view and the page, whose drawing arms that
// refusal and the discard prompt. The pane routes the watcher's paths here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panes/viewer/edit/save.hpp"
#include "panes/viewer/edit/session.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace nolva::panes::viewer {

// Compares the edited file with the disk and acts; true when the pane must
// be drawn again.
bool reconcile_with_disk(EditSession& session, const std::filesystem::path& root);

// 0: the change concerns the files view, no redraw; 1: it does, redraw; 2:
// neither the edited file nor the last save's, the caller goes on with it.
int on_file_changed(std::optional<EditSession>& edit, std::optional<LastSave>& last_save,
                    const std::filesystem::path& changed, const std::filesystem::path& root);

enum class NoticeStyle : std::uint8_t { Warning, Error, Muted };
enum class NoticeKind : std::uint8_t { Prompt, Disk, Plain };

struct NoticeBlock {
  std::string text;
  NoticeStyle style = NoticeStyle::Error;
  NoticeKind kind = NoticeKind::Plain;
  friend bool operator==(const NoticeBlock&, const NoticeBlock&) = default;
};

// A refused save saw the file deleted, and its folder is gone too: a save
// never makes again the folder of a file that was on disk, so the next one
// fails until the folder is back.
bool save_folder_gone(const EditSession& session);

// The notices in the order they are drawn.
std::vector<NoticeBlock> edit_notice_blocks(const EditSession* session, const std::optional<std::string>& edit_notice,
                                            const std::optional<std::string>& recovery_offer,
                                            const std::filesystem::path& root);

struct NoticeRows {
  std::vector<tui::Line> rows;
  bool prompt_fitted = false;
  bool disk_fitted = false;
};

// Word-wraps the blocks to `width` and keeps what fits in `height` rows less
// the one left for the text below.
NoticeRows lay_out_notices(const std::vector<NoticeBlock>& blocks, std::uint16_t width, std::uint16_t height,
                           bool light);

// Draws the notices at the top of `area` and returns the area below them.
// A refusal or a discard prompt arms only when it was drawn in full.
tui::Rect draw_edit_notices(EditSession* session, const std::optional<std::string>& edit_notice,
                            const std::optional<std::string>& recovery_offer, const std::filesystem::path& root,
                            bool light, tui::Buffer& buf, tui::Rect area);

}  // namespace nolva::panes::viewer
