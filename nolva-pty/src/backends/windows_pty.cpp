// The pseudo console on Windows: CreatePipe pairs and CreatePseudoConsole,
// the child started on it in a job with kill-on-close (windows_child.cpp),
// ResizePseudoConsole, a reader of the output pipe, a writing thread for
// the input pipe, GetExitCodeProcess for the exit (no signals here), and
// ClosePseudoConsole on a thread of its own, since it waits until the
// console's last output has been read.
#include "windows_pty.hpp"

// The pseudo console came with Windows 10 1809.
#undef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000006
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "nolva_pty/command_line.hpp"
#include "nolva_pty/spawn_options.hpp"
#include "nolva_pty/windows_child.hpp"
#include "nolva_pty/windows_wide.hpp"

namespace nolva::pty::backend {

namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t as_int(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

void close_quietly(std::intptr_t& h) {
  if (h != 0) ::CloseHandle(as_handle(h));
  h = 0;
}

// The code for input refused at the bound: the system's own "queue full".
constexpr int kRefused = 10055;  // WSAENOBUFS

IoError hresult_error(HRESULT hr) { return IoError{int(hr), windows::error_text(DWORD(hr))}; }

// Runs `body` on a detached thread, or here when no thread can be made.
template <class F>
void run_detached(F body) {
  try {
    std::thread(body).detach();
  } catch (const std::system_error&) {
    body();
  }
}

}  // namespace

IoError error_from(int code) { return windows::error_from_code(DWORD(code)); }
IoError last_error() { return windows::last_error(); }
bool is_hangup(const IoError& e) { return e.code == ERROR_BROKEN_PIPE || e.code == ERROR_NO_DATA; }
IoError refused_error() { return error_from(kRefused); }
bool is_refused(const IoError& e) { return e.code == kRefused; }

// ----- the console -----------------------------------------------------------

struct Console {
  Console(HPCON h, std::uint16_t r, std::uint16_t c) : hpc(h), rows(r), cols(c) {}
  ~Console() {
    // Every holder has let go; a console not closed yet is closed here.
    if (!closed) ::ClosePseudoConsole(hpc);
  }

  // Closes the console once, on a thread of its own.
  static void close_async(const std::shared_ptr<Console>& self) {
    {
      std::lock_guard lock(self->mutex);
      if (self->closed) return;
      self->closed = true;
    }
    run_detached([self] { ::ClosePseudoConsole(self->hpc); });
  }

