// What a program that keeps its own state for a user needs from the system: the user's folders,
// files and folders private to the user, and plain listings of a folder. Each call has a POSIX
// and a Windows twin with the same contract; paths are UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The environment variable's value (UTF-8), empty when it is not set.
std::string environment(const std::string& name);

// The user's home folder ("HOME"; on Windows "USERPROFILE"), empty when it is not known.
std::string home_dir();

// Creates the folder and any missing parents; a folder created here is private to the user
// (0700; on Windows it inherits the user's profile folder's access list), and the folder itself
// is made private when it exists already. False when it cannot be made or is not a folder.
bool make_private_folder(const std::string& path);

// Writes the bytes to path as a file private to the user (0600): a fresh file beside it,
// flushed, then renamed over it, so a reader sees the old file or the new one, never a part.
bool write_private_file(const std::string& path, const std::vector<uint8_t>& bytes);
inline bool write_private_file(const std::string& path, const std::string& text) {
  return write_private_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Creates a new file with the bytes, as any file the user makes (the usual mode), only when no
// file of that name exists; flushed before it counts as written. False, with no file left behind,
// when the name is taken or the write fails.
bool write_new_file(const std::string& path, const std::vector<uint8_t>& bytes);

// Deletes a file (not a folder); true when it is gone, also when there was none.
bool remove_file(const std::string& path);

// Deletes an empty folder.
bool remove_empty_folder(const std::string& path);

struct FolderEntry {
  std::string name;
  bool folder = false;    // a folder, or a link to one
  bool file = false;      // a regular file, or a link to one
  uint64_t size = 0;      // of a file
};

// The entries of one folder ("." and ".." left out), in the system's order. False when the folder
// cannot be read.
bool list_folder(const std::string& path, std::vector<FolderEntry>& entries);

// The roots of the file system a folder browser starts from: "/" on POSIX, the drives on Windows
// ("C:\\", ...).
std::vector<std::string> file_system_roots();

// The folder that holds path (without a trailing separator, except for a root), or empty for a
// root itself.
std::string parent_folder(const std::string& path);

// An absolute form of path ("." and ".." resolved against the current folder), empty when the
// system cannot give one.
std::string absolute_path(const std::string& path);

}  // namespace platform
