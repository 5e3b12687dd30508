// What both systems' held folders share: handing the hold from one owner to
// another, and what a left folder may hold to be removed.
#include "platform/held_folder.hpp"

#include <algorithm>
#include <utility>

namespace nolva::platform {

HeldFolder::HeldFolder(HeldFolder&& o) noexcept
    : name_(std::move(o.name_)), reach_(std::move(o.reach_)), handle_(std::exchange(o.handle_, kNone)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& o) noexcept {
  if (this != &o) {
    close();
    name_ = std::move(o.name_);
    reach_ = std::move(o.reach_);
    handle_ = std::exchange(o.handle_, kNone);
  }
  return *this;
}

bool holds_only(std::span<const DirEntry> entries, std::span<const std::string_view> names) {
  return std::ranges::all_of(entries, [&](const DirEntry& e) {
    return e.kind == EntryKind::File && std::ranges::find(names, std::string_view(e.name)) != names.end();
  });
}

}  // namespace nolva::platform
