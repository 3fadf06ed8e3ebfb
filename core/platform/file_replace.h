// The only way the engine writes over a file: the new bytes go to a fresh file beside the target,
// are checked and flushed, and then renamed over it. On any failure the target stays as it was and
// the fresh file is removed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// The system calls the writer uses; tests substitute failing ones.
struct WriteOps {
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*sync)(int fd);
};

// Replaces (or creates) the file at path with the given bytes. A symbolic link is followed, so the
// file it names is replaced and the link stays. The replacement keeps the original's permission
// bits, where the process may its owner, and its extended attributes (user.* attributes and POSIX
// ACLs among them). Returns false, leaving the target untouched, when anything fails, including an
// attribute of the original that cannot be carried over.
bool replace_file(const std::string& path, const uint8_t* data, size_t size,
                  const WriteOps* ops = nullptr);
inline bool replace_file(const std::string& path, const std::vector<uint8_t>& bytes,
                         const WriteOps* ops = nullptr) {
  return replace_file(path, bytes.data(), bytes.size(), ops);
}

// Reads a whole file. Returns false (and leaves out empty) when it cannot be read.
bool read_file(const std::string& path, std::vector<uint8_t>& out);

// What tells one state of a file from another: where it lives (device, inode), its size and its
// modification time; and how many names (hard links) it has.
struct FileIdentity {
  bool valid = false;
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtime_ns = 0;
  uint64_t links = 0;
};
// The identity of the file at path (a symbolic link is followed); not valid when stat fails.
FileIdentity file_identity(const std::string& path);
// Same file, same content as far as the system can tell: device, inode, size and modification
// time agree.
bool same_identity(const FileIdentity& a, const FileIdentity& b);

// Reads the whole file and, from the same open descriptor, its identity (when identity is given).
bool read_file(const std::string& path, std::vector<uint8_t>& out, FileIdentity* identity);

enum class ReplaceOutcome { kReplaced, kSourceChanged, kInUse, kFailed };
// Like replace_file, but right before the rename checks that the file at path is still the one
// that was read (same identity as expected): if it changed, for instance because its user saved
// it again meanwhile, nothing is replaced and kSourceChanged is returned. A file with more than
// one hard link is never replaced (kFailed): the new file would split it from its other names.
// kInUse: another program holds the file open in a way that forbids replacing it (Windows'
// sharing modes; never on POSIX); the file stays as it is.
ReplaceOutcome replace_file_if_unchanged(const std::string& path, const std::vector<uint8_t>& bytes,
                                         const FileIdentity& expected, const WriteOps* ops = nullptr);

// A uniquely named file created exclusively in a folder and deleted when the holder ends.
class TempFile {
 public:
  TempFile() = default;
  // Creates dir/<stem>-<unique><extension>; valid() tells whether that succeeded.
  TempFile(const std::string& dir, const std::string& stem, const std::string& extension);
  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool valid() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // Deletes the file now.
  void remove();

 private:
  std::string path_;
};

}  // namespace platform
