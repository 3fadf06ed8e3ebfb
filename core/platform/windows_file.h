// Small pieces the Windows twins of the file calls share. Windows builds only.
#pragma once
#ifdef _WIN32
#include <cstdint>
#include <string>
#include <windows.h>

namespace platform {

// A handle closed when its holder ends.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Opens what the path names (links followed, folders too) only to look at it: no sharing
// conflict with any other holder.
HANDLE open_to_inspect(const std::wstring& system_path);

// What the system knows of the file a path names (links followed); device is set for a name
// such as "NUL" that is no file on a disk. False when the path names nothing.
bool file_information(const std::wstring& system_path, BY_HANDLE_FILE_INFORMATION& info,
                      bool* device = nullptr);

// A file time (100 ns units since 1601) as nanoseconds since 1970, and back.
int64_t unix_nanoseconds(FILETIME time);
FILETIME file_time(int64_t unix_nanoseconds);

}  // namespace platform
#endif
