// The look settings nolva.toml can set for an agent: the four enumerations
// and the record of five optional settings. Reading them from TOML is
// config/file.hpp; resolving them per agent is catalogue.hpp.
#pragma once

#include <cstdint>
#include <optional>

namespace nolva {

enum class View : std::uint8_t { Git, Files, Shell, Queue, Pad, Ask };
enum class Side : std::uint8_t { Left, Right };
enum class Theme : std::uint8_t { Dark, Light };
enum class AgentLayout : std::uint8_t { Auto, OneColumn, TwoColumns };

// The five look settings, each unset or holding the value written.
struct Wanted {
  std::optional<View> view;
  std::optional<Side> focus;
  std::optional<bool> zoom;
  std::optional<Theme> theme;
  std::optional<AgentLayout> agent_layout;

  friend bool operator==(const Wanted&, const Wanted&) = default;
};

// The application's right-view number for a view word (5, the diagnostics
// view, is never chosen by a setting).
constexpr std::uint8_t view_number(View v) {
  switch (v) {
    case View::Git: return 0;
    case View::Files: return 1;
    case View::Shell: return 2;
    case View::Queue: return 3;
    case View::Pad: return 4;
    case View::Ask: return 6;
  }
  return 0;
}

}  // namespace nolva
