// Building the application: the App around the first agent, a hosted agent
// record for every started agent, a workspace per checkout, and dropping the
// workspaces no longer needed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app.hpp"

namespace nolva::app {

// Whether the App watches its root for changes; tests whose root is a shared
// folder leave it unwatched.
enum class WatchRoot : std::uint8_t { No, Yes };

App create_app(term::Terminal terminal, std::filesystem::path root, const HostLaunch& launch, Catalogue catalogue,
               const Look& look, const sync::Clock& clock = sync::SteadyClock::instance(),
               WatchRoot watch = WatchRoot::Yes);

// Under NO_COLOR (`no_color`): the marks that colour alone shows are drawn
// with modifiers too.
void set_no_color(App& app, bool no_color);

HostedAgent new_hosted_agent(term::Terminal terminal, std::filesystem::path dir, std::string name,
                             const sync::Clock& clock = sync::SteadyClock::instance());

Workspace new_workspace(std::filesystem::path dir, std::string label, bool watched, const std::string& host,
                        Theme theme);

void retain_workspaces(std::vector<Workspace>& workspaces, std::span<const bool> keep);

// The right view a Look's view number names.
RightView right_view_from(std::uint8_t number);

}  // namespace nolva::app
