// The Windows twin of the safe replacement: a fresh file beside the target, written through the
// same write and flush calls (the runtime's descriptors over a write-through handle), given the
// original's access control list, attributes and streams, then moved over it.
#include "core/platform/file_replace.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <random>
#include <windows.h>

#include "core/platform/file_attributes.h"
#include "core/platform/platform.h"
#include "core/platform/windows_file.h"
#include "core/platform/windows_text.h"

namespace platform {
namespace {

// May write less than asked; write_all comes back for the rest. A buffer of 2.5 GiB therefore
// takes at least three calls, and each count fits the int that _write returns.
ssize_t sys_write(int fd, const void* data, size_t size) {
  // The runtime's write takes an unsigned count; larger buffers go in pieces.
  const unsigned piece = size > (1u << 30) ? (1u << 30) : unsigned(size);
  return ::_write(fd, data, piece);
}
int sys_sync(int fd) { return ::_commit(fd); }
const WriteOps kSystemOps = {sys_write, sys_sync};

std::wstring unique_suffix() {
  // Fresh random bits for every name (no generator kept between calls); a collision only costs
  // another attempt, since the file is created exclusively.
  std::random_device device;
  // The first draw fills the upper 32 bits and the second the lower 32.
  const uint64_t random = (uint64_t(device()) << 32) ^ device();
  wchar_t buf[64];
  std::swprintf(buf, 64, L"%lu-%llx", static_cast<unsigned long>(GetCurrentProcessId()),
                static_cast<unsigned long long>(random));
  return buf;
}

// Creates a new file exclusively (retrying with other names on collision) and returns its handle;
// unique_out receives the part of the name between prefix and extension.
HANDLE create_exclusive(const std::wstring& prefix, const std::wstring& extension, DWORD access, DWORD flags,
                        std::wstring& unique_out) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring unique = unique_suffix();
    // CREATE_NEW fails if the name exists, which makes the creation exclusive. The share mode of 0
    // keeps others from opening the file's data until this handle is closed.
    HANDLE h = CreateFileW((prefix + unique + extension).c_str(), access, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      // Handing back only the unique part lets each caller rebuild the full name in its own form:
      // replace_checked as wide text, TempFile as narrow.
      unique_out = unique;
      return h;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

// Only backslashes count as separators. The result ends without one, so "C:\a.png" gives "C:", and
// replace_checked puts the backslash back when it builds the name.
std::wstring directory_of(const std::wstring& path) {
  size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring base_name(const std::wstring& path) {
  size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool write_all(int fd, const uint8_t* data, size_t size, const WriteOps& ops) {
  while (size > 0) {
    ssize_t n = ops.write(fd, data, size);
    // Zero counts as failure too, because a write that makes no progress could keep the loop
    // running forever.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity id;
  id.valid = true;
  id.device = info.dwVolumeSerialNumber;
  // The system hands out the file index and the size as 32-bit halves: a high part of 1 and a low
  // part of 2 make 4294967298.
  id.inode = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  id.size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  id.mtime_ns = unix_nanoseconds(info.ftLastWriteTime);
  id.links = info.nNumberOfLinks;
  return id;
}

// The file a symbolic link at path leads to; path itself when it is no link.
bool resolve_link(const std::wstring& path, std::wstring& target) {
  target = path;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A failed query, as for a file that doesn't exist yet, also counts as no link; look_at then
  // tells a missing file from a real error.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  OwnedHandle h(open_to_inspect(path));
  if (!h.valid()) return false;
  std::wstring buf(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD n = GetFinalPathNameByHandleW(h.get(), &buf[0], DWORD(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return false;
    // On success n is the length without the terminator, otherwise the size needed with it. A path
    // of 300 characters first gives 301 against the 260 available; the buffer grows to 302 and the
    // next call returns 300.
    if (n < buf.size()) {
      buf.resize(n);
      target = buf;
      return true;
    }
    buf.assign(n + 1, L'\0');
  }
  return false;
}

// What stands at a path. kMissing lets a plain replacement create the file, while kOther (a folder
// or a device, say) and kError stop it. The identity is filled in only for kFile.
enum class Look { kMissing, kFile, kOther, kError };
Look look_at(const std::wstring& path, FileIdentity& identity) {
  OwnedHandle h(open_to_inspect(path));
  if (!h.valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Look::kMissing : Look::kError;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.get(), &info)) return Look::kOther;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Look::kOther;
  identity = identity_of(info);
  return Look::kFile;
}

bool sharing_error(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// The replacement itself; with expected set, the target must still have that identity (and a
// single link) right before the move.
ReplaceOutcome replace_checked(const std::string& path, const uint8_t* data, size_t size,
                               const FileIdentity* expected, const WriteOps* ops) {
  if (!ops) ops = &kSystemOps;
  std::wstring target;
  if (!resolve_link(system_path(path), target)) return ReplaceOutcome::kFailed;

  FileIdentity before;
  const Look look = look_at(target, before);
  if (look == Look::kOther || look == Look::kError) return ReplaceOutcome::kFailed;
  const bool exists = look == Look::kFile;
  // Checked before anything is written, so a stale or multiply linked source costs no temporary
  // file. A target that has vanished counts as changed, not as one to create.
  if (expected) {
    if (!expected->valid || expected->links > 1) return ReplaceOutcome::kFailed;
    if (!exists || !same_identity(before, *expected)) return ReplaceOutcome::kSourceChanged;
  }

  std::wstring unique;
  const std::wstring prefix = directory_of(target) + L"\\." + base_name(target) + L".trimvex-";
  // WRITE_DAC and FILE_WRITE_ATTRIBUTES are there for copy_file_metadata, which sets the access
  // control list and the creation time through this same handle.
  OwnedHandle handle(create_exclusive(prefix, L".tmp", GENERIC_WRITE | READ_CONTROL | WRITE_DAC | FILE_WRITE_ATTRIBUTES,
                                      FILE_FLAG_WRITE_THROUGH, unique));
  if (!handle.valid()) return ReplaceOutcome::kFailed;
  const std::wstring temp = prefix + unique + L".tmp";
  // The runtime's descriptor owns the handle from here on; the handle stays usable until it closes.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_BINARY | _O_WRONLY);
  // The handle still belongs to the OwnedHandle here. It must be closed before the deletion, since
  // it shares the file with nobody.
  if (fd < 0) {
    handle.reset();
    DeleteFileW(temp.c_str());
    return ReplaceOutcome::kFailed;
  }
  // Giving up ownership prevents a second close, as _close below closes the handle too; h only
  // borrows it for the metadata copy.
  HANDLE h = handle.release();

  bool ok = write_all(fd, data, size, *ops);
  // Needs h open, so it comes before the close, and before the sync so that the flush follows
  // every change. A newly created target has nothing to copy.
  if (ok && exists) ok = copy_file_metadata(target, h, temp);
  if (ok) ok = ops->sync(fd) == 0;
  // The close must come before the move, because the open handle denies others the delete access a
  // rename needs.
  if (::_close(fd) != 0) ok = false;
  ReplaceOutcome outcome = ok ? ReplaceOutcome::kReplaced : ReplaceOutcome::kFailed;
  if (ok && expected) {
    // The last look before the move: a user who saved the file meanwhile keeps their bytes.
    FileIdentity now;
    // look_at opens the path afresh, so a different file saved under the same name shows up by its
    // index, not just by size or time.
    if (look_at(target, now) != Look::kFile || !same_identity(now, *expected))
      outcome = ReplaceOutcome::kSourceChanged;
    else if (now.links > 1)
      outcome = ReplaceOutcome::kFailed;
  }
  if (outcome == ReplaceOutcome::kReplaced &&
      !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Read at once, before another call can overwrite it. Access denied has several causes, a
    // read-only target among them, so it becomes kInUse only when in_use_by_another_program
    // confirms it.
    const DWORD error = GetLastError();
    outcome = sharing_error(error) || (error == ERROR_ACCESS_DENIED && in_use_by_another_program(narrow(target)))
                  ? ReplaceOutcome::kInUse
                  : ReplaceOutcome::kFailed;
  }
  // Every failure after the descriptor took over the handle ends here, so this one deletion covers
  // them all.
  if (outcome != ReplaceOutcome::kReplaced) DeleteFileW(temp.c_str());
  return outcome;
}

}  // namespace

bool replace_file(const std::string& path, const uint8_t* data, size_t size, const WriteOps* ops) {
  return replace_checked(path, data, size, nullptr, ops) == ReplaceOutcome::kReplaced;
}

ReplaceOutcome replace_file_if_unchanged(const std::string& path, const std::vector<uint8_t>& bytes,
                                         const FileIdentity& expected, const WriteOps* ops) {
  return replace_checked(path, bytes.data(), bytes.size(), &expected, ops);
}

FileIdentity file_identity(const std::string& path) {
  FileIdentity id;
  if (look_at(system_path(path), id) != Look::kFile) return FileIdentity{};
  return id;
}

bool same_identity(const FileIdentity& a, const FileIdentity& b) {
  return a.valid && b.valid && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.mtime_ns == b.mtime_ns;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) { return read_file(path, out, nullptr); }

bool read_file(const std::string& path, std::vector<uint8_t>& out, FileIdentity* identity) {
  out.clear();
  if (identity) *identity = FileIdentity{};
  // Sharing everything lets other programs go on writing, renaming or deleting the file during the
  // read; the identity is what lets a later replacement notice a change.
  OwnedHandle h(CreateFileW(system_path(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.valid()) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  // Taken before the first byte is read, so a save during the read that alters the size or write
  // time no longer matches it.
  const FileIdentity id = identity_of(info);
  // Keeps the cast below from cutting the size short: where size_t has 32 bits, files above
  // 2147483647 bytes are refused.
  if (id.size > SIZE_MAX / 2) return false;
  out.resize(static_cast<size_t>(id.size));
  size_t got = 0;
  while (got < out.size()) {
    const size_t left = out.size() - got;
    DWORD n = 0;
    // ReadFile counts in a DWORD, so large files arrive in pieces of at most 1 GiB. Zero bytes
    // before the expected size means the file shrank.
    if (!ReadFile(h.get(), out.data() + got, DWORD(left > (1u << 30) ? (1u << 30) : left), &n, nullptr) || n == 0)
      break;
    got += n;
  }
  if (got != out.size()) {
    out.clear();
    return false;
  }
  if (identity) *identity = id;
  return true;
}

TempFile::TempFile(const std::string& dir, const std::string& stem, const std::string& extension) {
  const std::string prefix = join_path(dir, stem + "-");
  std::wstring unique;
  // The handle closes when the constructor ends, which the file's users need, as it shares nothing
  // while open. On failure path_ stays empty and valid() is false.
  OwnedHandle h(create_exclusive(system_path(prefix), wide(extension), GENERIC_WRITE, 0, unique));
  if (h.valid()) path_ = prefix + narrow(unique) + extension;
}

TempFile::~TempFile() { remove(); }

// Emptying the source leaves one holder responsible for the deletion.
TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is deleted before the other's path is taken over, or nothing would
    // remember to delete it. The self-check above keeps an object from deleting its own file.
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

void TempFile::remove() {
  if (!path_.empty()) {
    DeleteFileW(system_path(path_).c_str());
    path_.clear();
  }
}

}  // namespace platform