  HPCON hpc;
  std::mutex mutex;
  bool closed = false;  // guarded by `mutex`
  std::uint16_t rows;   // guarded by `mutex`
  std::uint16_t cols;   // guarded by `mutex`
};

std::expected<OpenedPty, IoError> open_pty(std::uint16_t rows, std::uint16_t cols) {
  HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
  if (!::CreatePipe(&in_read, &in_write, nullptr, 0)) return std::unexpected(last_error());
  if (!::CreatePipe(&out_read, &out_write, nullptr, 0)) {
    const IoError e = last_error();
    ::CloseHandle(in_read);
    ::CloseHandle(in_write);
    return std::unexpected(e);
  }
  HPCON hpc = nullptr;
  const HRESULT hr = ::CreatePseudoConsole(COORD{SHORT(cols), SHORT(rows)}, in_read, out_write, 0, &hpc);
  // The console keeps its own copies of its ends.
  ::CloseHandle(in_read);
  ::CloseHandle(out_write);
  if (FAILED(hr)) {
    ::CloseHandle(in_write);
    ::CloseHandle(out_read);
    return std::unexpected(hresult_error(hr));
  }
  auto console = std::make_shared<Console>(hpc, rows, cols);
  return OpenedPty{std::make_unique<PtyMaster>(console, as_int(in_write), as_int(out_read)),
                   std::make_unique<PtySlave>(console)};
}

PtyMaster::~PtyMaster() {
  close_quietly(input_);
  close_quietly(output_);
  Console::close_async(console_);
}

std::expected<void, IoError> PtyMaster::resize(std::uint16_t rows, std::uint16_t cols) {
  std::lock_guard lock(console_->mutex);
  if (console_->closed) return std::unexpected(error_from(ERROR_INVALID_HANDLE));
  const HRESULT hr = ::ResizePseudoConsole(console_->hpc, COORD{SHORT(cols), SHORT(rows)});
  if (FAILED(hr)) return std::unexpected(hresult_error(hr));
  console_->rows = rows;
  console_->cols = cols;
  return {};
}

std::expected<std::pair<std::uint16_t, std::uint16_t>, IoError> PtyMaster::size() const {
  // The system offers no query: the size is the one it was last given.
  std::lock_guard lock(console_->mutex);
  return std::pair<std::uint16_t, std::uint16_t>{console_->rows, console_->cols};
}

std::expected<std::unique_ptr<PtyWriter>, IoError> PtyMaster::take_writer(std::size_t bound) {
  if (input_ == 0) return std::unexpected(error_from(ERROR_BUSY));
  return std::make_unique<PtyWriter>(std::exchange(input_, 0), bound);
}

std::expected<std::unique_ptr<PtyReader>, IoError> PtyMaster::reader() {
  if (output_ == 0) return std::unexpected(error_from(ERROR_BUSY));
  return std::make_unique<PtyReader>(std::exchange(output_, 0));
}

// ----- output ------------------------------------------------------------------

PtyReader::~PtyReader() { close_quietly(pipe_); }

std::expected<std::size_t, IoError> PtyReader::read(std::span<char> buffer, PtyWriter*) {
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(as_handle(pipe_), buffer.data(), DWORD(buffer.size()), &got, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE) return 0;  // the console has closed
      return std::unexpected(error_from(int(code)));
    }
    if (got > 0) return std::size_t(got);
  }
}

// ----- input -------------------------------------------------------------------

struct PtyWriter::State {
  explicit State(HANDLE p, std::size_t bound) : pipe(p), queue(bound) {}
  ~State() { ::CloseHandle(pipe); }

  // Writes the queue's front piece by piece until told to stop; an error
  // (the console gone) empties the queue and refuses all later input.
  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      cv.wait(lock, [&] { return stopping || (!queue.empty() && !failure); });
      if (stopping) return;
      const std::string piece(queue.front());
      lock.unlock();
      std::size_t done = 0;
      DWORD code = 0;
      while (done < piece.size()) {
        DWORD n = 0;
        if (!::WriteFile(pipe, piece.data() + done, DWORD(piece.size() - done), &n, nullptr)) {
          code = ::GetLastError();
          break;
        }
        done += n;
      }
      lock.lock();
      if (code != 0) {
        failure = error_from(int(code));
        queue.clear();
      } else {
        queue.consume(done);
      }
    }
  }

  HANDLE pipe;
  mutable std::mutex mutex;
  std::condition_variable cv;
  InputQueue queue;                // guarded by `mutex`
  std::optional<IoError> failure;  // guarded by `mutex`
  bool stopping = false;           // guarded by `mutex`
};

PtyWriter::PtyWriter(std::intptr_t pipe, std::size_t bound)
    : state_(std::make_shared<State>(as_handle(pipe), bound)) {
  try {
    std::thread([state = state_] { state->run(); }).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::terminate();
  }
}

PtyWriter::~PtyWriter() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->cv.notify_one();
}

std::expected<void, IoError> PtyWriter::write(std::string_view bytes) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->failure) return std::unexpected(*state_->failure);
    if (!state_->queue.admits(bytes.size())) return std::unexpected(refused_error());
    state_->queue.push(bytes);
  }
  state_->cv.notify_one();
  return {};
}

void PtyWriter::answer(std::string_view bytes) { (void)write(bytes); }

std::size_t PtyWriter::queued() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size();
}

// ----- the child ---------------------------------------------------------------

ChildProcess::~ChildProcess() {
  // The job's kill-on-close ends whatever is still in it.
  windows::end_job(job_);
  close_quietly(process_);
}

