// Whether an index holds a submodule, read from its bytes: a `git status`
// through the view's copy runs a `git status` in each submodule that
// inherits leave to write, and that one would write the submodule's own
// index, so a copy with submodules is read another way.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace nolva::panes::git {

// The bytes of an object name in a repository of that format ("sha1",
// "sha256"); none for a format not known here.
std::optional<std::size_t> object_name_bytes(std::string_view format);

// Whether an index file (versions 2 to 4, object names of `name_bytes`)
// has a submodule among its entries; none when that cannot be told from it:
// bytes not of an index, or a split index, whose shared part holds entries
// elsewhere.
std::optional<bool> index_has_submodules(std::string_view index, std::size_t name_bytes);

}  // namespace nolva::panes::git
