/*
 * Checks that replacing a file's content is all or nothing, on real files in temporary folders.
 * One writer replaces unconditionally; the other takes the identity that read_file() returned with
 * the bytes and refuses if the file has changed since. Failures are brought about by injected
 * write and sync functions, by folders that take no new file, and by saves made between the read
 * and the replacement. Most tests end by counting the folder's entries, which shows up a temporary
 * file left behind. The permission, extended attribute and ACL tests are built only where _WIN32
 * is not defined.
 */
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "core/platform/windows_file.h"
#include "core/platform/windows_text.h"
#undef ReplaceFile  // windows.h's macro for ReplaceFileA/W would rename the test suite
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "core/platform/file_replace.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testsupport::read_bytes;
using testsupport::TempDir;
using testsupport::write_bytes;

namespace {

const std::vector<uint8_t> kOriginal = {'o', 'r', 'i', 'g', 'i', 'n', 'a', 'l', ' ', 'b', 'y', 't', 'e', 's'};
// Far longer than the original and than the 10 bytes short_write() lets through, so a partial
// write cannot pass for a complete one.
const std::vector<uint8_t> kNew(100000, 0x5A);

// Does not descend into subfolders. A result of 1 means the picture is alone, with no temporary
// file beside it.
size_t count_entries(const std::string& dir) {
  size_t n = 0;
  for (auto& e : fs::directory_iterator(dir)) (void)e, ++n;
  return n;
}

// The runtime's own calls, on either system.
#ifdef _WIN32
ssize_t plain_write(int fd, const void* data, size_t size) { return ::_write(fd, data, unsigned(size)); }
int good_sync(int fd) { return ::_commit(fd); }
#else
ssize_t plain_write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int good_sync(int fd) { return ::fsync(fd); }
#endif

// Writes at most 10 bytes and then reports a full disk.
ssize_t short_write(int fd, const void* data, size_t size) {
  // Not a byte count but a flag kept between calls: 1 means the short write has been made and the
  // next call fails. For 100000 bytes the first call writes 10 and returns 10; a retry with the
  // other 99990 gets ENOSPC and sets the flag back to 0.
  static thread_local size_t budget = 0;
  if (size > 10 && budget == 0) {
    budget = 1;
    return plain_write(fd, data, 10);
  }
  budget = 0;
  errno = ENOSPC;
  return -1;
}
// Stands for a disk error that shows only at the flush, after the writes themselves have
// succeeded.
int failing_sync(int) {
  errno = EIO;
  return -1;
}

#ifndef _WIN32
TEST(ReplaceFile, ReplacesContentAndKeepsPermissionBits) {
  TempDir dir;
  std::string path = dir.file("a.png");
  write_bytes(path, kOriginal);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(platform::replace_file(path, kNew));
  EXPECT_EQ(read_bytes(path), kNew);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one of
  // those fails the test too.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(count_entries(dir.path()), 1u);
}

#endif

TEST(ReplaceFile, FollowsASymbolicLink) {
  TempDir dir;
  std::string target = dir.file("real.png");
  std::string link = dir.file("link.png");
  write_bytes(target, kOriginal);
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  if (ec) GTEST_SKIP() << "no symbolic links for this user: " << ec.message();
  // Renaming a new file over the link's own name would turn the link into a regular file and leave
  // the target with the old bytes; the two checks below catch both.
  ASSERT_TRUE(platform::replace_file(link, kNew));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_bytes(target), kNew);
}

// The name becomes the suffix of the test's name, so it must be made of letters, digits or
// underscores.
struct FailureCase {
  const char* name;
  platform::WriteOps ops;
};

class ReplaceFileFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReplaceFileFailure, LeavesTheOriginalIntactAndNoTemporaryFile) {
  TempDir dir;
  std::string path = dir.file("a.png");
  write_bytes(path, kOriginal);
  EXPECT_FALSE(platform::replace_file(path, kNew, &GetParam().ops));
  EXPECT_EQ(read_bytes(path), kOriginal);
  EXPECT_EQ(count_entries(dir.path()), 1u);
}