std::expected<std::optional<ExitStatus>, IoError> ChildProcess::try_wait() {
  if (status_) return status_;
  const DWORD waited = ::WaitForSingleObject(as_handle(process_), 0);
  if (waited == WAIT_TIMEOUT) return std::optional<ExitStatus>{};
  if (waited != WAIT_OBJECT_0) return std::unexpected(last_error());
  DWORD code = 0;
  if (!::GetExitCodeProcess(as_handle(process_), &code)) return std::unexpected(last_error());
  status_ = ExitStatus{std::uint32_t(code), std::nullopt};
  return status_;
}

void ChildProcess::end_group() {
  windows::end_job(std::exchange(job_, 0));
  if (status_) return;
  // A child the system kept out of its job is ended on its own.
  ::TerminateProcess(as_handle(process_), 1);
  (void)::WaitForSingleObject(as_handle(process_), 2000);
  (void)try_wait();
}

namespace {

// The PATH the child searches: the one it is given, else this process's.
std::wstring search_path(const Command& command) {
  for (const auto& [name, value] : command.env) {
    if (name.size() == 4 && ::CompareStringOrdinal(windows::to_wide(name).c_str(), 4, L"PATH", 4, TRUE) == CSTR_EQUAL)
      return windows::to_wide(value);
  }
  const DWORD n = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (n == 0) return {};
  std::wstring out(n, L'\0');
  out.resize(::GetEnvironmentVariableW(L"PATH", out.data(), n));
  return out;
}

// The file to start: a name with a folder in it as it stands, a bare name
// from the folders of PATH (never the current folder), ".exe" added when it
// has no extension.
std::expected<std::wstring, IoError> application_for(const Command& command) {
  const std::wstring name = windows::to_wide(command.program);
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
  const std::wstring path = search_path(command);
  if (path.empty()) return std::unexpected(error_from(ERROR_FILE_NOT_FOUND));
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::SearchPathW(path.c_str(), name.c_str(), L".exe", DWORD(found.size()), found.data(), nullptr);
    if (n == 0) return std::unexpected(error_from(ERROR_FILE_NOT_FOUND));
    if (n < found.size()) {
      found.resize(n);
      return found;
    }
    found.resize(n);
  }
}

}  // namespace

std::expected<std::unique_ptr<ChildProcess>, IoError> spawn_child(const PtySlave& slave, const Command& command) {
  if (auto why = unsendable_part(command.program, command.args, windows::to_utf8(command.cwd.native()), command.env))
    return std::unexpected(IoError{ERROR_INVALID_PARAMETER, std::move(*why)});
  auto line = windows_command_line(command.program, command.args);
  if (!line) return std::unexpected(IoError{ERROR_INVALID_PARAMETER, std::move(line.error())});
  auto application = application_for(command);
  if (!application) return std::unexpected(application.error());

  windows::ChildStart start;
  start.application = std::filesystem::path(*application);
  start.command_line = std::move(*line);
  if (!command.cwd.empty()) start.cwd = command.cwd;
  start.env = command.env;
  start.pseudo_console = reinterpret_cast<windows::Handle>(slave.console()->hpc);
  auto started = windows::start_in_job(start);
  if (!started) return std::unexpected(started.error());

  // Once the child has exited its console is closed, so that the output
  // ends as it does on a POSIX console whose last holder is gone.
  HANDLE watched = nullptr;
  if (::DuplicateHandle(::GetCurrentProcess(), as_handle(started->process), ::GetCurrentProcess(), &watched,
                        SYNCHRONIZE, FALSE, 0)) {
    try {
      std::thread([watched, console = slave.console()] {
        ::WaitForSingleObject(watched, INFINITE);
        ::CloseHandle(watched);
        Console::close_async(console);
      }).detach();
    } catch (const std::system_error&) {
      // Without a watcher the output ends when the session closes the console.
      ::CloseHandle(watched);
    }
  }
  return std::make_unique<ChildProcess>(started->pid, started->process, started->job);
}

}  // namespace nolva::pty::backend
