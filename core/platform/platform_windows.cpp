// The Windows twin of the platform layer: wide system calls on UTF-8 paths in their long form.
#include "core/platform/platform.h"

#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <windows.h>

#include "core/platform/windows_file.h"
#include "core/platform/windows_text.h"

namespace platform {

void set_console_title(const char* title) { SetConsoleTitleW(wide(title).c_str()); }

uint64_t physical_memory_bytes() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? uint64_t(status.ullTotalPhys) : 0;
}

bool lower_process_priority() {
  HANDLE self = GetCurrentProcess();
  if (SetPriorityClass(self, PROCESS_MODE_BACKGROUND_BEGIN)) return true;
  return SetPriorityClass(self, BELOW_NORMAL_PRIORITY_CLASS) != 0;
}

PathKind path_kind(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info;
  bool device = false;
  if (!file_information(system_path(path), info, &device)) return PathKind::kMissing;
  if (device) return PathKind::kOther;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kDirectory : PathKind::kFile;
}

namespace {

struct FindHandle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~FindHandle() {
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
  }
};

bool dot_or_dot_dot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// One folder of the walk: its listing handle and its path as shown and as the system takes it.
struct Level {
  FindHandle find;
  std::string shown;
  std::wstring system;
};

HANDLE first_entry(const std::wstring& folder, WIN32_FIND_DATAW& data) {
  return FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                          FIND_FIRST_EX_LARGE_FETCH);
}

}  // namespace

bool walk_tree(const std::string& dir, const std::function<bool(const std::string& entry)>& visit) {
  // Depth-first with an explicit stack: a tree may be deeper than a thread's stack allows.
  std::vector<std::unique_ptr<Level>> stack;
  WIN32_FIND_DATAW data;
  {
    auto top = std::make_unique<Level>();
    top->shown = dir;
    top->system = system_path(dir);
    while (!top->system.empty() && top->system.back() == L'\\') top->system.pop_back();
    top->find.h = first_entry(top->system, data);
    if (top->find.h == INVALID_HANDLE_VALUE) return false;
    stack.push_back(std::move(top));
  }
  bool have = true;  // data holds an entry of the folder on top of the stack
  while (!stack.empty()) {
    Level& level = *stack.back();
    if (!have) {
      if (!FindNextFileW(level.find.h, &data)) {
        stack.pop_back();
        continue;
      }
    }
    have = false;
    if (dot_or_dot_dot(data.cFileName)) continue;
    const std::string name = narrow(data.cFileName);
    std::string shown = join_path(level.shown, name);
    if (!visit(shown)) break;
    // Links and junctions to folders are listed, not followed.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      auto child = std::make_unique<Level>();
      child->shown = std::move(shown);
      child->system = level.system + L"\\" + data.cFileName;
      child->find.h = first_entry(child->system, data);
      if (child->find.h != INVALID_HANDLE_VALUE) {  // an unreadable branch is skipped
        stack.push_back(std::move(child));
        have = true;
      }
    }
  }
  return true;
}

std::FILE* open_for_reading(const std::string& path) { return _wfopen(system_path(path).c_str(), L"rb"); }

void binary_standard_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

bool in_use_by_another_program(const std::string& path) {
  // Delete access is what a replacement needs; read access what reading needs. A holder whose
  // sharing mode grants either not makes the open fail with a sharing violation.
  const std::wstring name = system_path(path);
  for (DWORD access : {DWORD(DELETE), DWORD(GENERIC_READ)}) {
    HANDLE h = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      continue;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
  }
  return false;
}

int32_t file_size(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!file_information(system_path(path), info)) return -1;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;  // as the runtime's stat gives
  return static_cast<int32_t>((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
}

bool file_exists(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info;
  return file_information(system_path(path), info);
}

bool is_writable(const std::string& path) {
  // What the runtime's _access(path, 2) tests: the read-only attribute.
  BY_HANDLE_FILE_INFORMATION info;
  return file_information(system_path(path), info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
}

FileTime file_mtime(const std::string& path) {
  FileTime t;
  BY_HANDLE_FILE_INFORMATION info;
  if (!file_information(system_path(path), info)) return t;
  const int64_t ns = unix_nanoseconds(info.ftLastWriteTime);
  if (ns < 0) return t;
  t.seconds = ns / 1000000000;
  t.nanoseconds = ns % 1000000000;
  return t;
}

bool restore_mtime(const std::string& path, const FileTime& saved) {
  if (!saved.valid()) return false;
  HANDLE h = CreateFileW(system_path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME now, modified = file_time(saved.seconds * 1000000000 + saved.nanoseconds);
  GetSystemTimeAsFileTime(&now);
  const bool ok = SetFileTime(h, nullptr, &now, &modified) != 0;
  CloseHandle(h);
  return ok;
}

std::string app_data_dir() {
  const wchar_t* v = _wgetenv(L"LOCALAPPDATA");
  return (v && *v) ? narrow(v) : std::string();
}

std::string system_temp_dir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  return (n > 0 && n <= MAX_PATH + 1) ? narrow(std::wstring(buf, n)) : std::string(".");
}

}  // namespace platform
