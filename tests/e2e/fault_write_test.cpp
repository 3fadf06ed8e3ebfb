// Writes that fail half-way: the real binary runs under a file-size cap smaller than its result, so
// the replacement (or preview) write fails with EFBIG. The original must stay
// byte-identical, no temporary file may remain, and the exit code must report the failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

struct FaultCase {
  const char* name;
  const char* file;                   // corpus file known to shrink under the switches
  std::vector<std::string> switches;
  bool preview;                       // the free run proves itself by its preview files
  bool app_data;                      // run with LOCALAPPDATA set (temporary files go there too)
};

// The only files a run may leave in LOCALAPPDATA.
const std::set<std::string> kPreviewNames = {"temp-result-png.png", "temp-view.png", "temp-result-jpg.jpg"};

std::vector<std::string> folder_entries(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultWrite : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultWrite, FailedWriteKeepsOriginalAndLeavesNoTemporaryFile) {
  const FaultCase& c = GetParam();
  TempDir dir;
  TempDir app_data;
  TempDir temp;  // where temporary files go when LOCALAPPDATA is not set
  const std::string name = fs::path(c.file).filename().string();
  std::map<std::string, std::string> env{{"TMPDIR", temp.path()}};
  if (c.app_data) env["LOCALAPPDATA"] = app_data.path();

  // Without a cap the run must actually write something, or the capped run proves nothing.
  std::string path = copy_corpus_file(c.file, dir.path());
  const std::vector<uint8_t> before = read_bytes(path);
  std::vector<std::string> args = c.switches;
  args.push_back(path);
  RunResult free_run = run_trimvex(args, env);
  ASSERT_EQ(free_run.exit_code, 0) << free_run.err;
  if (c.preview) {
    ASSERT_FALSE(folder_entries(app_data.path()).empty());
    for (auto& entry : folder_entries(app_data.path())) fs::remove(fs::path(app_data.path()) / entry);
  } else {
    ASSERT_LT(read_bytes(path).size(), before.size());
    copy_corpus_file(c.file, dir.path());
  }

  // The cap sits below the size of any result, so every write of a result fails.
  RunResult capped = run_trimvex(args, env, 512);
  EXPECT_EQ(capped.exit_code, 2) << capped.err;
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{name});
  for (auto& entry : folder_entries(app_data.path()))
    EXPECT_TRUE(c.preview && kPreviewNames.count(entry)) << "left behind: " << entry;
  EXPECT_EQ(folder_entries(temp.path()), std::vector<std::string>{});
}

const FaultCase kFaultCases[] = {
    {"png_default", "png/real/Transparency.png", {"-png-s0"}, false, false},
    {"png_lossless", "png/real/tango-icon-address-book-new-128-rsvg-convert.png", {"-lossless", "-png-s1"}, false, false},
    {"png_preview", "png/real/tango-icon-address-book-new-128-rsvg-convert.png", {"-png-s0", "-preview"}, true, true},
    {"jpeg_lossless", "jpeg/photo/flower.jpg", {"-lossless"}, false, false},
    // The file holds a second picture after its image; without "-drop-trailing" it is left alone.
    {"jpeg_progressive_strip", "jpeg/photo/sugarshack.jpg", {"-lossless", "-jpg-s4", "-strip", "-drop-trailing"}, false,
     false},
    // The animated path keeps its frame strip in memory, so under the cap the replacement of the
    // assembled file is the write that fails, with and without LOCALAPPDATA.
    {"apng_default", "apng/basic_f20.png", {}, false, false},
    {"apng_lossless_app_data", "apng/basic_f20.png", {"-lossless"}, false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, FaultWrite, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A batch where every write fails: all files stay as they were and the run reports the failure.
TEST(FaultWrite, BatchWithFailingWritesKeepsEveryFile) {
  TempDir dir;
  const char* files[] = {"png/real/Transparency.png", "png/real/tango-icon-address-book-new-128-rsvg-convert.png",
                         "jpeg/photo/flower.jpg", "jpeg/photo/flower2.jpg"};
  std::map<std::string, std::vector<uint8_t>> before;
  for (const char* f : files) before[fs::path(f).filename().string()] = read_bytes(copy_corpus_file(f, dir.path()));
  RunResult r = run_trimvex({"-lossless", "-png-s0", dir.path()}, {}, 512);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  std::vector<std::string> names;
  for (auto& [name, bytes] : before) {
    names.push_back(name);
    EXPECT_EQ(read_bytes(dir.file(name)), bytes) << name;
  }
  EXPECT_EQ(folder_entries(dir.path()), names);
}

}  // namespace
