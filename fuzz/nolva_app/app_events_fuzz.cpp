// Routes arbitrary console events through one application (the hub, the
// selection, the views, focus and layout) and draws a frame after each batch:
// no input may crash the loop's routing or the renderer.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "app/build.hpp"
#include "app/render.hpp"
#include "app/routing.hpp"

namespace {

using namespace nolva;

// Shells the views start end at once, so that none is left running.
constexpr std::string_view kShell = "/bin/true";

// The run's own empty folder, removed at its end: the application walks and
// watches its root, and the temporary folder itself may hold any number of
// others' files.
struct ScratchRoot {
  std::filesystem::path path;
  ScratchRoot() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() /
           ("nolva-app-fuzz-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~ScratchRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

App* shared_app() {
  // Made first, so that it outlives the application.
  static const ScratchRoot root;
  static std::unique_ptr<App> app = [] {
    auto options = pty::SpawnOptions::make("/bin/sh").with_args({"-c", "exec cat >/dev/null"}).with_name("sh");
    auto terminal = term::spawn_terminal(std::move(options));
    if (!terminal) std::abort();
    HostLaunch launch{.name = "sh", .host = "sh", .preset_args = {}, .user_args = {}, .launch = {}};
    auto made = std::make_unique<App>(app::create_app(std::move(*terminal), root.path, launch, {}, Look{}));
    made->write_clipboard = [](std::string_view) { return true; };
    made->workspaces.front().shells = panes::Shells(root.path, std::string(kShell));
    return made;
  }();
  return app.get();
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
};

pty::Event next_event(Reader& r) {
  std::uint8_t kind = r.byte() % 8;
  auto mods = pty::KeyModifiers(r.byte() & 0x7);
  switch (kind) {
    case 0:
    case 1:
    case 2: {
      std::uint8_t b = r.byte();
      char32_t c = "abcdefgjklnopqstvwxyzGJKQ? \\"[b % 28];
      return pty::KeyEvent::character(c, mods);
    }
    case 3: return pty::KeyEvent::function(std::uint8_t(1 + r.byte() % 12), mods);
    case 4: return pty::KeyEvent::key(pty::KeyCode(r.byte() % 18), mods);
    case 5: {
      pty::MouseEvent m;
      m.kind = pty::MouseEventKind(r.byte() % 8);
      m.button = pty::MouseButton(r.byte() % 3);
      m.column = r.byte();
      m.row = r.byte() % 64;
      m.modifiers = mods;
      return m;
    }
    case 6: return pty::PasteEvent{std::string(1 + r.byte() % 8, 'p')};
    default: return pty::ResizeEvent{std::uint16_t(r.byte()), std::uint16_t(r.byte() % 80)};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  App& app = *shared_app();
  Reader r{data, size};
  tui::Rect screen{0, 0, 120, 40};
  while (r.more()) {
    pty::Event event = next_event(r);
    if (auto* resize = std::get_if<pty::ResizeEvent>(&event)) screen = tui::Rect{0, 0, resize->columns, resize->rows};
    auto routed = app::route_input(app, event);
    if (!routed) continue;
    tui::Buffer buffer(screen);
    tui::Frame frame{buffer};
    app::render_app(app, frame);
  }
  // Leave the shared application as a new run would find it.
  app.hub = HubState::Closed;
  app.selection.reset();
  app.verbatim_next = false;
  for (auto& ws : app.workspaces) ws.shells = panes::Shells(ws.dir, std::string(kShell));
  return 0;
}
