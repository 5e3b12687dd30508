// The files view: one ViewerPane for the whole run, its modes (page, file
// list, grep, outline), the operations the app calls, the page it builds and
// draws, and its keys, titles and hints. The list, grep, find and renderers
// are their own modules; the edit session lives in panes/viewer/edit/ and
// answers the questions declared at the end of this header.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config/settings.hpp"
#include "disk/kept_note.hpp"
#include "disk/open.hpp"
#include "disk/repo.hpp"
#include "panes/pane.hpp"
#include "panes/viewer/browse.hpp"
#include "panes/viewer/edit/save.hpp"
#include "panes/viewer/edit/session.hpp"
#include "panes/viewer/docs.hpp"
#include "panes/viewer/grep.hpp"
#include "panes/viewer/highlight_worker.hpp"
#include "panes/viewer/list.hpp"
#include "panes/viewer/markdown.hpp"
#include "panes/viewer/outline.hpp"
#include "panes/viewer/search.hpp"
#include "sync/channel.hpp"
#include "sync/clock.hpp"
#include "text/scroll.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer {

// Grep remembers where it was entered from; leaving it returns there.
enum class ViewerMode : std::uint8_t { GrepFromPage = 0, GrepFromList = 1, Page = 2, List = 3, Outline = 4 };

constexpr bool is_grep(ViewerMode m) { return m == ViewerMode::GrepFromPage || m == ViewerMode::GrepFromList; }
// Grep's origin (bit 1 set); any other mode stays.
constexpr ViewerMode grep_origin(ViewerMode m) {
  return is_grep(m) ? ViewerMode(std::uint8_t(m) | 2) : m;
}

enum class DocumentKind : std::uint8_t { Markdown, OtherText };

struct TextDocument {
  DocumentKind kind = DocumentKind::OtherText;
  std::string text;
  std::filesystem::path path;
  std::vector<DocBlock> docs;
  std::vector<OutlineEntry> outline;
  std::uint64_t size = 0;
  bool truncated = false;
  bool has_docs = false;
};

struct ReadFailed {
  std::filesystem::path path;
  disk::DisplayError error;
};

// Nothing open, a text, or a file that could not be read.
using PageDocument = std::variant<std::monostate, TextDocument, ReadFailed>;

// A find query kept until a page it can run on is shown.
struct ParkedQuery {
  std::string query;
  std::uint64_t wanted = 0;
  friend bool operator==(const ParkedQuery&, const ParkedQuery&) = default;
};

// What ? on the page asks the second agent about: no file, or a path.
struct AskAbout {
  std::optional<std::filesystem::path> path;
  friend bool operator==(const AskAbout&, const AskAbout&) = default;
};

class ViewerPane final : public Pane {
 public:
  ViewerPane() = default;

  GrepState grep;
  std::optional<FindInPage> find;
  std::optional<EditSession> edit;
  std::optional<sync::Receiver<disk::RepoWalk>> walk_result;
  // Walks asked for by file changes are paced: one at a time, only while
  // the file list, find or grep is on screen, and the next no sooner after
  // the last ended than kWalkPaceFloor or kWalkPaceMultiple times what that
  // one took, whichever is longer, so a tree written to nonstop costs a
  // small share of a core. Hidden, the list is only marked stale
  // (`walk_wanted`) and the next showing walks once.
  bool walk_wanted = false;
  // The app tells whether the files view is on screen before each tick.
  bool on_screen = true;
  std::optional<sync::Instant> walk_started;
  std::optional<sync::Instant> walk_ended;
  sync::Duration walk_took{};
  const sync::Clock* clock = &sync::SteadyClock::instance();
  // Bounds the highlighting one draw of the edit view does (none: unbounded).
  const sync::Clock* highlight_clock = nullptr;
  PageDocument document;
  // Colours the page's source and code blocks off the loop; the page is
  // built again when they are done.
  BackgroundHighlighter highlights;
  std::filesystem::path root;
  BrowseState browse;
  StyledRows page_lines;
  std::vector<HeadingMark> page_headings;
  std::vector<std::filesystem::path> markdown_files;
  std::vector<std::uint64_t> line_rows;
  std::optional<ParkedQuery> parked_query;
  std::optional<std::filesystem::path> follow_file;
  std::optional<LastSave> last_save;
  std::optional<std::filesystem::path> drafts;
  disk::CopyWriter copy_writer = disk::this_writer();  // who this window's recovery copies name
  std::optional<std::string> notice;
  std::optional<std::string> edit_notice;
  std::optional<std::string> recovery_offer;
  std::optional<AskAbout> ask_request;
  ListCursor outline_cursor;
  std::uint64_t page_width = 0;
  std::uint64_t gutter_width = 0;
  std::uint64_t gutter_rows = 0;
  ScrollState page_scroll{0, 0, 20};
  std::uint64_t markdown_index = 0;
  bool show_source = false;
  bool light = false;
  // NO_COLOR: the lists' selected rows are reversed, their background unseen.
  bool no_color = false;
  bool page_dirty = true;
  bool changed = false;
  bool watcher_running = false;
  ViewerMode mode = ViewerMode::Page;
  // The seeded find of the grep hit opened last stands on another occurrence
  // than the one chosen: the file changed since the search.
  bool grep_hit_moved = false;

