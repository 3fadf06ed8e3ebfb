#include "core/platform/platform.h"

#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <io.h>
#include <sys/utime.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

unsigned hardware_threads() { return std::thread::hardware_concurrency(); }

uint64_t physical_memory_bytes() {
#ifdef _WIN32
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? uint64_t(status.ullTotalPhys) : 0;
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page_size > 0 ? uint64_t(pages) * uint64_t(page_size) : 0;
#endif
}

void set_console_title(const char* title) {
#ifdef _WIN32
  SetConsoleTitleA(title);
#else
  (void)title;  // a POSIX terminal title would need escape codes on stdout; the engine prints nothing
#endif
}

bool lower_process_priority() {
#ifdef _WIN32
  HANDLE self = GetCurrentProcess();
  if (SetPriorityClass(self, PROCESS_MODE_BACKGROUND_BEGIN)) return true;
  return SetPriorityClass(self, BELOW_NORMAL_PRIORITY_CLASS) != 0;
#else
  // Background mode: the idle scheduling class, inherited by every thread started afterwards,
  // plus the lowest nice value for schedulers that ignore the class.
  sched_param param{};
  bool idle = sched_setscheduler(0, SCHED_IDLE, &param) == 0;
  if (setpriority(PRIO_PROCESS, 0, 19) == 0 || idle) return true;
  return setpriority(PRIO_PROCESS, 0, 10) == 0;
#endif
}

int32_t file_size(const std::string& path) {
#ifdef _WIN32
  struct _stat64 st;
  if (_stat64(path.c_str(), &st) != 0) return -1;
  return static_cast<int32_t>(st.st_size);
#else
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) return 0;
  return static_cast<int32_t>(st.st_size);
#endif
}

bool file_exists(const std::string& path) {
#ifdef _WIN32
  struct _stat64 st;
  return _stat64(path.c_str(), &st) == 0;
#else
  struct stat st;
  return stat(path.c_str(), &st) == 0;
#endif
}

bool is_writable(const std::string& path) {
#ifdef _WIN32
  return _access(path.c_str(), 2) == 0;
#else
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return access(path.c_str(), W_OK) == 0;
#endif
}

FileTime file_mtime(const std::string& path) {
  FileTime t;
#ifdef _WIN32
  struct _stat64 st;
  if (_stat64(path.c_str(), &st) != 0) return t;
  t.seconds = st.st_mtime;
#else
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return t;
  t.seconds = st.st_mtim.tv_sec;
  t.nanoseconds = st.st_mtim.tv_nsec;
#endif
  return t;
}

bool restore_mtime(const std::string& path, const FileTime& saved) {
  if (!saved.valid()) return false;
#ifdef _WIN32
  __utimbuf64 times;
  times.actime = _time64(nullptr);
  times.modtime = saved.seconds;
  return _utime64(path.c_str(), &times) == 0;
#else
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_NOW;
  times[1].tv_sec = static_cast<time_t>(saved.seconds);
  times[1].tv_nsec = static_cast<long>(saved.nanoseconds);
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
#endif
}

std::string app_data_dir() {
  const char* v = std::getenv("LOCALAPPDATA");
  return (v && *v) ? std::string(v) : std::string();
}

std::string temp_dir() {
  std::string dir = app_data_dir();
  if (!dir.empty()) return dir;
#ifdef _WIN32
  char buf[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof buf, buf);
  return n ? std::string(buf, n) : std::string(".");
#else
  const char* t = std::getenv("TMPDIR");
  return (t && *t) ? std::string(t) : std::string("/tmp");
#endif
}

std::string join_path(const std::string& dir, const std::string& name) {
#ifdef _WIN32
  const char sep = '\\';
#else
  const char sep = '/';
#endif
  if (dir.empty()) return name;
  if (dir.back() == sep || dir.back() == '/') return dir + name;
  return dir + sep + name;
}

}  // namespace platform
