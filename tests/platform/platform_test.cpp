#include <gtest/gtest.h>

#include <filesystem>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/platform/platform.h"
#include "support/test_support.h"

using testsupport::TempDir;
using testsupport::write_bytes;

namespace {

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

TEST(Platform, FileFacts) {
  TempDir dir;
  std::string f = dir.file("a.bin");
  write_bytes(f, std::vector<uint8_t>(123, 7));
  EXPECT_EQ(platform::file_size(f), 123);
  EXPECT_EQ(platform::file_size(dir.path()), 0);  // folders count as empty, as on Windows
  EXPECT_EQ(platform::file_size(dir.file("none")), -1);
  EXPECT_TRUE(platform::file_exists(f));
  EXPECT_FALSE(platform::file_exists(dir.file("none")));
  EXPECT_TRUE(platform::is_writable(f));
  chmod(f.c_str(), 0444);
  EXPECT_FALSE(platform::is_writable(f));  // also for root, who passes access(2)
  EXPECT_FALSE(platform::is_writable(dir.file("none")));
}

TEST(Platform, FolderForTemporaryAndPreviewFiles) {
  const char* saved = getenv("LOCALAPPDATA");
  std::string keep = saved ? saved : "";
  setenv("LOCALAPPDATA", "/some/folder", 1);
  EXPECT_EQ(platform::app_data_dir(), "/some/folder");
  EXPECT_EQ(platform::temp_dir(), "/some/folder");
  EXPECT_EQ(platform::join_path(platform::app_data_dir(), "temp-view.png"), "/some/folder/temp-view.png");
  unsetenv("LOCALAPPDATA");
  EXPECT_EQ(platform::app_data_dir(), "");
  EXPECT_FALSE(platform::temp_dir().empty());
  if (saved) setenv("LOCALAPPDATA", keep.c_str(), 1);
}

}  // namespace
