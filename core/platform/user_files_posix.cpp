/*
 * Keeps a user's files and folders with plain POSIX calls and reports failure through return
 * values. Both writers go through write_all and fsync and unlink what they created when a step
 * fails; write_private_file adds a temporary file and a rename. make_private_folder climbs with
 * parent_folder, whose empty result for a root or a bare name ends the recursion. parent_folder
 * and absolute_path work on the text of a path and do not check that it exists.
 */
#include "core/platform/user_files.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// write may take only part of the data: of 10 bytes with 4 accepted, the next round offers the
// remaining 6. A size of zero succeeds without a call.
bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

std::string environment(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

std::string home_dir() { return environment("HOME"); }

bool make_private_folder(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return false;
    // Only group and other bits are taken away: 0755 has 055 of them set and becomes 0700, while
    // 0500 has none and is left alone.
    return (st.st_mode & 077) == 0 || chmod(path.c_str(), st.st_mode & 0700) == 0;
  }
  const std::string parent = parent_folder(path);
  if (!parent.empty() && parent != path && stat(parent.c_str(), &st) != 0) {
    // Parents made on the way are the user's too (as ~/.local/share would be).
    if (!make_private_folder(parent)) return false;
  }
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool write_private_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::random_device device;
  // The temporary file lies beside the target because rename cannot cross file systems. Process id
  // and random number keep parallel writers apart, and O_EXCL refuses a name that is taken.
  const std::string temp = path + ".new-" + std::to_string(getpid()) + "-" + std::to_string(device());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  // close can still report a failed write, so its result counts before the rename.
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool write_new_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The umask narrows 0666, so 022 gives 0644. O_EXCL makes the file this call's own, which is why
  // the unlink below cannot hit an older one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool remove_empty_folder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool list_folder(const std::string& path, std::vector<FolderEntry>& entries) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  const int dir_fd = dirfd(dir);
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.name = name;
    struct stat st;
    // When this fails, as for a dangling link, the entry is still listed, with both flags false
    // and size 0.
    if (fstatat(dir_fd, e->d_name, &st, 0) == 0) {  // links followed, as a file chooser shows them
      entry.folder = S_ISDIR(st.st_mode);
      entry.file = S_ISREG(st.st_mode);
      if (entry.file) entry.size = uint64_t(st.st_size);
    }
    entries.push_back(std::move(entry));
  }
  closedir(dir);
  return true;
}

std::vector<std::string> file_system_roots() { return {"/"}; }

// "/a/b/" gives "/a", "/a" gives "/", and both "/" and a bare "a" give an empty string.
std::string parent_folder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return "";
  const size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::string absolute_path(const std::string& path) {
  if (path.empty()) return "";
  std::string whole = path;
  if (path[0] != '/') {
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return "";
    whole = std::string(cwd) + "/" + path;
    std::free(cwd);
  }
  // "." and ".." by name, without following links (as a shell's cd does).
  std::vector<std::string> parts;
  size_t start = 0;
  // "/a/./b/../c" leaves the parts a and c, so "/a/c"; a ".." at the root has nothing to remove
  // and is dropped.
  while (start <= whole.size()) {
    size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    const std::string part = whole.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

}  // namespace platform
