// What a typed new-file name means: refused (with the sentence why), an
// existing file to open instead, or a file to create with the folders made on
// the way. Also the line ending a new file takes from its neighbours. Nothing
// here creates anything; the edit session does.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "disk/name_rules.hpp"
#include "disk/open.hpp"

namespace nolva::disk {

struct NewFileCheck {
  struct Refused {
    std::string message;
    friend bool operator==(const Refused&, const Refused&) = default;
  };
  struct Exists {
    std::filesystem::path path;  // canonical
    friend bool operator==(const Exists&, const Exists&) = default;
  };
  struct Create {
    std::filesystem::path path;
    std::optional<std::string> new_dirs;  // "a/b/" when a and b are to be made
    friend bool operator==(const Create&, const Create&) = default;
  };
  using Result = std::variant<Refused, Exists, Create>;
  Result result;
};

// The refusal of a name by its text alone, before the disk is asked.
std::optional<std::string> name_refusal(std::string_view name, NameRules rules);

NewFileCheck check_new_file_name(const std::filesystem::path& root, const std::filesystem::path& directory,
                                 std::string_view name, NameRules rules = kNativeNameRules);

// Whether a component below the root's own components is `.git` in any case.
bool inside_git(const std::filesystem::path& root, const std::filesystem::path& path);

// Case-blind equality by simple Unicode lower-case mapping.
bool eq_ignore_case(std::string_view a, std::string_view b);

// The line ending of the first text file of the folder, in path order, among
// the first 32 regular files; none when none decides.
std::optional<LineEnding> neighbour_line_ending(const std::filesystem::path& directory);

}  // namespace nolva::disk
