#include "core/platform/windows_text.h"

#include <windows.h>

#include "core/platform/utf16.h"

namespace platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide characters are UTF-16 units on Windows");

std::wstring wide(const std::string& utf8) {
  const std::u16string units = utf8_to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(const std::wstring& utf16) {
  return utf16_to_utf8(std::u16string(utf16.begin(), utf16.end()));
}

std::string narrow(const wchar_t* utf16) { return utf16 ? narrow(std::wstring(utf16)) : std::string(); }

std::wstring system_path(const std::string& utf8) {
  std::wstring path = wide(utf8);
  if (path.empty()) return path;
  if (path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\\\.\\") == 0) return path;
  // The full path's length is only known from a first call; the folder may change in between
  // (another thread), so the call is repeated until the buffer was large enough.
  std::wstring full(MAX_PATH, L'\0');
  bool done = false;
  for (int attempt = 0; attempt < 4 && !done; ++attempt) {
    DWORD n = GetFullPathNameW(path.c_str(), DWORD(full.size()), &full[0], nullptr);
    if (n == 0) return path;  // let the call that uses it fail with the system's reason
    done = n < full.size();
    full.resize(done ? n : n + 1);
  }
  if (!done) return path;
  if (full.compare(0, 4, L"\\\\.\\") == 0 || full.compare(0, 4, L"\\\\?\\") == 0) return full;
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::vector<std::string> utf8_arguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  args.reserve(size_t(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i]));
  return args;
}

}  // namespace platform
