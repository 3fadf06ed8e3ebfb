/*
 * Queries a file's metadata through a short-lived handle and converts timestamps to and from Unix
 * nanoseconds. open_to_inspect leaves closing the handle to its caller; file_information wraps it
 * so that every return closes it.
 */
#include "core/platform/windows_file.h"

#include <limits>

namespace platform {
namespace {

constexpr int64_t kUnixEpochIn100ns = 116444736000000000LL;  // 1970-01-01 in file-time units

}  // namespace

HANDLE open_to_inspect(const std::wstring& system_path) {
  // Without the backup-semantics flag CreateFileW would not open a folder.
  return CreateFileW(system_path.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool file_information(const std::wstring& system_path, BY_HANDLE_FILE_INFORMATION& info, bool* device) {
  OwnedHandle h(open_to_inspect(system_path));
  if (!h.valid()) return false;
  if (GetFileType(h.get()) != FILE_TYPE_DISK) {
    // A caller that passes no device pointer gets a device reported as failure.
    if (!device) return false;
    *device = true;
    info = BY_HANDLE_FILE_INFORMATION{};
    return true;
  }
  if (device) *device = false;
  return GetFileInformationByHandle(h.get(), &info) != 0;
}

int64_t unix_nanoseconds(FILETIME time) {
  const int64_t units = int64_t((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime) - kUnixEpochIn100ns;
  const int64_t limit = std::numeric_limits<int64_t>::max() / 100;
  // Clamps first, because multiplying by 100 could overflow.
  if (units > limit) return std::numeric_limits<int64_t>::max();
  if (units < -limit) return std::numeric_limits<int64_t>::min();
  return units * 100;
}

FILETIME file_time(int64_t unix_nanoseconds) {
  // The division drops anything finer than 100 ns: 250 ns becomes 2 units past the epoch.
  const uint64_t units = uint64_t(unix_nanoseconds / 100 + kUnixEpochIn100ns);
  FILETIME t;
  t.dwLowDateTime = DWORD(units);
  t.dwHighDateTime = DWORD(units >> 32);
  return t;
}

}  // namespace platform
