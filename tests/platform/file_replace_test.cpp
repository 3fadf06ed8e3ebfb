#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/file_replace.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testsupport::read_bytes;
using testsupport::TempDir;
using testsupport::write_bytes;

namespace {

const std::vector<uint8_t> kOriginal = {'o', 'r', 'i', 'g', 'i', 'n', 'a', 'l', ' ', 'b', 'y', 't', 'e', 's'};
const std::vector<uint8_t> kNew(100000, 0x5A);

size_t count_entries(const std::string& dir) {
  size_t n = 0;
  for (auto& e : fs::directory_iterator(dir)) (void)e, ++n;
  return n;
}

// Writes at most 10 bytes and then reports a full disk.
ssize_t short_write(int fd, const void* data, size_t size) {
  static thread_local size_t budget = 0;
  if (size > 10 && budget == 0) {
    budget = 1;
    return ::write(fd, data, 10);
  }
  budget = 0;
  errno = ENOSPC;
  return -1;
}
int good_sync(int fd) { return ::fsync(fd); }
int failing_sync(int) {
  errno = EIO;
  return -1;
}

TEST(ReplaceFile, ReplacesContentAndKeepsPermissionBits) {
  TempDir dir;
  std::string path = dir.file("a.png");
  write_bytes(path, kOriginal);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(platform::replace_file(path, kNew));
  EXPECT_EQ(read_bytes(path), kNew);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(count_entries(dir.path()), 1u);
}

TEST(ReplaceFile, FollowsASymbolicLink) {
  TempDir dir;
  std::string target = dir.file("real.png");
  std::string link = dir.file("link.png");
  write_bytes(target, kOriginal);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(platform::replace_file(link, kNew));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_bytes(target), kNew);
}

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

INSTANTIATE_TEST_SUITE_P(Injected, ReplaceFileFailure,
                         ::testing::Values(FailureCase{"ShortWrite", {short_write, good_sync}},
                                           FailureCase{"FailedFlush", {::write, failing_sync}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceFile, FolderThatRefusesNewFilesKeepsTheOriginal) {
  if (geteuid() == 0) {
    // Root ignores folder permissions; a file standing where the folder should be refuses all the same.
    TempDir dir;
    std::string not_a_dir = dir.file("plain");
    write_bytes(not_a_dir, kOriginal);
    EXPECT_FALSE(platform::replace_file(not_a_dir + "/a.png", kNew));
    EXPECT_EQ(read_bytes(not_a_dir), kOriginal);
    return;
  }
  TempDir dir;
  std::string path = dir.file("a.png");
  write_bytes(path, kOriginal);
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  EXPECT_FALSE(platform::replace_file(path, kNew));
  chmod(dir.path().c_str(), 0755);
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
    platform::TempFile a(dir.path(), "strip", ".png");
    platform::TempFile b(dir.path(), "strip", ".png");
    ASSERT_TRUE(a.valid());
    ASSERT_TRUE(b.valid());
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(fs::exists(a.path()));
    first = a.path();
    second = b.path();
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  platform::TempFile missing(dir.file("no/such/folder"), "x", ".tmp");
  EXPECT_FALSE(missing.valid());
}

}  // namespace
