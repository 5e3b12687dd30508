// The files view's file list: one folder of the repository at a time, find
// as you type over the walked files, and the naming of a new file with a
// live verdict. The ranking of found files is panes/viewer/browse/ranking;
// listing folders and checking names belong to the disk and repo modules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nolva_pty/input.hpp"
#include "panes/viewer/browse/ranking.hpp"
#include "panes/viewer/list.hpp"
#include "disk/repo.hpp"
#include "sync/channel.hpp"
#include "sync/clock.hpp"
#include "tui/buffer.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer {

using BrowseFiles = std::shared_ptr<const std::vector<std::string>>;

// A folder whose listing waits for ignore rules that are parsed off the
// screen loop (a large file): a worker lists it, and the list takes its rows
// when they arrive.
struct ListingWait {
  sync::Receiver<disk::DirListing> listing;
  std::optional<std::filesystem::path> select;  // the row to select, as show_directory's
  bool relist = false;                          // it answers relist_directory
};

struct BrowseState {
  std::filesystem::path root;
  std::filesystem::path dir;
  std::vector<disk::ListingEntry> listing;
  std::optional<std::string> query;
  std::vector<std::uint64_t> matches;
  ListCursor find_cursor;
  std::optional<std::string> new_name;
  std::optional<std::string> preview;
  std::optional<std::string> refusal;
  std::optional<std::filesystem::path> opened;
  std::optional<sync::Instant> last_rescan;
  ListCursor list_cursor;
  BrowseFiles walk_files = std::make_shared<const std::vector<std::string>>();
  bool capped = false;
  bool revealed = false;
  bool light = false;
  bool no_color = false;  // the selected row is reversed, its background unseen
  bool walk_ready = false;
  bool walk_capped = false;  // the walk stopped before the whole tree: find may miss files
  bool unindexed = false;
  std::optional<ListingWait> waiting;
  // What r reads the time by; tests give a fake clock.
  const sync::Clock* clock = &sync::SteadyClock::instance();
};

// What a key of the file list asks of the files view.
struct ListOutcome {
  enum class Kind : std::uint8_t { Ignored, Handled, Rescan, Open, NewFile };
  Kind kind = Kind::Ignored;
  bool changed = false;          // Rescan: the listing changed
  std::filesystem::path path;    // Open: the file; NewFile: the folder shown
  std::string name;              // NewFile: the name as typed

  static ListOutcome of(Kind k) { return ListOutcome{k, false, {}, {}}; }
  friend bool operator==(const ListOutcome&, const ListOutcome&) = default;
};

BrowseState new_browse_state(const std::filesystem::path& root);

ListOutcome browse_key(BrowseState& state, const pty::KeyEvent& key);
ListOutcome paste_into_browse(BrowseState& state, std::string_view text);
// Shows the folder of `path` with it selected (the root when none), unless
// the list already shows what it last revealed.
void reveal_path(BrowseState& state, const std::optional<std::filesystem::path>& path);
// Lists the folder shown again; true when its rows changed. While the
// folder's ignore rules are parsed elsewhere, false: the rows come later.
bool relist_directory(BrowseState& state);
// Takes the rows of a listing that waited for its ignore rules; true when
// they arrived and the list changed.
bool take_waiting_listing(BrowseState& state);
// The walk's files for find; `capped` when the walk stopped short of the tree.
void set_walk_files(BrowseState& state, BrowseFiles files, bool capped = false);

void draw_file_list(BrowseState& state, tui::Rect area, tui::Buffer& buf);
std::string browse_status(const BrowseState& state);

// The folder shown relative to the root, ending in "/"; "./" for the root.
std::string directory_label(const BrowseState& state);
// Shows `folder`, selecting the row of `select` when given.
void show_directory(BrowseState& state, const std::filesystem::path& folder,
                    const std::optional<std::filesystem::path>& select);

}  // namespace nolva::panes::viewer