// Each case pairs one failing step with one real one, so the refusal can be traced to that step.
INSTANTIATE_TEST_SUITE_P(Injected, ReplaceFileFailure,
                         ::testing::Values(FailureCase{"ShortWrite", {short_write, good_sync}},
                                           FailureCase{"FailedFlush", {plain_write, failing_sync}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceFile, FolderThatRefusesNewFilesKeepsTheOriginal) {
#ifdef _WIN32
  const bool folder_permissions_bind = false;  // a folder's read-only attribute binds nobody
#else
  const bool folder_permissions_bind = geteuid() != 0;
#endif
  if (!folder_permissions_bind) {
    // Root ignores folder permissions; a file standing where the folder should be refuses all the same.
    TempDir dir;
    // "plain/a.png" needs a folder called plain; with a file of that name there, the system
    // refuses the path to any user, root included.
    std::string not_a_dir = dir.file("plain");
    write_bytes(not_a_dir, kOriginal);
    EXPECT_FALSE(platform::replace_file(not_a_dir + "/a.png", kNew));
    EXPECT_EQ(read_bytes(not_a_dir), kOriginal);
    return;
  }
  TempDir dir;
  std::string path = dir.file("a.png");
  write_bytes(path, kOriginal);
  // Creating or renaming an entry needs write permission on the folder, not on the file. a.png
  // itself stays writable, so a fallback that overwrote it in place would be caught here.
  fs::permissions(dir.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // EXPECT rather than ASSERT, so that the next line still runs after a failure: the folder needs
  // its write permission back before its entries can be deleted.
  EXPECT_FALSE(platform::replace_file(path, kNew));
  fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(read_bytes(path), kOriginal);
  EXPECT_EQ(count_entries(dir.path()), 1u);
}

TEST(ReplaceFile, RefusesToReplaceADirectory) {
  TempDir dir;
  fs::create_directory(dir.file("sub.png"));
  EXPECT_FALSE(platform::replace_file(dir.file("sub.png"), kNew));
  EXPECT_TRUE(fs::is_directory(dir.file("sub.png")));
}

TEST(TempFile, IsCreatedExclusivelyAndRemovedWithItsHolder) {
  TempDir dir;
  std::string first, second;
  {
    // Both holders ask for the same folder, prefix and suffix while the other is alive, so their
    // names have to be told apart by something else.
    platform::TempFile a(dir.path(), "strip", ".png");
    platform::TempFile b(dir.path(), "strip", ".png");
    ASSERT_TRUE(a.valid());
    ASSERT_TRUE(b.valid());
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(fs::exists(a.path()));
    // Copied out because the holders, and their files with them, are gone after the closing brace.
    first = a.path();
    second = b.path();
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  platform::TempFile missing(dir.file("no/such/folder"), "x", ".tmp");
  EXPECT_FALSE(missing.valid());
}

}  // namespace

namespace {

using platform::FileIdentity;
using platform::ReplaceOutcome;

// 14 bytes, as many as kOriginal, so that a save of the same size can be staged.
const std::vector<uint8_t> kUsers = {'u', 's', 'e', 'r', ' ', 's', 'a', 'v', 'e', 'd', ' ', 'i', 't', '!'};

#ifdef _WIN32
constexpr int64_t kClockStepNs = 100;  // the file time's unit
// Changes the write time alone: the two null pointers leave creation and access time as they are.
// A failed ASSERT in this helper marks the test as failed but returns only from the helper.
void set_mtime(const std::string& path, const FileIdentity& like) {
  platform::OwnedHandle h(CreateFileW(platform::system_path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      0, nullptr));
  ASSERT_TRUE(h.valid());
  const FILETIME t = platform::file_time(like.mtime_ns);
  ASSERT_TRUE(SetFileTime(h.get(), nullptr, nullptr, &t));
}
// Without MOVEFILE_REPLACE_EXISTING the move would fail, since the target is already there.
void rename_over(const std::string& from, const std::string& to) {
  ASSERT_TRUE(MoveFileExW(platform::system_path(from).c_str(), platform::system_path(to).c_str(),
                          MOVEFILE_REPLACE_EXISTING));
}
#else
constexpr int64_t kClockStepNs = 1;
// Splits the nanosecond count into seconds and rest: 1500000000123456700 becomes 1500000000 s and
// 123456700 ns. UTIME_OMIT leaves the access time alone.
void set_mtime(const std::string& path, const FileIdentity& like) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = like.mtime_ns / 1000000000;
  times[1].tv_nsec = like.mtime_ns % 1000000000;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
void rename_over(const std::string& from, const std::string& to) { ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0); }
#endif

// The ways a user's program saves a file again while the engine works on it.
struct SaveCase {
  const char* name;
  // Receives the identity taken at the read, so that a save can imitate the old time. The lambdas
  // in the table capture nothing, which lets them convert to this plain pointer.
  void (*save)(const std::string& path, const FileIdentity& read);
};

const SaveCase kSaves[] = {
    {"RewrittenInPlaceLonger", [](const std::string& path, const FileIdentity&) {
       // 15 bytes against the 14 that were read: the size alone gives this save away.
       std::vector<uint8_t> longer = kUsers;
       longer.push_back('!');
       write_bytes(path, longer);
     }},
    // Same size and a time that differs only by the clock's finest step.
    {"RewrittenInPlaceSameSize", [](const std::string& path, const FileIdentity& read) {
       // Write first, then set the time: the write itself moves the modification time to now.
       write_bytes(path, kUsers);
       FileIdentity later = read;
       later.mtime_ns += kClockStepNs;
       set_mtime(path, later);
     }},
    // A new file renamed over the old name, with the old size and time: only the inode tells.
    {"ReplacedByRename", [](const std::string& path, const FileIdentity& read) {
       // The time is set on the new file before the rename, which carries it along. The rename
       // also uses up the ".new" name, so the folder still holds one entry.
       const std::string fresh = path + ".new";
       write_bytes(fresh, kUsers);
       set_mtime(fresh, read);
       rename_over(fresh, path);
     }},
    {"Deleted", [](const std::string& path, const FileIdentity&) { fs::remove(path); }},
};

class ReplaceIfUnchanged : public ::testing::TestWithParam<SaveCase> {};

TEST_P(ReplaceIfUnchanged, KeepsWhatTheUserSavedMeanwhile) {
  TempDir dir;
  std::string path = dir.file("a.png");
  write_bytes(path, kOriginal);
  std::vector<uint8_t> read;
  FileIdentity identity;
  ASSERT_TRUE(platform::read_file(path, read, &identity));
  ASSERT_TRUE(identity.valid);
  EXPECT_EQ(read, kOriginal);
  // If the two texts ever differed in length, the same-size cases would be noticed by size and
  // would no longer test time and inode.
  ASSERT_EQ(kUsers.size(), kOriginal.size());
  GetParam().save(path, identity);
  // Recorded after the save: in the Deleted case the file is gone, and the writer must not bring
  // it back.
  const bool exists_before = fs::exists(path);
  const std::vector<uint8_t> users = exists_before ? read_bytes(path) : std::vector<uint8_t>{};
  EXPECT_EQ(platform::replace_file_if_unchanged(path, kNew, identity), ReplaceOutcome::kSourceChanged);
  EXPECT_EQ(fs::exists(path), exists_before);
  if (exists_before) {
    EXPECT_EQ(read_bytes(path), users);
  }
  EXPECT_EQ(count_entries(dir.path()), exists_before ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Saves, ReplaceIfUnchanged, ::testing::ValuesIn(kSaves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceIfUnchanged, ReplacesAnUntouchedFile) {
  TempDir dir;
  std::string path = dir.file("a.png");
  write_bytes(path, kOriginal);
  std::vector<uint8_t> read;
  FileIdentity identity;
  ASSERT_TRUE(platform::read_file(path, read, &identity));
  EXPECT_EQ(identity.size, kOriginal.size());
  EXPECT_EQ(identity.links, 1u);
  EXPECT_TRUE(platform::same_identity(identity, platform::file_identity(path)));
  EXPECT_EQ(platform::replace_file_if_unchanged(path, kNew, identity), ReplaceOutcome::kReplaced);
  EXPECT_EQ(read_bytes(path), kNew);
  // An identity is good for one replacement. The size alone has gone from 14 to 100000, so the
  // file must be read again before the next one.
  EXPECT_FALSE(platform::same_identity(identity, platform::file_identity(path)));
  EXPECT_EQ(count_entries(dir.path()), 1u);
}

// A file with a second name is left as it is: replacing one name would split it from the other.
TEST(ReplaceIfUnchanged, LeavesAHardLinkedFileAlone) {
  TempDir dir;
  std::string path = dir.file("a.png");
  std::string other = dir.file("b.png");
  write_bytes(path, kOriginal);
  fs::create_hard_link(path, other);
  std::vector<uint8_t> read;
  FileIdentity identity;
  ASSERT_TRUE(platform::read_file(path, read, &identity));
  EXPECT_EQ(identity.links, 2u);
  // The file still matches its identity, so this is kFailed and not kSourceChanged.
  EXPECT_EQ(platform::replace_file_if_unchanged(path, kNew, identity), ReplaceOutcome::kFailed);
  // A link made after the file was read counts the same.
  fs::remove(other);
  // Read again while the file has one name, so the identity records a single link and the second
  // name can be noticed only when replacing.
  ASSERT_TRUE(platform::read_file(path, read, &identity));
  fs::create_hard_link(path, other);
  EXPECT_NE(platform::replace_file_if_unchanged(path, kNew, identity), ReplaceOutcome::kReplaced);
  EXPECT_EQ(read_bytes(path), kOriginal);
  // The same inode under both names shows that they still belong to one file.
  EXPECT_EQ(platform::file_identity(path).inode, platform::file_identity(other).inode);
  EXPECT_EQ(count_entries(dir.path()), 2u);
}

#ifndef _WIN32
// An ACL as the kernel stores it: version 2, then (tag, permissions, id) entries.
std::vector<uint8_t> acl_bytes(const std::vector<std::array<uint32_t, 3>>& entries) {
  // Fields are stored low byte first: the version in 4 bytes, then 8 for each entry, with 2 for
  // the tag, 2 for the permissions and 4 for the id. The entry {0x02, 6, 4242} becomes 02 00 06 00
  // 92 10 00 00.
  std::vector<uint8_t> out = {2, 0, 0, 0};
  for (const auto& e : entries) {
    const uint32_t fields[3] = {e[0], e[1], e[2]};
    out.push_back(uint8_t(fields[0]));
    out.push_back(uint8_t(fields[0] >> 8));
    out.push_back(uint8_t(fields[1]));
    out.push_back(uint8_t(fields[1] >> 8));
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(fields[2] >> (8 * i)));
  }
  return out;
}
// Fills the id field of entries that name no particular user or group.
constexpr uint32_t kNoId = 0xFFFFFFFFu;
// Owner rw, user 4242 rw, group r, mask rw, others none: mode 0660 with the mask as group bits.
const std::vector<uint8_t> kAcl =
    acl_bytes({{0x01, 6, kNoId}, {0x02, 6, 4242}, {0x04, 4, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId}});

// Asks for the size first, then reads the value. A missing attribute and an empty one both come
// back as an empty vector, so a test that must tell them apart calls getxattr() itself.
std::vector<uint8_t> attribute(const std::string& path, const char* name) {
  ssize_t n = ::getxattr(path.c_str(), name, nullptr, 0);
  if (n < 0) return {};
  std::vector<uint8_t> value(static_cast<size_t>(n), 0);
  n = ::getxattr(path.c_str(), name, value.data(), value.size());
  value.resize(n < 0 ? 0 : size_t(n));
  return value;
}

class ReplaceKeepsAttributes : public ::testing::TestWithParam<bool> {
 protected:
  // Both writers keep the attributes.
  void replace(const std::string& path) {
    // The identity is taken right before the call, so nothing has changed and the replacement has
    // to go through.
    if (GetParam()) {
      EXPECT_EQ(platform::replace_file_if_unchanged(path, kNew, platform::file_identity(path)),
                ReplaceOutcome::kReplaced);
    } else {
      EXPECT_TRUE(platform::replace_file(path, kNew));
    }
    EXPECT_EQ(read_bytes(path), kNew);
  }
};

TEST_P(ReplaceKeepsAttributes, UserAttributes) {
  TempDir dir;
  std::string path = dir.file("a.png");
  write_bytes(path, kOriginal);
  // The zero byte inside would cut the value short if it were copied as a C string.
  const std::vector<uint8_t> tag = {'s', 'u', 'n', 's', 'e', 't', 0, 1};
  if (::setxattr(path.c_str(), "user.trimvex.tag", tag.data(), tag.size(), 0) != 0)
    GTEST_SKIP() << "this file system takes no user attributes";
  ASSERT_EQ(::setxattr(path.c_str(), "user.empty", "", 0, 0), 0);
  replace(path);
  EXPECT_EQ(attribute(path, "user.trimvex.tag"), tag);
  // 0 means present with no content; a lost attribute would give -1.
  EXPECT_EQ(::getxattr(path.c_str(), "user.empty", nullptr, 0), 0);
}

TEST_P(ReplaceKeepsAttributes, AccessControlList) {
  TempDir dir;
  std::string path = dir.file("a.png");
  write_bytes(path, kOriginal);
  ASSERT_EQ(chmod(path.c_str(), 0660), 0);
  if (::setxattr(path.c_str(), "system.posix_acl_access", kAcl.data(), kAcl.size(), 0) != 0)
    GTEST_SKIP() << "this file system takes no ACL: " << std::strerror(errno);
  // The list is compared with what the system returns after storing it, not with the bytes handed
  // in.
  const std::vector<uint8_t> stored = attribute(path, "system.posix_acl_access");
  replace(path);
  EXPECT_EQ(attribute(path, "system.posix_acl_access"), stored);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // With an ACL the group bits show the mask, here rw, though the group entry grants only r.
  // Copying the mode without the list would give the group write access, which is why both are
  // checked.
  EXPECT_EQ(st.st_mode & 07777, 0660u);
}

// The fresh file would inherit the folder's default ACL; the original had none, so neither may
// its replacement.
TEST_P(ReplaceKeepsAttributes, NoAclInheritedFromTheFolder) {
  TempDir dir;
  std::string path = dir.file("a.png");
  write_bytes(path, kOriginal);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // Set after a.png was written, so the original has not inherited the list; only files created
  // from here on would.
  if (::setxattr(dir.path().c_str(), "system.posix_acl_default", kAcl.data(), kAcl.size(), 0) != 0)
    GTEST_SKIP() << "this file system takes no ACL: " << std::strerror(errno);
  replace(path);
  // A negative result means that the file has no access ACL.
  EXPECT_LT(::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Runs each test with both writers: false is replace_file(), true is replace_file_if_unchanged().
INSTANTIATE_TEST_SUITE_P(Writers, ReplaceKeepsAttributes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "IfUnchanged" : "Plain"; });

#endif

}  // namespace
