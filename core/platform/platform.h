// Operating-system services the engine needs, each Windows call beside its POSIX twin.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// Number of logical processors, 0 when the system cannot tell.
unsigned hardware_threads();

// Bytes of physical memory, 0 when the system cannot tell.
uint64_t physical_memory_bytes();

// Sets the console window title (Windows); elsewhere there is no title to set.
void set_console_title(const char* title);

// Asks for background processing; falls back to below-normal priority. Returns false when
// neither request was granted.
bool lower_process_priority();

// A file's size as the runtime's stat reports it (0 for anything but a regular file, as the
// Windows runtime gives for directories), or -1 when stat fails.
int32_t file_size(const std::string& path);
bool file_exists(const std::string& path);

// True when the file may be rewritten. Root passes access(2) for every file, so a file whose
// mode grants no write permission at all counts as read-only too.
bool is_writable(const std::string& path);

// Modification time at full precision.
struct FileTime {
  int64_t seconds = -1;
  int64_t nanoseconds = 0;
  bool valid() const { return seconds >= 0; }
};
FileTime file_mtime(const std::string& path);
// Access time = now, modification time = saved.
bool restore_mtime(const std::string& path, const FileTime& saved);

// The folder named by "LOCALAPPDATA", or empty when it is not set. Preview files go only there.
std::string app_data_dir();
// Where temporary files go: the application-data folder, else the system's temporary directory.
std::string temp_dir();
// dir + separator + name.
std::string join_path(const std::string& dir, const std::string& name);

}  // namespace platform
