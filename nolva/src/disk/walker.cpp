#include "disk/walker.hpp"

#include <utility>

#include "platform/files.hpp"
#include "platform/path_text.hpp"


namespace nolva::disk {

namespace {

enum LayerKind { kDotIgnore = 0, kGitIgnore = 1, kExclude = 2, kGlobal = 3 };

std::string join(const std::string& dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// A folder as the base of ignore patterns: ending in '/' ("/" and "C:/" already do).
std::string folder_base(const std::string& dir) { return dir.ends_with('/') ? dir : dir + "/"; }
// The walker keeps its folders as UTF-8 text; the system is asked by path.
std::filesystem::path as_path(const std::string& text) { return platform::path_from_utf8(text); }

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// The git folder of a repository root: ".git" itself, or the folder a ".git"
// file names; for a linked worktree or a submodule, shared files such as
// info/exclude live in the folder its "commondir" names.
std::optional<std::string> git_common_dir(const std::string& root) {
  std::string dot_git = join(root, ".git");
  auto kind = platform::target_kind(as_path(dot_git));
  if (kind == platform::EntryKind::Directory) return dot_git;
  if (kind != platform::EntryKind::File) return std::nullopt;
  auto text = platform::read_regular_bytes(as_path(dot_git), 4096);
  if (!text) return std::nullopt;
  std::string_view rest(*text);
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string line = trimmed(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.starts_with("gitdir:")) continue;
    std::string dir = trimmed(std::string_view(line).substr(7));
    if (dir.empty()) return std::nullopt;
    if (!is_absolute_path_text(dir)) dir = join(root, dir);
    if (auto common = platform::read_regular_bytes(as_path(join(dir, "commondir")), 4096)) {
      std::string c = trimmed(std::string_view(*common).substr(0, common->find('\n')));
      if (!c.empty()) dir = is_absolute_path_text(c) ? c : join(dir, c);
    }
    return dir;
  }
  return std::nullopt;
}

}  // namespace

struct DirWalker::Frame {
  std::string report;    // the folder as reported (the start joined with `relative`)
  std::string relative;  // below the start
  std::string abs;       // absolute, what ignore patterns are matched against
  std::vector<platform::DirEntry> entries;
  std::size_t index = 0;
  std::size_t depth = 0;
  std::size_t layers_before = 0;
  bool git = false;      // git's rules apply here
  bool root_here = false;  // the folder holds a repository
  // leaves_out: rules here or above are not parsed yet; the rules leave out
  // this folder or one above it.
  bool pending = false;
  bool left_out = false;
};

struct DirWalker::Layer {
  std::string base;  // absolute folder the patterns are relative to, ending in "/"
  std::shared_ptr<const IgnoreFile> file;
  int kind = kDotIgnore;
};

DirWalker::DirWalker(std::filesystem::path start, WalkerOptions options)
    : start_(std::move(start)), options_(std::move(options)) {}

DirWalker::~DirWalker() = default;

std::shared_ptr<const IgnoreFile> DirWalker::rules(const std::filesystem::path& file) {
  if (!options_.parse_at_most) return load_ignore_file(file);
  auto ready = ignore_cache().load_ready(file, *options_.parse_at_most);
  if (!ready) {
    rules_pending_ = true;
    return nullptr;
  }
  return std::move(*ready);
}

void DirWalker::load_layer(const std::string& dir_abs, std::string_view file, int kind) {
  auto parsed = rules(as_path(join(dir_abs, file)));
  if (!parsed) return;
  layers_.push_back(Layer{folder_base(dir_abs), std::move(parsed), kind});
}

void DirWalker::load_exclude(const std::string& repo_root) {
  auto common = git_common_dir(repo_root);
  if (!common) return;
  auto parsed = rules(as_path(join(*common, "info/exclude")));
  if (parsed) layers_.push_back(Layer{folder_base(repo_root), std::move(parsed), kExclude});
}

// Folder `dir_abs` holds a repository: its exclude file and the global one
// apply below it.
static bool holds_repository(const std::vector<platform::DirEntry>& entries, const std::string& dir_abs) {
  for (const auto& e : entries) {
    if (e.name != ".git" && e.name != ".jj") continue;
    if (e.kind != platform::EntryKind::Link || platform::target_kind(as_path(join(dir_abs, e.name)))) return true;
  }
  return false;
}

// The same asked of the folder alone, without listing it.
static bool holds_repository_at(const std::string& dir_abs) {
  return platform::target_kind(as_path(join(dir_abs, ".git"))) || platform::target_kind(as_path(join(dir_abs, ".jj")));
}

void DirWalker::begin() {
  // Absolute paths are kept with '/' between names, as the walk joins them
  // and as ignore layers are matched, whatever separator the system prefers.
  std::error_code ec;
  auto abs = platform::path_to_generic_utf8(std::filesystem::absolute(start_, ec).lexically_normal());
  if (ec) abs = platform::path_to_generic_utf8(start_);
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  start_abs_ = abs;

  // The folders above the start, outermost first.
  std::vector<std::string> above;
  for (std::filesystem::path p = as_path(start_abs_).parent_path();; p = p.parent_path()) {
    if (p.empty() || platform::path_to_generic_utf8(p) == start_abs_) break;
    above.insert(above.begin(), platform::path_to_generic_utf8(p));
    if (p == p.parent_path()) break;
  }
  // The innermost repository at or above the start's parent.
  std::optional<std::size_t> repo;
  for (std::size_t i = above.size(); i-- > 0;) {
    if (holds_repository_at(above[i])) {
      repo = i;
      break;
    }
  }
  for (std::size_t i = 0; i < above.size(); ++i) {
    load_layer(above[i], ".ignore", kDotIgnore);
    if (repo && i >= *repo) load_layer(above[i], ".gitignore", kGitIgnore);
    if (repo && i == *repo) load_exclude(above[i]);
  }
  repo_above_ = repo.has_value();
  repo_root_above_ = repo ? above[*repo] : std::string();
}

std::optional<WalkEntry> DirWalker::next() {
  if (rules_pending_) return std::nullopt;
  if (!begun_) {
    prepare();
    WalkEntry start{start_, std::string(), platform::EntryKind::Directory, 0, false};
    auto kind = platform::target_kind(start_);
    if (!kind) {
      start.error = true;
      return start;
    }
    start.kind = *kind;
    if (*kind == platform::EntryKind::Directory && (!options_.max_depth || *options_.max_depth > 0))
      pending_dir_ = start;
    if (rules_pending_) return std::nullopt;
    return start;
  }
  for (;;) {
    if (pending_dir_) {
      WalkEntry dir = std::move(*pending_dir_);
      pending_dir_.reset();
      auto failed = enter(dir);
      if (rules_pending_) return std::nullopt;
      if (failed) return failed;
    }
    if (frames_.empty()) return std::nullopt;
    Frame& f = frames_.back();
    if (f.index == f.entries.size()) {
      layers_.resize(f.layers_before);
      frames_.pop_back();
      continue;
    }
    const platform::DirEntry& e = f.entries[f.index++];
    if (options_.skip_hidden && !e.name.empty() && e.name[0] == '.') continue;
    const bool is_dir = e.kind == platform::EntryKind::Directory;
    if (!layers_.empty() && ignored(join(f.abs, e.name), e.name, is_dir, f.git)) continue;
    WalkEntry w;
    w.path = as_path(join(f.report, e.name));
    w.relative = f.relative.empty() ? e.name : join(f.relative, e.name);
    w.kind = e.kind;
    w.depth = f.depth + 1;
    if (options_.keep && !options_.keep(w)) continue;
    if (is_dir && (!options_.max_depth || w.depth < *options_.max_depth)) pending_dir_ = w;
    return w;
  }
}

void DirWalker::add_global(const std::string& repo_root) {
  if (!global_loaded_) {
    global_loaded_ = true;
    std::optional<std::filesystem::path> config;
    if (auto common = git_common_dir(repo_root)) config = as_path(join(*common, "config"));
    if (auto path = global_excludes_file(config)) global_ = rules(*path);
  }
  if (global_) layers_.push_back(Layer{folder_base(repo_root), global_, kGlobal});
}

std::optional<WalkEntry> DirWalker::enter(const WalkEntry& dir) {
  auto entries = platform::read_directory(dir.path);
  if (!entries) {
    WalkEntry failed = dir;
    failed.error = true;
    return failed;
  }
  Frame f;
  f.report = platform::path_to_utf8(dir.path);
  f.relative = dir.relative;
  f.abs = dir.depth == 0 ? start_abs_ : join(frames_.back().abs, platform::path_to_utf8(dir.path.filename()));
  f.depth = dir.depth;
  f.root_here = holds_repository(*entries, f.abs);
  bool dot_ignore = false, git_ignore = false;
  for (const auto& e : *entries) {
    if (e.kind == platform::EntryKind::Directory) continue;
    dot_ignore |= e.name == ".ignore";
    git_ignore |= e.name == ".gitignore";
  }
  add_folder_rules(f, dot_ignore, git_ignore);
  f.entries = std::move(*entries);
  frames_.push_back(std::move(f));
  return std::nullopt;
}

// The rules that start at folder `f`, entered below the last frame.
void DirWalker::add_folder_rules(Frame& f, bool dot_ignore, bool git_ignore) {
  f.layers_before = layers_.size();
  const bool parent_git = frames_.empty() ? repo_above_ : frames_.back().git;
  f.git = parent_git || f.root_here;
  if (f.root_here) {
    load_exclude(f.abs);
    add_global(f.abs);
  }
  if (dot_ignore) load_layer(f.abs, ".ignore", kDotIgnore);
  if (f.git && git_ignore) load_layer(f.abs, ".gitignore", kGitIgnore);
}

void DirWalker::prepare() {
  begun_ = true;
  begin();
  if (repo_above_) add_global(repo_root_above_);
}

bool DirWalker::leaves_out(const std::filesystem::path& path, bool is_dir) {
  if (!begun_) {
    prepare();
    Frame start;
    start.abs = start_abs_;
    start.pending = std::exchange(rules_pending_, false);
    start.root_here = holds_repository_at(start_abs_);
    add_folder_rules(start, true, true);
    start.pending |= std::exchange(rules_pending_, false);
    frames_.push_back(std::move(start));
  }
  std::error_code ec;
  auto abs = platform::path_to_generic_utf8(std::filesystem::absolute(path, ec).lexically_normal());
  if (ec) abs = platform::path_to_generic_utf8(path);
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  const std::string base = folder_base(start_abs_);
  if (!abs.starts_with(base) || abs.size() == base.size()) return false;
  const std::string_view rel = std::string_view(abs).substr(base.size());

  // The folders kept from the last path that hold this one; frames_[k] is
  // the folder of the first k components.
  std::size_t depth = 1;
  while (depth < frames_.size()) {
    const std::string& relative = frames_[depth].relative;
    if (!(rel.starts_with(relative) && rel.size() > relative.size() && rel[relative.size()] == '/')) break;
    ++depth;
  }
  while (frames_.size() > depth) {
    layers_.resize(frames_.back().layers_before);
    frames_.pop_back();
  }
  // The folders below those, then the path's own name. A folder holding a
  // repository is where that checkout's walk starts: folders above it that
  // the rules leave out do not leave out what it holds.
  for (;;) {
    const Frame& parent = frames_.back();
    if (parent.pending) return false;
    const std::size_t from = parent.relative.empty() ? 0 : parent.relative.size() + 1;
    const std::size_t slash = rel.find('/', from);
    const std::string_view name = rel.substr(from, slash == std::string_view::npos ? slash : slash - from);
    Frame f;
    f.abs = join(parent.abs, name);
    if (slash == std::string_view::npos)
      return parent.left_out || (!layers_.empty() && ignored(f.abs, name, is_dir, parent.git));
    f.root_here = holds_repository_at(f.abs);
    f.left_out = !f.root_here && (parent.left_out || (!layers_.empty() && ignored(f.abs, name, true, parent.git)));
    f.relative = std::string(rel.substr(0, slash));
    add_folder_rules(f, true, true);
    f.pending = std::exchange(rules_pending_, false);
    frames_.push_back(std::move(f));
  }
}

bool DirWalker::ignored(const std::string& match_path, std::string_view name, bool is_dir, bool git) const {
  for (int kind = kDotIgnore; kind <= kGlobal; ++kind) {
    if (kind != kDotIgnore && !git) break;
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
      if (it->kind != kind || !match_path.starts_with(it->base)) continue;
      auto verdict = it->file->match(std::string_view(match_path).substr(it->base.size()), name, is_dir);
      if (verdict == IgnoreVerdict::Ignore) return true;
      if (verdict == IgnoreVerdict::Keep) return false;
    }
  }
  return false;
}

}  // namespace nolva::disk
