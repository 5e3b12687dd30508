// The process environment and the per-user folders derived from it. This is
// the only place that reads the environment; everything else asks here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolva::platform {

// The raw value of an environment variable, or none when unset.
std::optional<std::string> env_var(std::string_view name);

// The value only when it is valid UTF-8 (the "valid Unicode" of the Windows
// build, where the environment is UTF-16).
std::optional<std::string> env_var_unicode(std::string_view name);

// The program's arguments after its own name, as UTF-8 on Windows (taken
// from the wide command line, since `argv` there is in the ANSI code page),
// and as the bytes they are on POSIX.
std::vector<std::string> program_args(int argc, char** argv);

// Every variable of the environment, in the order the system gives them.
std::vector<std::pair<std::string, std::string>> env_all();

// Sets a variable of the process's environment, or removes it; children
// started later inherit the change. False when the system refuses it (an
// empty name, a name holding '=' or NUL, a value holding NUL).
bool set_env_var(std::string_view name, std::string_view value);
bool unset_env_var(std::string_view name);

// The program's folder for nolva.toml, drafts/ and scratch/: on Windows
// %APPDATA%\nolva when APPDATA is absolute; on POSIX $XDG_CONFIG_HOME/nolva
// when that is absolute, else $HOME/.config/nolva when HOME is absolute;
// none otherwise.
std::optional<std::filesystem::path> profile_dir();
// The variables `profile_dir` is made from, as the user sets them here:
// "%APPDATA%" on Windows, "$XDG_CONFIG_HOME or $HOME" on POSIX.
std::string_view profile_dir_variables();

// The system's folder for temporaries: on Windows the one GetTempPathW
// names; on POSIX $TMPDIR when that is absolute, else /tmp.
std::filesystem::path temp_dir();

// The user's home folder when the variable names an absolute path: on
// Windows USERPROFILE, or HOME only when USERPROFILE is not set at all.
std::optional<std::filesystem::path> home_dir();

// The folder the process moves to once start-up has resolved everything, so
// that it holds no repository open: the Windows directory named by
// SystemRoot (none when that is unset), `/` on POSIX.
std::optional<std::filesystem::path> system_root_dir();

// The separator of PATH entries.
char path_list_separator();

bool is_valid_utf8(std::string_view s);

}  // namespace nolva::platform
