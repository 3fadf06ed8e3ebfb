#include "core/platform/file_attributes.h"

#include <aclapi.h>
#include <vector>
#include <windows.h>

#include "core/platform/windows_file.h"

namespace platform {
namespace {

// Errors that mean "this file system has no such thing" rather than a failure.
bool unsupported(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

bool copy_access_control(HANDLE source, HANDLE target) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  DWORD error = GetSecurityInfo(source, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return unsupported(error);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  bool ok = GetSecurityDescriptorControl(descriptor, &control, &revision) != 0;
  if (ok) {
    // The inherited entries come from the folder, which both files share; only the file's own
    // entries and whether it inherits at all are its own.
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    error = SetSecurityInfo(target, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
    ok = error == ERROR_SUCCESS || unsupported(error);
  }
  LocalFree(descriptor);
  return ok;
}

bool copy_attributes_and_creation_time(HANDLE source, HANDLE target) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(source, &info)) return false;
  FILE_BASIC_INFO basic = {};
  basic.CreationTime.LowPart = info.ftCreationTime.dwLowDateTime;
  basic.CreationTime.HighPart = LONG(info.ftCreationTime.dwHighDateTime);
  // New content: the archive bit says so to backup programs, whatever the old file had.
  basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE | (info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  return SetFileInformationByHandle(target, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool copy_stream(const std::wstring& from, const std::wstring& to) {
  OwnedHandle in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.valid()) return false;
  OwnedHandle out(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) return false;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), buffer.data(), DWORD(buffer.size()), &got, nullptr)) return false;
    if (got == 0) break;
    DWORD put = 0;
    if (!WriteFile(out.get(), buffer.data(), got, &put, nullptr) || put != got) return false;
  }
  return FlushFileBuffers(out.get()) != 0;
}

bool copy_alternate_streams(const std::wstring& source, const std::wstring& target_path) {
  WIN32_FIND_STREAM_DATA stream;
  HANDLE find = FindFirstStreamW(source.c_str(), FindStreamInfoStandard, &stream, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF || unsupported(error);  // no streams, or none possible here
  }
  bool ok = true;
  do {
    const std::wstring name = stream.cStreamName;  // ":name:$DATA"; the file's own data is "::$DATA"
    if (name == L"::$DATA") continue;
    ok = copy_stream(source + name, target_path + name);
  } while (ok && FindNextStreamW(find, &stream));
  if (ok && GetLastError() != ERROR_HANDLE_EOF) ok = false;
  FindClose(find);
  return ok;
}

}  // namespace

bool copy_file_metadata(const std::wstring& source, void* target_handle, const std::wstring& target_path) {
  HANDLE target = static_cast<HANDLE>(target_handle);
  // Reading the security descriptor and attributes needs no sharing with other holders.
  OwnedHandle from(CreateFileW(source.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!from.valid()) return false;
  return copy_access_control(from.get(), target) && copy_attributes_and_creation_time(from.get(), target) &&
         copy_alternate_streams(source, target_path);
}

}  // namespace platform
