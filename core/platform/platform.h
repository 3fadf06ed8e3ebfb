// Operating-system services the engine needs, each Windows call beside its POSIX twin.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Number of logical processors, 0 when the system cannot tell.
unsigned hardware_threads();

// Bytes of physical memory, 0 when the system cannot tell.
uint64_t physical_memory_bytes();

// Sets the console window title (Windows; the text is UTF-8); elsewhere there is no title to set.
void set_console_title(const char* title);

// Asks for background processing; falls back to below-normal priority. Returns false when
// neither request was granted.
bool lower_process_priority();

// What a path names, symbolic links followed.
enum class PathKind { kMissing, kFile, kDirectory, kOther };
PathKind path_kind(const std::string& path);

// Every entry of the folder tree under dir in walk order (a folder's entries right after it,
// subfolders included; links to folders are listed but not followed), each as dir joined with the
// names below it. A branch that cannot be read is skipped. Returns false when dir itself cannot
// be walked.
bool walk_tree(const std::string& dir, std::vector<std::string>& entries);
// The same walk, each entry handed to visit as it is met; the walk ends early when visit returns
// false.
bool walk_tree(const std::string& dir, const std::function<bool(const std::string& entry)>& visit);

// Opens a file for binary reading; nullptr when it cannot be opened.
std::FILE* open_for_reading(const std::string& path);

// Makes standard input and output carry bytes unchanged (Windows' runtime translates line ends
// on them unless told otherwise).
void binary_standard_streams();

// True when another program holds the file open in a way that keeps it from being replaced or
// read (a sharing mode without delete or read access on Windows). POSIX has no such lock.
bool in_use_by_another_program(const std::string& path);

// POSIX names may hold any byte but "/" and NUL; Windows names hold no control characters. So on
// Windows a carriage return before a line end in a list of names is the line end of a file written
// there, and a backslash shown in a report needs no escape (no escaped control character can be
// mistaken for it).
#ifdef _WIN32
constexpr bool kNamesMayHoldControlCharacters = false;
#else
constexpr bool kNamesMayHoldControlCharacters = true;
#endif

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
// The system's temporary directory.
std::string system_temp_dir();
// dir + separator + name.
std::string join_path(const std::string& dir, const std::string& name);

}  // namespace platform
