#include "core/platform/process_control.h"

#include <mutex>
#include <windows.h>
#include <shellapi.h>

#include "core/platform/windows_text.h"

namespace platform {
namespace {

// The console's control handler is a plain function, so the one callback it calls has to live at
// namespace scope: set once, before the handler is installed, and only read afterwards.
std::function<void()> g_stop;
std::once_flag g_stop_once;

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // For a closing console the system ends the process once this returns: on_stop is where
      // the program finishes its work.
      std::call_once(g_stop_once, [] {
        if (g_stop) g_stop();
      });
      return TRUE;
    default: return FALSE;
  }
}

std::wstring quoted_argument(const std::wstring& arg) {
  // The quoting CommandLineToArgvW reverses: backslashes double only before a quote.
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

bool start_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::wstring command_line;
  for (const std::string& a : argv) {
    if (!command_line.empty()) command_line += L' ';
    command_line += quoted_argument(wide(a));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW | DETACHED_PROCESS,
                      nullptr, nullptr, &startup, &info))
    return false;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

bool open_with_default_handler(const std::string& url) {
  // A URL goes to the handler of its scheme; no shell parses it.
  const HINSTANCE done = ShellExecuteW(nullptr, L"open", wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(done) > 32;
}

void watch_for_stop(std::function<void()> on_stop) {
  g_stop = std::move(on_stop);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace platform
