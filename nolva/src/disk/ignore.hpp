// Ignore files as git reads them (.gitignore, .git/info/exclude, the global
// excludes file) and .ignore files, which follow the same syntax: parsing a
// file into patterns, git's wildcard matching, and finding the global file.
// Which files apply where is the walker's business (disk/walker.hpp).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nolva::disk {

// git's wildmatch with WM_PATHNAME: "*", "?" and "[...]" never match "/";
// "**" between slashes (or at either end) matches any number of folders; a
// backslash makes the next character literal; POSIX classes such as
// [[:alpha:]] are known inside brackets.
bool wildmatch(std::string_view pattern, std::string_view text);

struct IgnorePattern {
  std::string glob;         // without "!", the trailing "/" and a leading "/"
  bool negated = false;     // "!": a match re-includes
  bool dir_only = false;    // trailing "/": matches folders only
  bool basename = false;    // no "/" left: matched against the final name at any depth
};

enum class IgnoreVerdict { None, Ignore, Keep };

// The patterns of one file, in file order; the last one that matches decides.
// Parsing also files each pattern under a literal piece a path must hold for
// it to match (a whole component, the final name, or the name's start or
// end), so that a path is tried only against the few patterns that could
// match it, however many the file holds.
class IgnoreFile {
 public:
  static IgnoreFile parse(std::string_view text);

  // `relative` is the path below the file's folder with "/" between
  // components; `name` its final component.
  IgnoreVerdict match(std::string_view relative, std::string_view name, bool is_dir) const;
  bool empty() const { return !index_; }
  const std::vector<IgnorePattern>& patterns() const;

  struct Index;

 private:
  std::shared_ptr<const Index> index_;  // none when the file holds no patterns
};

// Ignore files are read up to this size; a longer one is cut.
inline constexpr std::size_t kIgnoreFileCap = std::size_t(8) << 20;

// Parsed ignore files by path, kept from one call to the next and read again
// only when the file's identity (device, inode, size, modification time)
// changed. A file of many rules takes a while to parse: one caller parses
// it, and others asking for it meanwhile wait for that parse rather than
// repeat it. Safe from any thread.
class IgnoreCache {
 public:
  using Parser = std::function<IgnoreFile(std::string_view)>;
  explicit IgnoreCache(Parser parse = &IgnoreFile::parse);
  ~IgnoreCache();
  IgnoreCache(const IgnoreCache&) = delete;
  IgnoreCache& operator=(const IgnoreCache&) = delete;

  // The rules of the ignore file at `path`. None when it is missing, holds
  // no rules, or is not a regular file: a pipe or a terminal in its place is
  // never opened for reading.
  std::shared_ptr<const IgnoreFile> load(const std::filesystem::path& path);
  // The same for a caller that must not wait long: rules not yet parsed are
  // parsed here only when the file holds at most `parse_here` bytes and no
  // other thread is parsing it; otherwise nothing is read and the answer is
  // none (the rules are not ready).
  std::optional<std::shared_ptr<const IgnoreFile>> load_ready(const std::filesystem::path& path,
                                                              std::size_t parse_here);
  // Callers waiting for a parse under way on another thread.
  std::size_t waiting() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The program's one cache of ignore files.
IgnoreCache& ignore_cache();
// ignore_cache().load(path).
std::shared_ptr<const IgnoreFile> load_ignore_file(const std::filesystem::path& path);

// Whether a path read as text (a git file, a variable) is absolute: by the
// host's rule, or led by '/', which git takes as absolute on Windows too.
bool is_absolute_path_text(std::string_view text);

// The value of core.excludesFile in git config text, "~/" expanded with
// `home`; none when the text does not set it. The last setting wins.
std::optional<std::filesystem::path> excludes_file_setting(std::string_view config_text,
                                                           const std::optional<std::filesystem::path>& home);

// The user's own git config files, in the order git reads them:
// $XDG_CONFIG_HOME/git/config (else ~/.config/git/config), then ~/.gitconfig.
std::vector<std::filesystem::path> user_git_configs();

// Where git finds the global excludes file: core.excludesFile from the user's
// config files (and the repository's config when given), read without running
// git; else $XDG_CONFIG_HOME/git/ignore; else ~/.config/git/ignore.
std::optional<std::filesystem::path> global_excludes_file(const std::optional<std::filesystem::path>& repo_config);

}  // namespace nolva::disk