  // Pane
  std::string title() const override;
  void render(tui::Frame& frame, tui::Rect area) override;
  bool tick() override;
  PaneResult<KeyOutcome> handle_key(const pty::KeyEvent& key) override;
  PaneResult<KeyOutcome> handle_mouse(const pty::MouseEvent& mouse) override;
  PaneResult<KeyOutcome> scroll_key(const pty::KeyEvent& key) override;
  bool takes_typing() const override;
  std::string_view esc_hint() const override;
  std::optional<std::string_view> footer() const override;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> caret() const override;
  PaneResult<KeyOutcome> paste(std::string_view text) override;

  // The app's settings: each marks the page stale when it changes the value.
  void set_watching(bool on);
  void set_theme(Theme theme);
  Theme theme() const { return light ? Theme::Light : Theme::Dark; }
  void set_no_color(bool on);
  void clear_notices() {
    notice.reset();
    edit_notice.reset();
  }

  // The app's questions about unsaved text (answered by the edit session).
  void age_confirmation();
  std::optional<std::filesystem::path> unsaved_path() const;
  std::optional<std::string> unsaved_file_name() const;
  std::optional<std::string> quit_warning() const;
  std::optional<disk::KeptNote> kept_note() const;
  void keep_unsaved_on_quit();
  void keep_due_recovery_copy();
};

inline constexpr sync::Duration kWalkPaceFloor = std::chrono::seconds(2);
inline constexpr int kWalkPaceMultiple = 4;

// Its walks are paced by `clock`.
ViewerPane new_viewer_pane(std::filesystem::path root, const sync::Clock& clock = sync::SteadyClock::instance());

// The operations of the app and the keys (each true when it went ahead).
bool open_document(ViewerPane& pane, std::filesystem::path path);
bool open_file_list(ViewerPane& pane);
// Whether the view holds what the "◆ F1, E" hint announces: unsaved text,
// or a changed file it follows.
bool waits_to_be_seen(const ViewerPane& pane);
// Leaves the list, grep or outline for the page, where that text or file
// shows; the next draw opens a followed file.
void show_what_waits(ViewerPane& pane);
void follow_changed_markdown(ViewerPane& pane, std::filesystem::path path);
bool set_viewer_root(ViewerPane& pane, std::filesystem::path root);
bool look_again(ViewerPane& pane);
void restart_walk(ViewerPane& pane);
// Files were made or removed under the root: a walk starts at the next tick
// the pace allows while the file list, find or grep is shown (at once for
// `r`, restart_walk), and the file list, find and a shown grep take it.
void walk_again_soon(ViewerPane& pane);
// Whether what is on screen shows the walk's result: the file list (with its
// find) or grep, in a files view on screen.
bool shows_walk(const ViewerPane& pane);
TextDocument build_document(std::filesystem::path path, std::string text, bool truncated, std::uint64_t size);
void park_find_query(ViewerPane& pane);

// The page.
void build_page(ViewerPane& pane, std::uint64_t width);
KeyOutcome toggle_source_view(ViewerPane& pane);
KeyOutcome open_next_markdown(ViewerPane& pane, bool forward);
std::string scroll_position_text(const ScrollState& state);
std::optional<std::filesystem::path> resolve_new_path(const std::filesystem::path& path);
// "512.0 KB", "2.9 MB", "12 B".
std::string size_text(std::uint64_t bytes);
// The path relative to the root when it lies under it, else whole; lossy text.
std::string display_name(const std::filesystem::path& root, const std::filesystem::path& path);
// The path of the shown document, text or unreadable.
std::optional<std::filesystem::path> shown_path(const ViewerPane& pane);

