// Results wait in a private cache folder of the run's own, are read back only while their bytes
// are unchanged, and leave with the run; a folder a crashed run left behind goes after a day.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/platform/platform.h"
#include "frontend/server/result_spool.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(ResultSpool, HoldsResultsPrivatelyAndTakesThemAway) {
  testsupport::TempDir dir;
  const std::string parent = dir.file("results");
  fs::create_directories(parent + "/run-old");
  fs::create_directories(parent + "/run-recent");
  testsupport::write_bytes(parent + "/run-old/x.bin", {1, 2, 3});
  platform::FileTime old = platform::file_mtime(parent + "/run-old");
  old.seconds -= 2 * 24 * 3600;
  platform::restore_mtime(parent + "/run-old", old);

  std::string folder;
  {
    trimvex_ui::ResultSpool spool(parent);
    ASSERT_TRUE(spool.valid());
    folder = spool.folder();
    EXPECT_FALSE(fs::exists(parent + "/run-old"));
    EXPECT_TRUE(fs::exists(parent + "/run-recent"));
#ifndef _WIN32
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
    std::string sha;
    const std::vector<uint8_t> bytes = {9, 8, 7, 6};
    const std::string file = spool.store("result-1-0", bytes, sha);
    ASSERT_FALSE(file.empty());
    std::vector<uint8_t> back;
    EXPECT_TRUE(spool.load(file, sha, back));
    EXPECT_EQ(back, bytes);
    testsupport::write_bytes(file, {9, 8, 7, 5});  // changed behind the program's back
    EXPECT_FALSE(spool.load(file, sha, back));
    EXPECT_TRUE(back.empty());
  }
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
