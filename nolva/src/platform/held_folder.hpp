// A private folder this process made in the system's temporaries and holds
// open, so that what it writes there lands in that folder whatever its name
// has come to lead to: in a folder for temporaries that others may write,
// the name can be moved away and another folder, or a link, put in its
// place. Also the clearing of such folders a process left behind.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/dir.hpp"
#include "platform/files.hpp"

namespace nolva::platform {

class HeldFolder {
 public:
  HeldFolder() = default;
  HeldFolder(HeldFolder&& o) noexcept;
  HeldFolder& operator=(HeldFolder&& o) noexcept;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  ~HeldFolder() { close(); }

  // A new folder in the system's folder for temporaries named `prefix` and
  // a part no folder there had (create_private_temp_dir), held from the
  // moment it is made; an error when what is then at its name is not a
  // folder of this user's alone.
  static std::expected<HeldFolder, SysError> create(std::string_view prefix);

  bool open() const { return handle_ != kNone; }
  // The name it was made with.
  const std::filesystem::path& name() const { return name_; }
  // The path that leads into this folder, for this process and the programs
  // it starts, whatever is at its name now: on Linux the folder's entry in
  // /proc, on Windows the name (the held folder cannot be moved or removed
  // there). The name where the system has no such path.
  const std::filesystem::path& reach() const { return reach_; }
  // Whether the name still leads to this folder itself, not to a link.
  bool at_its_name() const;
  // Removes `names` from the folder (through reach), then the folder by its
  // name when the name still leads to it and nothing else is in it; closed
  // after. A folder moved away keeps whatever else is in it.
  void remove(std::span<const std::string_view> names) noexcept;
  void close() noexcept;

 private:
  static constexpr std::intptr_t kNone = -1;
  std::filesystem::path name_;
  std::filesystem::path reach_;
  std::intptr_t handle_ = kNone;
};

// Removes a folder that another run of this program left behind: `names` in
// it, then the folder, and only when it is a folder (not a link) that the
// current user alone may reach and that holds nothing but files of those
// names. Its whole listing is read before anything is removed: a folder
// that only looks like one left behind (something else in it, or one of the
// names not a plain file) is left whole, with an error. Nothing outside it
// is touched.
std::expected<void, SysError> remove_left_folder(const std::filesystem::path& folder,
                                                 std::span<const std::string_view> names);

// Whether a folder's entries are all plain files named one of `names`: what
// remove_left_folder may take away.
bool holds_only(std::span<const DirEntry> entries, std::span<const std::string_view> names);

}  // namespace nolva::platform
