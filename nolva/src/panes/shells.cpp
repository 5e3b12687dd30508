// The shells of a workspace: lazy start, drawing, keys, titles.
#include "panes/shells.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "platform/env.hpp"
#include "program_lookup.hpp"

namespace nolva::panes {
namespace {

std::atomic<std::uint64_t> next_shell_id{1};

PaneError pane_error(const term::TerminalError& e) { return e.to_pane_error(); }

std::string slot_title(const ShellSlot& s) {
  if (s.failure) return "no shell · enter retries";
  if (!s.terminal) return "shell";
  if (s.terminal->exit) return fmt::format("exited ({}) · enter restarts · {}", s.terminal->exit->code, s.label);
  return fmt::format("shell · {}", s.label);
}

}  // namespace

std::string shell_program(const std::optional<std::string>& shell_override) {
  if (shell_override && !shell_override->empty()) return *shell_override;
  if (auto shell = platform::env_var_unicode("SHELL"); shell && find_on_path(*shell)) return *shell;
  if (find_on_path("bash")) return "bash";
  return "sh";
}

std::uint64_t Shells::open_shell() {
  std::uint64_t id = next_shell_id.fetch_add(1);
  shells_.push_back(ShellSlot{.id = id});
  active_ = id;
  return id;
}

bool Shells::close_shell(std::uint64_t id) {
  auto it = std::ranges::find_if(shells_, [&](const ShellSlot& s) { return s.id == id; });
  if (it == shells_.end()) return false;
  std::size_t index = std::size_t(it - shells_.begin());
  shells_.erase(it);
  if (shells_.empty())
    active_.reset();
  else
    active_ = shells_[std::min(index, shells_.size() - 1)].id;
  return true;
}

void Shells::step_active(int step) {
  if (shells_.size() < 2 || !active_) return;
  auto it = std::ranges::find_if(shells_, [&](const ShellSlot& s) { return s.id == *active_; });
  if (it == shells_.end()) return;
  std::size_t n = shells_.size();
  std::size_t i = (std::size_t(it - shells_.begin()) + n + std::size_t(step < 0 ? n - 1 : 1)) % n;
  active_ = shells_[i].id;
}

ShellSlot* Shells::active_slot() {
  for (auto& s : shells_)
    if (active_ && s.id == *active_) return &s;
  return nullptr;
}
const ShellSlot* Shells::active_slot() const { return const_cast<Shells*>(this)->active_slot(); }

std::optional<std::string> Shells::take_input_refusal() {
  std::optional<std::string> refusal;
  for (auto& s : shells_)
    if (s.terminal)
      if (auto r = s.terminal->take_input_refusal()) refusal = std::move(r);
  return refusal;
}

bool Shells::any_running() const {
  return std::ranges::any_of(shells_, [](const ShellSlot& s) { return s.running(); });
}

bool Shells::active_started() const {
  const ShellSlot* s = active_slot();
  return s && s->terminal;
}

bool Shells::takes_typing() const {
  const ShellSlot* s = active_slot();
  return s && s->running();
}

std::string Shells::title() const {
  const ShellSlot* s = active_slot();
  if (!s) return "no shell";
  std::string t = slot_title(*s);
  if (shells_.size() == 1) return t;
  std::size_t i = std::size_t(s - shells_.data()) + 1;
  if (t.starts_with("shell")) return fmt::format("shell {}/{}{}", i, shells_.size(), t.substr(5));
  return fmt::format("shell {}/{} · {}", i, shells_.size(), t);
}

void Shells::start(ShellSlot& slot, tui::Rect area) {
  std::string program = shell_program(override_);
  slot.label = std::filesystem::path(program).filename().string();
  auto options = pty::SpawnOptions::make(program).with_name(slot.label).with_cwd(dir_).with_size(area.height,
                                                                                                  area.width);
  auto terminal = term::spawn_terminal(std::move(options));
  if (!terminal) {
    slot.failure = terminal.error().describe();
    return;
  }
  slot.failure.reset();
  slot.terminal = std::make_unique<term::Terminal>(std::move(*terminal));
}

void Shells::render(tui::Frame& frame, tui::Rect area) {
  if (area.is_empty()) return;
  ShellSlot* s = active_slot();
  if (!s) {
    frame.buffer.set_stringn(area.x, area.y, "No shell is open.", area.width, {});
    if (area.height > 2)
      frame.buffer.set_stringn(area.x, area.y + 2, "Use F1, S or F1, C to start a fresh shell.", area.width, {});
    return;
  }
  if (!s->terminal && !s->failure) start(*s, area);
  if (s->failure) {
    frame.buffer.set_stringn(area.x, area.y, "No shell would start.", area.width,
                             tui::fg(tui::colors::Red).add(tui::Modifier::Bold));
    if (area.height > 1)
      frame.buffer.set_stringn(area.x, area.y + 1, *s->failure, area.width, tui::fg(tui::colors::DarkGray));
    return;
  }
  s->last_area = area;
  term::draw_terminal(*s->terminal, frame.buffer, area);
}

bool Shells::tick() {
  bool changed = false;
  for (auto& s : shells_) {
    if (!s.terminal) continue;
    bool was_running = !s.terminal->exit;
    bool output = s.terminal->session.take_new_output();
    (void)s.terminal->exit_status();
    bool exited_now = was_running && s.terminal->exit;
    if (active_ && s.id == *active_ && (output || exited_now)) changed = true;
  }
  return changed;
}

PaneResult<KeyOutcome> Shells::handle_key(const pty::KeyEvent& key) {
  ShellSlot* s = active_slot();
  if (!s) return KeyOutcome::Ignored;
  if (s->running()) {
    auto r = s->terminal->send_key(key);
    if (!r) return std::unexpected(pane_error(r.error()));
    return KeyOutcome::Handled;
  }
  if (key.code == pty::KeyCode::Enter && key.modifiers == pty::KeyModifiers::None) {
    s->terminal.reset();
    s->failure.reset();
    return KeyOutcome::Handled;
  }
  return KeyOutcome::Ignored;
}

PaneResult<KeyOutcome> Shells::handle_mouse(const pty::MouseEvent& mouse) {
  ShellSlot* s = active_slot();
  if (!s || !s->running()) return KeyOutcome::Ignored;
  auto r = s->terminal->send_mouse(mouse);
  if (!r) return std::unexpected(pane_error(r.error()));
  return *r;
}

PaneResult<KeyOutcome> Shells::scroll_key(const pty::KeyEvent& key) {
  ShellSlot* s = active_slot();
  if (!s || !s->terminal) return KeyOutcome::Ignored;
  std::int64_t page = std::max<std::int64_t>(s->last_area.height > 1 ? s->last_area.height - 1 : 1, 1);
  std::int64_t delta = 0;
  switch (key.code) {
    case pty::KeyCode::Up: delta = 1; break;
    case pty::KeyCode::Down: delta = -1; break;
    case pty::KeyCode::PageUp: delta = page; break;
    case pty::KeyCode::PageDown: delta = -page; break;
    default: return KeyOutcome::Ignored;
  }
  return s->terminal->session.scroll_by(delta) ? KeyOutcome::Handled : KeyOutcome::Ignored;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> Shells::caret() const {
  const ShellSlot* s = active_slot();
  if (!s || !s->running()) return std::nullopt;
  return s->terminal->cursor;
}

PaneResult<void> Shells::set_area(tui::Rect area) {
  ShellSlot* s = active_slot();
  if (!s || !s->terminal || area.is_empty()) return {};
  auto r = s->terminal->session.resize(area.height, area.width);
  if (!r) return std::unexpected(PaneError{r.error().describe()});
  return {};
}

std::optional<std::string> Shells::rows_text(std::uint16_t first, std::uint16_t last) const {
  const ShellSlot* s = active_slot();
  if (!s || !s->terminal) return std::nullopt;
  return s->terminal->rows_text(first, last);
}

PaneResult<KeyOutcome> Shells::paste(std::string_view text) {
  ShellSlot* s = active_slot();
  if (!s || !s->running()) return KeyOutcome::Ignored;
  auto r = s->terminal->paste(text);
  if (!r) return std::unexpected(pane_error(r.error()));
  return KeyOutcome::Handled;
}

}  // namespace nolva::panes