// Mode operations of the keys.
void open_find_box(ViewerPane& pane);
KeyOutcome open_outline(ViewerPane& pane);
KeyOutcome handle_grep_outcome(ViewerPane& pane, const GrepOutcome& outcome);
KeyOutcome scroll_page_in_find(ViewerPane& pane, const pty::KeyEvent& key);

// Whether occurrence `ordinal` of `phrase` (counted over the whole text,
// grep's smart case) still lies on 1-based line `line` of `text`.
bool occurrence_on_line(std::string_view text, std::string_view phrase, std::uint64_t ordinal, std::uint64_t line);

inline constexpr std::string_view kHitMovedNote = " · the file changed since the search";
inline constexpr std::string_view kUnsavedNotice = "{} has unsaved text: F1, E to save or discard it";
inline constexpr std::string_view kRecoveryOffer =
    "Unsaved text for {} from {} is kept in a recovery copy · e to resume it.";
inline constexpr std::string_view kKeptAside = "Other unsaved text for {} from an earlier session is kept in {}.";
inline constexpr std::string_view kOtherWindowsCopy =
    "Unsaved text for {} is kept in a recovery copy by another nolva window that is still open; it stays that "
    "window's.";

// What the files view asks of its edit session. The edit session's module
// (panes/viewer/edit/) defines these.
struct EditFacts {
  bool exists = false;
  bool editing = false;       // the edit view is open
  bool unsaved = false;       // current undo version differs from the saved one
  bool is_new = false;        // read_bytes absent: not yet on disk
  bool disk_change = false;   // a change on disk is known
  bool again_overwrites = false;  // seen Absent/Present with warning ReadBySave
  bool folder_gone = false;       // seen Absent and its folder too: a save fails
  bool cannot_edit = false;
  bool discard_prompt_on = false;
  std::filesystem::path path;
  ScrollState view_scroll;
};
EditFacts edit_facts(const ViewerPane& pane);
bool refuse_leaving_unsaved(ViewerPane& pane);
void close_if_saved(ViewerPane& pane);
void drop_edit_session(ViewerPane& pane);
KeyOutcome apply_list_outcome(ViewerPane& pane, const ListOutcome& outcome);
std::optional<std::filesystem::path> existing_recovery_copy(const ViewerPane& pane, const std::filesystem::path& path);
std::string recovery_copy_age(std::optional<std::chrono::system_clock::time_point> saved);
// True when the prompt was shown; turns it off (a second x confirms only
// when nothing came between).
bool take_discard_prompt(ViewerPane& pane);
KeyOutcome open_edit_session(ViewerPane& pane);
KeyOutcome discard_edit(ViewerPane& pane, bool confirmed);
KeyOutcome save(ViewerPane& pane);
KeyOutcome edit_view_key(ViewerPane& pane, const pty::KeyEvent& key);
KeyOutcome edit_view_mouse(ViewerPane& pane, const pty::MouseEvent& mouse);
KeyOutcome edit_view_scroll_key(ViewerPane& pane, const pty::KeyEvent& key);
KeyOutcome edit_view_paste(ViewerPane& pane, std::string_view text);
std::optional<std::pair<std::uint16_t, std::uint16_t>> edit_caret(const ViewerPane& pane);
// The notice lines above the page or edit view; returns the area left.
tui::Rect edit_notices(ViewerPane& pane, tui::Buffer& buf, tui::Rect area);
void draw_edit_view(ViewerPane& pane, tui::Buffer& buf, tui::Rect area);
// Writes a recovery copy once typing paused for 2 seconds; true when written.
bool keep_paused_recovery_copy(ViewerPane& pane);
// A changed path from the watcher: 0 or 1 (redraw) when it is the edited
// file or the echo of the last save, 2 when it is not this view's file.
int on_file_changed(ViewerPane& pane, const std::filesystem::path& path);
// The edited file against the disk; true when the view must be redrawn.
bool reconcile_with_disk(ViewerPane& pane);

}  // namespace nolva::panes::viewer

namespace nolva::panes {
using viewer::AskAbout;
using viewer::ViewerPane;
}  // namespace nolva::panes
