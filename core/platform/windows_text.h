// The Windows system boundary: UTF-8 paths and text of the engine to the UTF-16 the wide system
// calls take, and back. Windows builds only.
#pragma once
#ifdef _WIN32
#include <string>
#include <vector>

namespace platform {

std::wstring wide(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
std::string narrow(const wchar_t* utf16);

// The form of a path that every wide file call accepts at any length: absolute ("." and ".."
// resolved against the current folder, "/" turned into "\"), with the "\\?\" prefix ("\\?\UNC\"
// for a share) that lifts the 260-character limit. A path already in that form, or a device path
// ("\\.\"), is taken as it is.
std::wstring system_path(const std::string& utf8);

// The program's arguments (from wmain) as UTF-8 strings.
std::vector<std::string> utf8_arguments(int argc, wchar_t** argv);

}  // namespace platform
#endif
