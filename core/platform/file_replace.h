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
// bits and, where the process may, its owner. Returns false, leaving the target untouched, when
// anything fails.
bool replace_file(const std::string& path, const uint8_t* data, size_t size,
                  const WriteOps* ops = nullptr);
inline bool replace_file(const std::string& path, const std::vector<uint8_t>& bytes,
                         const WriteOps* ops = nullptr) {
  return replace_file(path, bytes.data(), bytes.size(), ops);
}

// Reads a whole file. Returns false (and leaves out empty) when it cannot be read.
bool read_file(const std::string& path, std::vector<uint8_t>& out);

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
