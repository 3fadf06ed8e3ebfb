#include "core/platform/file_attributes.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>
#include <vector>

namespace platform {
namespace {

bool unsupported(int error) { return error == ENOTSUP || error == ENOSYS; }

// Attribute names as one buffer of NUL-terminated strings; the list may grow between the calls.
template <typename List>
bool names_of(List list, std::vector<char>& names) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t n = list(nullptr, 0);
    if (n < 0) return unsupported(errno) ? (names.clear(), true) : false;
    names.resize(size_t(n));
    if (n == 0) return true;
    n = list(names.data(), names.size());
    if (n >= 0) {
      names.resize(size_t(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

template <typename Get>
bool value_of(Get get, std::vector<char>& value, bool& gone) {
  gone = false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t n = get(nullptr, 0);
    if (n < 0) {
      gone = errno == ENODATA;
      return gone;
    }
    value.resize(size_t(n));
    if (n == 0) return true;
    n = get(value.data(), value.size());
    if (n >= 0) {
      value.resize(size_t(n));
      return true;
    }
    if (errno != ERANGE) {
      gone = errno == ENODATA;
      return gone;
    }
  }
  return false;
}

bool listed(const std::vector<char>& names, const char* name) {
  for (size_t i = 0; i < names.size(); i += std::strlen(&names[i]) + 1)
    if (std::strcmp(&names[i], name) == 0) return true;
  return false;
}

}  // namespace

bool copy_extended_attributes(const std::string& source_path, int target_fd) {
  const char* source = source_path.c_str();
  std::vector<char> names;
  if (!names_of([&](char* b, size_t n) { return ::listxattr(source, b, n); }, names)) return false;

  std::vector<char> own;
  if (names_of([&](char* b, size_t n) { return ::flistxattr(target_fd, b, n); }, own)) {
    for (size_t i = 0; i < own.size(); i += std::strlen(&own[i]) + 1)
      if (!listed(names, &own[i])) ::fremovexattr(target_fd, &own[i]);  // best effort
  }

  std::vector<char> value, present;
  for (size_t i = 0; i < names.size(); i += std::strlen(&names[i]) + 1) {
    const char* name = &names[i];
    bool gone = false;
    if (!value_of([&](void* b, size_t n) { return ::getxattr(source, name, b, n); }, value, gone)) return false;
    if (gone) continue;  // removed since the listing
    if (::fsetxattr(target_fd, name, value.data(), value.size(), 0) == 0) continue;
    // The new file may hold the same value already, e.g. a security label the system gives every
    // new file in the folder and refuses to have set.
    if (!value_of([&](void* b, size_t n) { return ::fgetxattr(target_fd, name, b, n); }, present, gone) ||
        gone || present != value)
      return false;
  }
  return true;
}

}  // namespace platform
