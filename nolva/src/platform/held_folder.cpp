// What both systems' held folders share: handing the hold from one owner to
// another.
#include "platform/held_folder.hpp"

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

}  // namespace nolva::platform
