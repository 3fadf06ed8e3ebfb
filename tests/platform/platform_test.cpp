// The platform layer's contract, tested on whichever twin is built (the Windows test programs run
// under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/platform/platform.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::write_bytes;

namespace {

#ifdef _WIN32
TEST(Platform, BackgroundPriorityIsGranted) {
  // Background mode where the system grants it, else below-normal priority: either way the
  // process no longer runs at normal priority.
  ASSERT_TRUE(platform::lower_process_priority());
  const DWORD priority = GetPriorityClass(GetCurrentProcess());
  const bool background_mode = SetPriorityClass(GetCurrentProcess(), PROCESS_MODE_BACKGROUND_END) != 0;
  EXPECT_TRUE(background_mode || priority == BELOW_NORMAL_PRIORITY_CLASS) << priority;
}

void set_env(const char* name, const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring value(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &value[0], n);
  const std::wstring wide_name(name, name + std::strlen(name));
  ASSERT_EQ(_wputenv_s(wide_name.c_str(), value.c_str()), 0);
}
void unset_env(const char* name) {
  const std::wstring wide_name(name, name + std::strlen(name));
  _wputenv_s(wide_name.c_str(), L"");
}
// A folder name the ANSI code page cannot hold: only the wide environment has it right.
const char kFolder[] = "C:\\Users\\\xC3\x86r\xC3\xB8 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xE5\xB1\xB1\xE7\x94\xB0\\AppData\\Local";
const char kViewPath[] =
    "C:\\Users\\\xC3\x86r\xC3\xB8 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xE5\xB1\xB1\xE7\x94\xB0\\AppData\\Local\\temp-view.png";
#else
TEST(Platform, BackgroundPriorityIsInheritedByTheProcess) {
  // In a child, so that the test runner keeps its own priority.
  pid_t pid = fork();
  if (pid == 0) {
    if (!platform::lower_process_priority()) _exit(2);
    bool idle = sched_getscheduler(0) == SCHED_IDLE;
    bool nice19 = getpriority(PRIO_PROCESS, 0) == 19;
    _exit(idle || nice19 ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

void set_env(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
void unset_env(const char* name) { unsetenv(name); }
const char kFolder[] = "/some/folder";
const char kViewPath[] = "/some/folder/temp-view.png";
#endif

TEST(Platform, FileFacts) {
  TempDir dir;
  std::string f = dir.file("a.bin");
  write_bytes(f, std::vector<uint8_t>(123, 7));
  EXPECT_EQ(platform::file_size(f), 123);
  EXPECT_EQ(platform::file_size(dir.path()), 0);  // folders count as empty, as on Windows
  EXPECT_EQ(platform::file_size(dir.file("none")), -1);
  EXPECT_TRUE(platform::file_exists(f));
  EXPECT_FALSE(platform::file_exists(dir.file("none")));
  EXPECT_EQ(platform::path_kind(f), platform::PathKind::kFile);
  EXPECT_EQ(platform::path_kind(dir.path()), platform::PathKind::kDirectory);
  EXPECT_EQ(platform::path_kind(dir.file("none")), platform::PathKind::kMissing);
  EXPECT_TRUE(platform::is_writable(f));
  // No write permission at all (the read-only attribute on Windows); also for root, who passes
  // access(2).
  fs::permissions(f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(platform::is_writable(f));
  EXPECT_FALSE(platform::is_writable(dir.file("none")));
}

TEST(Platform, ModificationTimeIsRestoredToTheNanosecondTheSystemKeeps) {
  TempDir dir;
  std::string f = dir.file("a.bin");
  write_bytes(f, std::vector<uint8_t>(10, 1));
  platform::FileTime saved;
  saved.seconds = 1500000000;
  saved.nanoseconds = 123456700;  // a whole number of the 100 ns that Windows keeps
  ASSERT_TRUE(platform::restore_mtime(f, saved));
  const platform::FileTime back = platform::file_mtime(f);
  EXPECT_EQ(back.seconds, saved.seconds);
  EXPECT_EQ(back.nanoseconds, saved.nanoseconds);
  EXPECT_FALSE(platform::restore_mtime(dir.file("none"), saved));
  EXPECT_FALSE(platform::file_mtime(dir.file("none")).valid());
}

TEST(Platform, FolderForTemporaryAndPreviewFiles) {
  const char* saved = getenv("LOCALAPPDATA");
  std::string keep = saved ? saved : "";
  set_env("LOCALAPPDATA", kFolder);
  EXPECT_EQ(platform::app_data_dir(), kFolder);
  EXPECT_EQ(platform::temp_dir(), kFolder);
  EXPECT_EQ(platform::join_path(platform::app_data_dir(), "temp-view.png"), kViewPath);
  unset_env("LOCALAPPDATA");
  EXPECT_EQ(platform::app_data_dir(), "");
  EXPECT_FALSE(platform::temp_dir().empty());
  if (saved) set_env("LOCALAPPDATA", keep);
}

// The walk lists a folder's entries right after it, and does not follow a link to a folder.
TEST(Platform, TreeWalk) {
  TempDir dir;
  fs::create_directories(dir.file("a/b"));
  write_bytes(dir.file("a/b/c.png"), {1});
  write_bytes(dir.file("a/d.png"), {1});
  write_bytes(dir.file("e.png"), {1});
  // Windows grants links only to some users; where it refuses, the rest still holds.
  std::error_code ec;
  fs::create_directory_symlink(dir.file("a"), dir.file("link"), ec);
  const bool linked = !ec;
  std::vector<std::string> entries;
  ASSERT_TRUE(platform::walk_tree(dir.path(), entries));
  std::vector<std::string> names;
  for (const std::string& e : entries) {
    ASSERT_EQ(e.compare(0, dir.path().size(), dir.path()), 0) << e;
    std::string rest = e.substr(dir.path().size() + 1);
    for (char& c : rest)
      if (c == '\\') c = '/';
    names.push_back(rest);
  }
  const long count = linked ? 6 : 5;  // the link is listed, what lies behind it is not
  ASSERT_EQ(long(names.size()), count);
  auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("a"), at("a/b"));
  EXPECT_LT(at("a/b"), at("a/b/c.png"));
  EXPECT_EQ(at("a/b/c.png"), at("a/b") + 1);
  EXPECT_LT(at("e.png"), count);
  EXPECT_LT(at("a/d.png"), count);
  if (linked) {
    EXPECT_LT(at("link"), count);
  }

  entries.clear();
  EXPECT_FALSE(platform::walk_tree(dir.file("none"), entries));
  EXPECT_TRUE(entries.empty());
}

}  // namespace
