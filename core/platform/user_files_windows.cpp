/*
 * Keeps a user's files and folders through wide Win32 calls, converting UTF-8 paths on the way in
 * and names back on the way out. Both writers create their file with CREATE_NEW, let write_whole
 * write and flush it, and close the handle before any rename or delete. make_private_folder climbs
 * through parent_folder until a parent exists or the result is empty.
 */
#include "core/platform/user_files.h"

#include <cstdlib>
#include <random>
#include <windows.h>

#include "core/platform/windows_file.h"
#include "core/platform/windows_text.h"

namespace platform {

std::string environment(const std::string& name) {
  const wchar_t* v = _wgetenv(wide(name).c_str());
  return v ? narrow(v) : std::string();
}

std::string home_dir() { return environment("USERPROFILE"); }

bool make_private_folder(const std::string& path) {
  if (path.empty()) return false;
  const std::wstring name = system_path(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::string parent = parent_folder(path);
  if (!parent.empty() && parent != path && GetFileAttributesW(system_path(parent).c_str()) == INVALID_FILE_ATTRIBUTES &&
      !make_private_folder(parent))
    return false;
  // The folder inherits the access list of the user's own folder it is made in (LOCALAPPDATA).
  return CreateDirectoryW(name.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

namespace {

// WriteFile takes a 32-bit length, hence pieces of at most 1 GiB; a short write counts as failure.
// The flush also runs for an empty vector, so true means flushed in either case.
bool write_whole(HANDLE h, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD piece = DWORD(bytes.size() - done > (1u << 30) ? (1u << 30) : bytes.size() - done);
    DWORD written = 0;
    if (!WriteFile(h, bytes.data() + done, piece, &written, nullptr) || written != piece) return false;
    done += written;
  }
  return FlushFileBuffers(h) != 0;
}

}  // namespace

bool write_new_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::wstring name = system_path(path);
  // Sharing mode 0 keeps others from opening the file while it is half written. CREATE_NEW fails
  // when the name exists, so the delete below only touches a file made here.
  OwnedHandle h(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return false;
  const bool ok = write_whole(h.get(), bytes);
  // The handle was opened without delete sharing, so the file could not be deleted while it stays
  // open.
  h.reset();
  if (!ok) DeleteFileW(name.c_str());
  return ok;
}

bool write_private_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::random_device device;
  const std::wstring target = system_path(path);
  // Built from the converted target, so both names lie in the same folder and the move stays on
  // one volume; MoveFileExW is not given the flag that would let it copy across volumes.
  const std::wstring temp = target + L".new-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(device());
  OwnedHandle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return false;
  bool ok = write_whole(h.get(), bytes);
  h.reset();
  if (ok) ok = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

bool remove_file(const std::string& path) {
  // A missing file and a missing folder on the way to it both count as gone.
  return DeleteFileW(system_path(path).c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND ||
         GetLastError() == ERROR_PATH_NOT_FOUND;
}

bool remove_empty_folder(const std::string& path) { return RemoveDirectoryW(system_path(path).c_str()) != 0; }

bool list_folder(const std::string& path, std::vector<FolderEntry>& entries) {
  // Trailing backslashes are dropped so that the pattern appended below does not get a doubled
  // separator.
  std::wstring folder = system_path(path);
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    const std::wstring name = data.cFileName;
    // continue in a do-while jumps to the condition, so FindNextFileW still moves on to the next
    // entry.
    if (name == L"." || name == L"..") continue;
    FolderEntry entry;
    entry.name = narrow(name);
    entry.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.file = !entry.folder && !(data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
    if (entry.file) entry.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return true;
}

std::vector<std::string> file_system_roots() {
  std::vector<std::string> roots;
  // Bit 0 is drive A, bit 1 is B and so on: a mask of 12 has bits 2 and 3 set and gives C and D. A
  // failed call returns 0 and so an empty list.
  const DWORD drives = GetLogicalDrives();
  for (int i = 0; i < 26; ++i)
    if (drives & (1u << i)) roots.push_back(std::string(1, char('A' + i)) + ":\\");
  return roots;
}

std::string parent_folder(const std::string& path) {
  std::string p = path;
  while (p.size() > 3 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  if (p.size() <= 3 && p.size() >= 2 && p[1] == ':') return "";  // a drive's root
  const size_t slash = p.find_last_of("\\/");
  if (slash == std::string::npos) return "";
  // "C:\a" has its last separator at index 2 and keeps it, giving "C:\", because "C:" alone would
  // mean the current folder of that drive.
  if (slash == 2 && p[1] == ':') return p.substr(0, 3);
  if (slash == 0) return p.substr(0, 1);
  return p.substr(0, slash);
}

std::string absolute_path(const std::string& path) {
  if (path.empty()) return "";
  const std::wstring in = wide(path);
  // With no buffer the call returns the size needed including the terminator, and on success the
  // second call returns the length without it: for "C:\a" that is 5, then 4. A got of n or more
  // means the path no longer fits, as when the current folder changed in between.
  const DWORD n = GetFullPathNameW(in.c_str(), 0, nullptr, nullptr);
  if (n == 0) return "";
  std::wstring out(n, L'\0');
  const DWORD got = GetFullPathNameW(in.c_str(), n, &out[0], nullptr);
  if (got == 0 || got >= n) return "";
  out.resize(got);
  return narrow(out);
}

}  // namespace platform
