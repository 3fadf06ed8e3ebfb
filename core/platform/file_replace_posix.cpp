/*
 * Replaces files on POSIX by writing a complete new file beside the old one and renaming it into
 * place, and reads files together with the identity such a replacement can check. Both public
 * replacers run through replace_checked, which resolves a link, writes and dresses the new file,
 * syncs it, closes it and renames it, in that order. A caller that must not overwrite newer
 * content reads with an identity first and hands it back as expected. Writing and syncing go
 * through WriteOps, while the other system calls are made directly.
 */
#include "core/platform/file_replace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/file_attributes.h"
#include "core/platform/platform.h"

namespace platform {
namespace {

ssize_t sys_write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int sys_sync(int fd) { return ::fsync(fd); }
const WriteOps kSystemOps = {sys_write, sys_sync};

std::string unique_suffix() {
  // Fresh random bits for every name (no generator kept between calls); a collision only costs
  // another attempt, since the file is created exclusively.
  std::random_device device;
  const uint64_t random = (uint64_t(device()) << 32) ^ device();
  // The longest text is 11 characters of process id, a dash and 16 hex digits, 28 in all, so 48
  // leaves room.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d-%llx", static_cast<int>(getpid()),
                static_cast<unsigned long long>(random));
  return buf;
}

// Opens a new file exclusively; retries with other names on collision.
int create_exclusive(const std::string& prefix, const std::string& extension, mode_t mode,
                     std::string& path_out) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix + unique_suffix() + extension;
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      path_out = candidate;
      return fd;
    }
    // Only a taken name is worth another try; a missing folder or a refused permission would fail
    // the same way each time.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// The folder to create the new file in: "a.png" gives ".", "/a.png" gives "/" and "/x/a.png" gives
// "/x".
std::string directory_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_all(int fd, const uint8_t* data, size_t size, const WriteOps& ops) {
  while (size > 0) {
    // A write may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted call wrote nothing and is repeated; a count of zero is a failure, since
    // repeating it might never end.
    ssize_t n = ops.write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

FileIdentity identity_of(const struct stat& st) {
  FileIdentity id;
  id.valid = true;
  id.device = uint64_t(st.st_dev);
  id.inode = uint64_t(st.st_ino);
  id.size = uint64_t(st.st_size);
  id.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.links = uint64_t(st.st_nlink);
  return id;
}

// The replacement itself; with expected set, the target must still have that identity (and a
// single link) right before the rename.
ReplaceOutcome replace_checked(const std::string& path, const uint8_t* data, size_t size,
                               const FileIdentity* expected, const WriteOps* ops) {
  if (!ops) ops = &kSystemOps;
  std::string target = path;
  struct stat lst;
  // A rename acts on the name itself, so without resolving the link here the new file would take
  // the link's place. A link that leads nowhere makes realpath fail and ends the replacement.
  if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return ReplaceOutcome::kFailed;
    target = resolved;
    std::free(resolved);
  }

  struct stat st;
  bool exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return ReplaceOutcome::kFailed;
  // This early check saves writing a file that could not be used; the one before the rename still
  // decides.
  if (expected) {
    if (!expected->valid || expected->links > 1) return ReplaceOutcome::kFailed;
    if (!exists || !same_identity(identity_of(st), *expected)) return ReplaceOutcome::kSourceChanged;
  }

  std::string temp;
  // For "/x/a.png" the name starts with "/x/.a.png.trimvex-". The same folder keeps the rename
  // inside one file system, which rename requires.
  std::string prefix = directory_of(target) + "/." + base_name(target) + ".trimvex-";
  // A new file gets the usual mode through the umask; a replacement starts private and then takes
  // the original's bits.
  int fd = create_exclusive(prefix, ".tmp", exists ? 0600 : 0666, temp);
  if (fd < 0) return ReplaceOutcome::kFailed;

  bool ok = write_all(fd, data, size, *ops);
  if (ok && exists) {
    // The owner goes first because changing it can clear the set-user-ID and set-group-ID bits,
    // which the fchmod below then restores.
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not permitted for other users' files; keep the permission bits at least.
    }
    ok = copy_extended_attributes(target, fd);
    // After the ACL: the mode's group bits are the ACL's mask, which the original's ACL agrees with.
    if (ok) ok = fchmod(fd, st.st_mode & 07777) == 0;
  }
  // Syncing before the rename keeps a crash from leaving the target's name on content that never
  // reached the disk.
  if (ok) ok = ops->sync(fd) == 0;
  // Some file systems report a delayed write error only at close, so a failed close also stops the
  // rename.
  if (::close(fd) != 0) ok = false;
  ReplaceOutcome outcome = ok ? ReplaceOutcome::kReplaced : ReplaceOutcome::kFailed;
  if (ok && expected) {
    // The last look before the rename: a user who saved the file meanwhile keeps their bytes.
    struct stat now;
    if (stat(target.c_str(), &now) != 0 || !same_identity(identity_of(now), *expected))
      outcome = ReplaceOutcome::kSourceChanged;
    else if (now.st_nlink > 1)
      outcome = ReplaceOutcome::kFailed;
  }
  if (outcome == ReplaceOutcome::kReplaced && ::rename(temp.c_str(), target.c_str()) != 0)
    outcome = ReplaceOutcome::kFailed;
  if (outcome != ReplaceOutcome::kReplaced) {
    ::unlink(temp.c_str());
    return outcome;
  }
  // The new name is an entry in the folder, so the folder needs its own sync to make the rename
  // durable.
  int dir_fd = ::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);  // best effort: the rename itself has already happened
    ::close(dir_fd);
  }
  return ReplaceOutcome::kReplaced;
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
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return FileIdentity{};
  return identity_of(st);
}

bool same_identity(const FileIdentity& a, const FileIdentity& b) {
  // An invalid identity equals nothing, not even another invalid one, so a failed stat can't pass
  // for an unchanged file.
  return a.valid && b.valid && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.mtime_ns == b.mtime_ns;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) { return read_file(path, out, nullptr); }

bool read_file(const std::string& path, std::vector<uint8_t>& out, FileIdentity* identity) {
  out.clear();
  if (identity) *identity = FileIdentity{};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Asking the open descriptor rather than the path ties the identity to the file being read, even
  // if another file takes over the name meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // A file that shrank after fstat, or a read error, ends the loop early; partial content is
  // dropped rather than returned.
  if (got != out.size()) {
    out.clear();
    return false;
  }
  if (identity) *identity = identity_of(st);
  return true;
}

TempFile::TempFile(const std::string& dir, const std::string& stem, const std::string& extension) {
  std::string created;
  // Only the name is kept: the descriptor is closed at once, and users of the file open it again
  // by path.
  int fd = create_exclusive(join_path(dir, stem + "-"), extension, 0600, created);
  if (fd >= 0) {
    ::close(fd);
    path_ = created;
  }
}

TempFile::~TempFile() { remove(); }

// The source must end up empty, or its destructor would delete the file the new holder now owns.
TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

void TempFile::remove() {
  // Clearing the path makes a second call harmless, so the destructor can follow an explicit
  // remove.
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    path_.clear();
  }
}

}  // namespace platform
