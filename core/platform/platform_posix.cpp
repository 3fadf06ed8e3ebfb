// The POSIX twin of the platform layer.
#include "core/platform/platform.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

void set_console_title(const char* title) {
  (void)title;  // a POSIX terminal title would need escape codes on stdout; the engine prints nothing
}

uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page_size > 0 ? uint64_t(pages) * uint64_t(page_size) : 0;
}

bool lower_process_priority() {
  // Background mode: the idle scheduling class, inherited by every thread started afterwards,
  // plus the lowest nice value for schedulers that ignore the class.
  sched_param param{};
  bool idle = sched_setscheduler(0, SCHED_IDLE, &param) == 0;
  if (setpriority(PRIO_PROCESS, 0, 19) == 0 || idle) return true;
  return setpriority(PRIO_PROCESS, 0, 10) == 0;
}

PathKind path_kind(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec) return PathKind::kMissing;
  if (fs::is_regular_file(st)) return PathKind::kFile;
  if (fs::is_directory(st)) return PathKind::kDirectory;
  return st.type() == fs::file_type::not_found ? PathKind::kMissing : PathKind::kOther;
}

bool walk_tree(const std::string& dir, const std::function<bool(const std::string& entry)>& visit) {
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  for (fs::recursive_directory_iterator end; it != end;) {
    if (!visit(it->path().string())) break;
    it.increment(ec);
    if (ec) {
      // An entry that vanished or cannot be read ends only its own branch.
      ec.clear();
      if (it != end) it.pop(ec);
      if (ec) break;
    }
  }
  return true;
}

std::FILE* open_for_reading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

void binary_standard_streams() {}  // POSIX streams carry bytes as they are

bool in_use_by_another_program(const std::string&) { return false; }

int32_t file_size(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) return 0;
  return static_cast<int32_t>(st.st_size);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool is_writable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return access(path.c_str(), W_OK) == 0;
}

FileTime file_mtime(const std::string& path) {
  FileTime t;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return t;
  t.seconds = st.st_mtim.tv_sec;
  t.nanoseconds = st.st_mtim.tv_nsec;
  return t;
}

bool restore_mtime(const std::string& path, const FileTime& saved) {
  if (!saved.valid()) return false;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_NOW;
  times[1].tv_sec = static_cast<time_t>(saved.seconds);
  times[1].tv_nsec = static_cast<long>(saved.nanoseconds);
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::string app_data_dir() {
  const char* v = std::getenv("LOCALAPPDATA");
  return (v && *v) ? std::string(v) : std::string();
}

std::string system_temp_dir() {
  const char* t = std::getenv("TMPDIR");
  return (t && *t) ? std::string(t) : std::string("/tmp");
}

}  // namespace platform
