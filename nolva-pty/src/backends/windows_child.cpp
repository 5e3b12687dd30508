// Starting a child on Windows: CreateProcessW, suspended, inside a job with
// kill-on-close, then resumed; the environment block; Windows error texts.
#include "nolva_pty/windows_child.hpp"

// The pseudo console came with Windows 10 1809.
#undef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000006
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <mutex>

#include "nolva_pty/windows_wide.hpp"

namespace nolva::pty::windows {

void track_job(Handle job, std::uint32_t pid) noexcept;  // windows_reaper.cpp

IoError error_from_code(unsigned long code) { return IoError{int(code), error_text(code)}; }

IoError last_error() { return error_from_code(::GetLastError()); }

namespace {

// Names compare as the system compares them: without regard to case.
std::wstring upper(std::wstring_view s) {
  std::wstring out(s);
  for (auto& c : out) c = wchar_t(std::towupper(c));
  return out;
}

std::wstring_view name_of(std::wstring_view entry) {
  // A leading "=" belongs to the name (the per-drive folders, "=C:=C:\x").
  const auto eq = entry.find(L'=', 1);
  return entry.substr(0, eq == std::wstring_view::npos ? entry.size() : eq);
}

// Creating inheritable handles and starting a child that inherits them is
// one step, so that no other start hands them to its child as well.
std::mutex g_start_mutex;

HANDLE handle(Handle h) { return reinterpret_cast<HANDLE>(h); }

Handle make_job() {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return 0;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(job);
    return 0;
  }
  return reinterpret_cast<Handle>(job);
}

}  // namespace

std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::wstring> entries;
  if (wchar_t* inherited = ::GetEnvironmentStringsW()) {
    for (const wchar_t* p = inherited; *p != L'\0'; p += std::wcslen(p) + 1) entries.emplace_back(p);
    ::FreeEnvironmentStringsW(inherited);
  }
  for (const auto& [name, value] : env) {
    const std::wstring wname = to_wide(name);
    const std::wstring key = upper(wname);
    std::erase_if(entries, [&](const std::wstring& e) { return upper(name_of(e)) == key; });
    entries.push_back(wname + L"=" + to_wide(value));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return upper(name_of(a)) < upper(name_of(b));
  });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

std::expected<StartedChild, IoError> start_in_job(const ChildStart& start) {
  const std::wstring application = start.application.wstring();
  std::wstring command_line = to_wide(start.command_line);
  if (command_line.size() > 32766) return std::unexpected(error_from_code(ERROR_FILENAME_EXCED_RANGE));
  std::wstring env = environment_block(start.env);
  const std::wstring cwd = start.cwd ? start.cwd->wstring() : std::wstring();

  const bool hosted = start.pseudo_console != 0;
  const DWORD attributes = hosted ? 1 : 0;
  SIZE_T list_size = 0;
  std::vector<char> list_storage;
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
  if (attributes > 0) {
    ::InitializeProcThreadAttributeList(nullptr, attributes, 0, &list_size);
    list_storage.resize(list_size);
    list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    if (!::InitializeProcThreadAttributeList(list, attributes, 0, &list_size)) return std::unexpected(last_error());
  }
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() {
      if (list != nullptr) ::DeleteProcThreadAttributeList(list);
    }
  } list_guard{list};
  HPCON console = reinterpret_cast<HPCON>(start.pseudo_console);
  if (hosted && !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console, sizeof console,
                                             nullptr, nullptr))
    return std::unexpected(last_error());

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.lpAttributeList = list;
  BOOL inherit = FALSE;
  if (hosted) {
    // The console's streams, never a pipe or file this process was given
    // (which a console program would otherwise inherit): marked as none, the
    // child takes the pseudo console's. Where this process's own streams
    // are a console they are left to be inherited, since wine's consoles
    // hand those to the console the child is attached to and honour nothing
    // else.
    DWORD mode = 0;
    if (!::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
      info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
      info.StartupInfo.hStdInput = INVALID_HANDLE_VALUE;
      info.StartupInfo.hStdOutput = INVALID_HANDLE_VALUE;
      info.StartupInfo.hStdError = INVALID_HANDLE_VALUE;
    }
  } else {
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = handle(start.std_in);
    info.StartupInfo.hStdOutput = handle(start.std_out);
    info.StartupInfo.hStdError = handle(start.std_err);
    inherit = TRUE;
  }

  const Handle job = make_job();
  PROCESS_INFORMATION pi{};
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  if (attributes > 0) flags |= EXTENDED_STARTUPINFO_PRESENT;
  if (!hosted) flags |= CREATE_NO_WINDOW;
  {
    std::lock_guard lock(g_start_mutex);
    std::vector<HANDLE> made_inheritable;
    if (inherit) {
      for (Handle h : {start.std_in, start.std_out, start.std_err}) {
        if (h != 0 && ::SetHandleInformation(handle(h), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
          made_inheritable.push_back(handle(h));
      }
    }
    const BOOL ok = ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, inherit, flags,
                                     env.data(), cwd.empty() ? nullptr : cwd.c_str(),
                                     &info.StartupInfo, &pi);
    const DWORD code = ok ? 0 : ::GetLastError();
    for (HANDLE h : made_inheritable) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    if (!ok) {
      if (job != 0) ::CloseHandle(handle(job));
      return std::unexpected(error_from_code(code));
    }
  }
  // Where the system refuses (a job nolva runs in that allows no nesting),
  // the child runs without: its owner still ends it itself.
  if (job != 0) (void)::AssignProcessToJobObject(handle(job), pi.hProcess);
  ::ResumeThread(pi.hThread);
  ::CloseHandle(pi.hThread);
  if (job != 0) track_job(job, pi.dwProcessId);
  return StartedChild{reinterpret_cast<Handle>(pi.hProcess), job, pi.dwProcessId};
}

std::uint32_t job_processes(Handle job) noexcept {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (job == 0 || !::QueryInformationJobObject(handle(job), JobObjectBasicAccountingInformation, &info, sizeof info,
                                               nullptr))
    return 0;
  return info.ActiveProcesses;
}

}  // namespace nolva::pty::windows
