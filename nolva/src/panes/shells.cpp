// The shells of a workspace: choosing and starting the program, drawing,
// keys, scrolling, titles and the hand-off of a command line.
#include "panes/shells.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "launch.hpp"
#include "panes/key_chords.hpp"
#include "platform/console_modes.hpp"
#include "platform/env.hpp"
#include "platform/path_text.hpp"
#include "program_lookup.hpp"
#include "text.hpp"

namespace nolva::panes {
namespace {

// Process-wide counter that open_shell draws from through take_shell_id; the first id handed out
// is 1, so the ShellSlot default of 0 never names an opened shell.
std::atomic<std::uint64_t> next_shell_id{1};

// Lowers only the bytes A–Z; every other byte, UTF-8 sequences included, passes through unchanged,
// so a label such as "PowerShell" can be compared with lower-case literals.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Picks the text by state: failed start, not started yet ("shell"), ended with its exit code, or
// running with its label. Shells::title splices the position in after a leading "shell", which
// only the not-started and running forms have.
std::string slot_title(const ShellSlot& s) {
  if (std::holds_alternative<ShellStartFailed>(s.state)) return "no shell · enter retries";
  const ShellSpawned* sp = s.spawned();
  if (!sp) return "shell";
  if (sp->terminal->exit) return fmt::format("exited ({}) · enter restarts · {}", sp->terminal->exit->code, sp->label);
  return fmt::format("shell · {}", sp->label);
}

// Handled only when the scroll call changed the view, so a key that moved nothing stays Ignored
// and can be handled elsewhere.
KeyOutcome moved(bool changed) { return changed ? KeyOutcome::Handled : KeyOutcome::Ignored; }


// Scrollback keys for a slot with a terminal; shell_key uses this only when the program is not
// running. A positive scroll_by goes back into history. A page is the last drawn height less one,
// at least 1: a 25-row area pages by 24, a 1-row area by 1.
KeyOutcome shell_scroll_key(ShellSlot& slot, const pty::KeyEvent& key) {
  ShellSpawned* sp = slot.spawned();
  if (!sp || has(key.modifiers, pty::KeyModifiers::Control)) return KeyOutcome::Ignored;
  pty::Session& session = sp->terminal->session;
  std::int64_t page = std::max<std::int64_t>(1, std::int64_t(slot.last_area.height) - 1);
  using pty::KeyCode;
  if (key.code == KeyCode::Up || is_char(key, 'k')) return moved(session.scroll_by(1));
  if (key.code == KeyCode::Down || is_char(key, 'j')) return moved(session.scroll_by(-1));
  if (key.code == KeyCode::PageUp || is_char(key, 'b')) return moved(session.scroll_by(page));
  if (key.code == KeyCode::PageDown || is_char(key, ' ')) return moved(session.scroll_by(-page));
  // Home asks for the largest possible offset, the oldest history the session has; End sets the
  // offset back to 0, the live screen.
  if (key.code == KeyCode::Home || is_char(key, 'g'))
    return moved(session.set_scrollback(std::numeric_limits<std::size_t>::max()));
  if (key.code == KeyCode::End || is_char(key, 'G')) return moved(session.set_scrollback(0));
  return KeyOutcome::Ignored;
}

// While the program runs, every key goes to it, and the view first jumps back to the live screen
// so what is typed can be seen. Otherwise only Enter does more than scroll: it starts the shell
// again in the last drawn area, replacing an ended terminal or a failed state.
KeyOutcome shell_key(ShellSlot& slot, const pty::KeyEvent& key) {
  if (slot.running()) {
    term::Terminal& t = *slot.spawned()->terminal;
    t.session.set_scrollback(0);
    (void)t.send_key(key);  // a console that refuses a key leaves the shell as it is
    return KeyOutcome::Handled;
  }
  if (key.code != pty::KeyCode::Enter) return shell_scroll_key(slot, key);
  // No area has been drawn yet, so there is no size to start at.
  if (slot.last_area.is_empty()) return KeyOutcome::Ignored;
  slot.state = start_shell(slot, slot.last_area);
  return KeyOutcome::Handled;
}

// A running program gets the mouse first; only when it does not report Handled do wheel events
// scroll the history, three lines a notch, for running and ended terminals alike.
KeyOutcome shell_mouse(ShellSlot& slot, const pty::MouseEvent& mouse) {
  if (slot.running()) {
    auto sent = slot.spawned()->terminal->send_mouse(mouse);
    if (sent && *sent == KeyOutcome::Handled) return KeyOutcome::Handled;
  }
  ShellSpawned* sp = slot.spawned();
  if (!sp) return KeyOutcome::Ignored;
  if (mouse.kind == pty::MouseEventKind::ScrollUp) return moved(sp->terminal->session.scroll_by(3));
  if (mouse.kind == pty::MouseEventKind::ScrollDown) return moved(sp->terminal->session.scroll_by(-3));
  return KeyOutcome::Ignored;
}

// Bracketed paste being on is taken as the shell sitting at its prompt; send_to_shell turns false
// into NotReady or Refused. The view returns to the live screen before that check, even when
// nothing is pasted.
bool shell_send_input(ShellSlot& slot, std::string_view text) {
  if (!slot.running()) return false;
  term::Terminal& t = *slot.spawned()->terminal;
  t.session.set_scrollback(0);
  if (!t.bracketed_paste()) return false;
  return t.session.paste(text).has_value();
}

// Stacked paragraphs: a heading, the programs tried, a hint chosen by folder_missing, and the last
// error when there is one. Each is wrapped to the width with a blank row between them, and drawing
// stops at the area's bottom, so a short area cuts off the later paragraphs.
void render_failure(const ShellStartFailed& failed, tui::Buffer& buffer, tui::Rect area) {
  auto dim = tui::fg(tui::colors::DarkGray);
  std::vector<std::pair<std::string, tui::Style>> paragraphs{
      {"No shell would start.", tui::fg(tui::colors::Red).add(tui::Modifier::Bold)},
      {fmt::format("Tried: {}", fmt::join(failed.tried, ", ")), dim},
      {failed.folder_missing ? "No program can start in a folder that is gone; press Enter to try again once it is back."
                             : "Set NOLVA_SHELL to the program you want, and press Enter to try again.",
       dim},
  };
  if (!failed.error.empty()) paragraphs.emplace_back(failed.error, dim);
  std::uint16_t row = 0;
  for (std::size_t p = 0; p < paragraphs.size() && row < area.height; ++p) {
    if (p > 0) ++row;  // the empty line between paragraphs
    for (const tui::Line& line : split_lines(paragraphs[p].first, area.width, paragraphs[p].second)) {
      if (row >= area.height) break;
      buffer.set_line(area.x, std::uint16_t(area.y + row), line, area.width);
      ++row;
    }
  }
}

}  // namespace

// On a failed exchange compare_exchange_weak reloads `id` with the current value, so the check for
// the maximum runs again on each retry. With the counter at 5 this returns 5 and leaves 6. The
// maximum is never returned, so id + 1 cannot wrap to 0.
std::uint64_t take_shell_id(std::atomic<std::uint64_t>& counter) {
  std::uint64_t id = counter.load();
  do {
    if (id == std::numeric_limits<std::uint64_t>::max())
      platform::fatal_error("this process exhausted every shell id");
  } while (!counter.compare_exchange_weak(id, id + 1));
  return id;
}

// The stem drops folder and extension: "/usr/bin/bash" gives "bash", "pwsh.exe" gives "pwsh". Each
// scalar that next_scalar reads is appended again with append_utf8.
std::string shell_label(const std::filesystem::path& program) {
  std::filesystem::path stem = program.stem();
  const std::string raw = platform::path_to_utf8(stem.empty() ? program : stem);
  std::string out;
  for (std::size_t i = 0; i < raw.size();) tui::append_utf8(out, tui::next_scalar(raw, i));
  return out;
}

ShellCandidate shell_candidate(std::string program) {
  ShellCandidate c{.program = std::move(program), .args = {}};
  // Matching on the lowered stem gives -NoLogo to "PowerShell.exe" and "/opt/pwsh" alike; every
  // other program gets no arguments.
  std::string label = ascii_lower(shell_label(platform::path_from_utf8(c.program)));
  if (label == "pwsh" || label == "powershell") c.args.emplace_back("-NoLogo");
  return c;
}

// On Windows shell_env is not consulted. On POSIX, $SHELL leads only when it is non-empty and
// find_on_path finds it: SHELL=/bin/zsh gives {"/bin/zsh", "bash", "sh"}, and an unset SHELL gives
// {"bash", "sh"}.
std::vector<std::string> default_shell_programs(const std::optional<std::string>& shell_env, PathStyle style) {
  if (style == PathStyle::Windows) return {"pwsh.exe", "powershell.exe", "cmd.exe"};
  std::vector<std::string> programs;
  if (shell_env && !shell_env->empty() && find_on_path(*shell_env)) programs.push_back(*shell_env);
  programs.emplace_back("bash");
  programs.emplace_back("sh");
  return programs;
}

// Only joins environment values into a path; whether the file exists is not checked here. An unset
// variable or any other label gives nullopt, so find_on_path gets no preferred path.
std::optional<std::filesystem::path> preferred_shell_path(
    std::string_view label, const std::function<std::optional<std::string>(std::string_view)>& env) {
  std::string lower = ascii_lower(label);
  if (lower == "powershell") {
    if (auto root = env("SystemRoot"))
      return platform::path_from_utf8(*root) / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
  } else if (lower == "pwsh") {
    if (auto files = env("ProgramFiles")) return platform::path_from_utf8(*files) / "PowerShell" / "7" / "pwsh.exe";
  } else if (lower == "cmd") {
    if (auto root = env("SystemRoot")) return platform::path_from_utf8(*root) / "System32" / "cmd.exe";
  }
  return std::nullopt;
}

// A set NOLVA_SHELL is the only candidate, even when it cannot be found, so a bad value ends on
// the failure screen rather than on a default shell.
ShellSlot new_shell_slot(const std::filesystem::path& dir, const std::optional<std::string>& shell_program,
                         std::uint64_t id) {
  // last_area stays empty until the slot is first drawn; render_shell starts the ShellNotStarted
  // slot then.
  ShellSlot slot{.state = ShellNotStarted{}, .dir = dir, .candidates = {}, .last_area = {}, .id = id};
  if (shell_program)
    slot.candidates.push_back(shell_candidate(*shell_program));
  else
    for (std::string& p : default_shell_programs(platform::env_var_unicode("SHELL")))
      slot.candidates.push_back(shell_candidate(std::move(p)));
  return slot;
}

// Each side is at least 1, so a zero-size area still gives the console a usable size. `error`
// keeps only the most recent failure's text.
ShellState start_shell(const ShellSlot& slot, tui::Rect area) {
  auto rows = std::max<std::uint16_t>(area.height, 1);
  auto columns = std::max<std::uint16_t>(area.width, 1);
  auto env = [](std::string_view name) { return platform::env_var(name); };
  std::string error;
  bool folder_missing = false;
  for (const ShellCandidate& c : slot.candidates) {
    auto file = find_on_path(c.program, preferred_shell_path(shell_label(platform::path_from_utf8(c.program)), env));
    if (!file) {
      error = file.error();
      continue;
    }
    auto launch = plan_launch(*file, c.args);
    if (!launch) {
      error = launch.error();
      continue;
    }
    // The label comes from the planned launch target, so the title names the program that is
    // actually run.
    std::string label = shell_label(launch->target);
    auto options = spawn_options_from_launch(*launch).with_name(label).with_cwd(slot.dir).with_size(rows, columns);
    auto terminal = term::spawn_terminal(std::move(options));
    if (!terminal) {
      error = terminal.error().describe();
      // The next candidate would meet the same missing folder.
      if (!terminal.error().source().missing_dir.empty()) {
        folder_missing = true;
        break;
      }
      continue;
    }
    // The first candidate that spawns wins; the rest are not tried.
    return ShellSpawned{.terminal = std::make_unique<term::Terminal>(std::move(*terminal)), .label = std::move(label)};
  }
  ShellStartFailed failed;
  // Lists every candidate, including any left untried after a missing folder ended the loop.
  for (const ShellCandidate& c : slot.candidates) failed.tried.push_back(c.program);
  failed.error = std::move(error);
  failed.folder_missing = folder_missing;
  return failed;
}

// Ids only grow, so a closed shell's id is never reused. The new shell goes at the end and becomes
// active whatever was active before.
std::uint64_t Shells::open_shell() {
  std::uint64_t id = take_shell_id(next_shell_id);
  shells_.push_back(new_shell_slot(dir_, shell_program_, id));
  active_ = id;
  return id;
}

// When the active shell is closed, the shell now at its index takes over, or the new last one when
// it was last: closing index 2 of 3 makes index 1 active. Closing any other shell leaves the
// active one as it is.
bool Shells::close_shell(std::uint64_t id) {
  auto it = std::ranges::find_if(shells_, [&](const ShellSlot& s) { return s.id == id; });
  if (it == shells_.end()) return false;
  std::size_t index = std::size_t(it - shells_.begin());
  shells_.erase(it);  // dropping the terminal ends the program and what it started
  if (shells_.empty())
    active_.reset();
  else if (active_ == id)
    active_ = shells_[std::min(index, shells_.size() - 1)].id;
  return true;
}

// NotReady covers a shell not started yet and a running one without bracketed paste; Refused
// covers an unknown id and a shell that ended or failed to start.
ShellSend Shells::send_to_shell(std::uint64_t id, std::string_view text) {
  ShellSlot* s = find(id);
  if (!s) return ShellSend::Refused;
  if (shell_send_input(*s, text)) return ShellSend::Pasted;
  if (std::holds_alternative<ShellNotStarted>(s->state) || s->running()) return ShellSend::NotReady;
  return ShellSend::Refused;
}

// Only the sign of `step` counts: negative moves back one, anything else forward one. Adding n - 1
// instead of subtracting 1 keeps the unsigned sum from wrapping: at index 0 of 3, stepping back
// gives (0 + 3 + 2) % 3 = 2.
void Shells::step_active(int step) {
  if (shells_.size() < 2 || !active_) return;
  auto it = std::ranges::find_if(shells_, [&](const ShellSlot& s) { return s.id == *active_; });
  if (it == shells_.end()) return;
  std::size_t n = shells_.size();
  std::size_t i = (std::size_t(it - shells_.begin()) + n + std::size_t(step < 0 ? n - 1 : 1)) % n;
  active_ = shells_[i].id;
}

// Pointers into shells_ are invalidated when a shell is opened or closed.
ShellSlot* Shells::find(std::uint64_t id) {
  for (auto& s : shells_)
    if (s.id == id) return &s;
  return nullptr;
}

ShellSlot* Shells::active_slot() { return active_ ? find(*active_) : nullptr; }
const ShellSlot* Shells::active_slot() const { return const_cast<Shells*>(this)->active_slot(); }

// Every spawned terminal's refusal is taken, but only the last one found in list order is
// returned.
std::optional<std::string> Shells::take_input_refusal() {
  std::optional<std::string> refusal;
  for (auto& s : shells_)
    if (ShellSpawned* sp = s.spawned())
      if (auto r = sp->terminal->take_input_refusal()) refusal = std::move(r);
  return refusal;
}

bool Shells::any_running() const {
  return std::ranges::any_of(shells_, [](const ShellSlot& s) { return s.running(); });
}

std::size_t Shells::running_count() const {
  return std::size_t(std::ranges::count_if(shells_, [](const ShellSlot& s) { return s.running(); }));
}

// True for a shell that has ended as well; false when it has not started or failed to start.
bool Shells::active_started() const {
  const ShellSlot* s = active_slot();
  return s && s->spawned();
}

bool Shells::takes_typing() const {
  const ShellSlot* s = active_slot();
  return s && s->running();
}

// With more than one shell, the 1-based position is added. "shell · bash" as the second of three
// becomes "shell 2/3 · bash" (substr(5) drops the leading "shell"), while other titles get a
// prefix: "shell 2/3 · exited (0) · …".
std::string Shells::title() const {
  const ShellSlot* s = active_slot();
  if (!s) return "no shell";
  std::string t = slot_title(*s);
  if (shells_.size() == 1) return t;
  std::size_t i = std::size_t(s - shells_.data()) + 1;
  if (t.starts_with("shell")) return fmt::format("shell {}/{}{}", i, shells_.size(), t.substr(5));
  return fmt::format("shell {}/{} · {}", i, shells_.size(), t);
}

void Shells::render(tui::Frame& frame, tui::Rect area) {
  if (area.is_empty()) return;
  ShellSlot* s = active_slot();
  if (!s) {
    frame.buffer.set_stringn(area.x, area.y, "No shell is open.", area.width, {});
    // The hint is drawn only when there is room for a blank row and then the hint.
    if (area.height > 2)
      frame.buffer.set_stringn(area.x, area.y + 2, "Use F1, S or F1, C to start a fresh shell.", area.width, {});
    return;
  }
  render_shell(*s, area, frame.buffer);
}

// last_area is set before the start so Enter and set_area have the drawn size. Only a
// ShellNotStarted slot starts here; a failed slot is drawn as its failure until Enter tries again.
void render_shell(ShellSlot& slot, tui::Rect area, tui::Buffer& buffer) {
  if (area.is_empty()) return;
  slot.last_area = area;
  if (std::holds_alternative<ShellNotStarted>(slot.state)) slot.state = start_shell(slot, area);
  if (ShellSpawned* sp = slot.spawned())
    term::draw_terminal(*sp->terminal, buffer, area);
  else if (auto* failed = std::get_if<ShellStartFailed>(&slot.state))
    render_failure(*failed, buffer, area);
}

// Every spawned terminal is polled, background ones too, but a redraw is asked for only when the
// active shell shows new output or is seen to exit on this tick.
bool Shells::tick() {
  bool changed = false;
  for (auto& s : shells_) {
    ShellSpawned* sp = s.spawned();
    if (!sp) continue;
    // Read before the poll, so exited_now is true only on the tick where the exit first appears.
    bool was_running = !sp->terminal->exit;
    bool output = sp->terminal->session.take_new_output();
    (void)sp->terminal->exit_status();  // a failed poll leaves it unknown; the next tick asks again
    bool exited_now = was_running && sp->terminal->exit;
    if (active_ == s.id && (output || exited_now)) changed = true;
  }
  return changed;
}

PaneResult<KeyOutcome> Shells::handle_key(const pty::KeyEvent& key) {
  ShellSlot* s = active_slot();
  return s ? shell_key(*s, key) : KeyOutcome::Ignored;
}

PaneResult<KeyOutcome> Shells::handle_mouse(const pty::MouseEvent& mouse) {
  ShellSlot* s = active_slot();
  return s ? shell_mouse(*s, mouse) : KeyOutcome::Ignored;
}

PaneResult<KeyOutcome> Shells::scroll_key(const pty::KeyEvent& key) {
  ShellSlot* s = active_slot();
  return s ? shell_scroll_key(*s, key) : KeyOutcome::Ignored;
}

// Only a running shell shows a caret; an ended one shows none.
std::optional<std::pair<std::uint16_t, std::uint16_t>> Shells::caret() const {
  const ShellSlot* s = active_slot();
  if (!s || !s->running()) return std::nullopt;
  return s->spawned()->terminal->cursor;
}

// The area is kept even when the program is not running, so Enter starts the shell at the new
// size. Only the active slot learns of it here; the others keep their last_area until they are
// drawn.
PaneResult<void> Shells::set_area(tui::Rect area) {
  ShellSlot* s = active_slot();
  if (!s) return {};
  s->last_area = area;
  if (s->running())  // a console that refuses the size keeps the old one
    (void)s->spawned()->terminal->session.resize(std::max<std::uint16_t>(area.height, 1),
                                                 std::max<std::uint16_t>(area.width, 1));
  return {};
}

// An ended shell's rows can still be read; a shell not started or failed gives none.
std::optional<std::string> Shells::rows_text(std::uint16_t first, std::uint16_t last) const {
  const ShellSlot* s = active_slot();
  if (!s || !s->spawned()) return std::nullopt;
  return s->spawned()->terminal->rows_text(first, last);
}

// Unlike send_to_shell, this neither checks for bracketed paste nor reports a failed paste: a
// running shell always makes this Handled.
PaneResult<KeyOutcome> Shells::paste(std::string_view text) {
  ShellSlot* s = active_slot();
  if (!s || !s->running()) return KeyOutcome::Ignored;
  term::Terminal& t = *s->spawned()->terminal;
  t.session.set_scrollback(0);
  (void)t.paste(text);
  return KeyOutcome::Handled;
}

}  // namespace nolva::panes
