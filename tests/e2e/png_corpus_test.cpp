// Every corpus PNG, under the three metadata/effort settings, is either left byte-identical or
// replaced by a strictly smaller file that libpng decodes to the same visible pixels (to a picture
// of the same size where the engine chose a lossy mode).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/lossy_mode_probe.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

struct CorpusRun {
  const char* name;
  const char* folder;
  std::vector<std::string> switches;
  std::vector<std::string> only;  // empty: every file of the folder
};

std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool lossless_run(const std::vector<std::string>& switches) {
  return std::find(switches.begin(), switches.end(), "-lossless") != switches.end();
}

void expect_safe_outcome(const std::string& original, const std::string& copy, const std::string& label,
                         bool lossless) {
  const auto before = read_bytes(original);
  const auto after = read_bytes(copy);
  if (before == after) return;
  EXPECT_LT(after.size(), before.size()) << label;
  EXPECT_GT(after.size(), 37u) << label;
  Image old_image, new_image;
  ASSERT_TRUE(decode_png(after, new_image)) << label << ": libpng refuses the rewritten file";
  ASSERT_TRUE(decode_png(before, old_image)) << label << ": rewrote a file libpng cannot read";
  if (lossless || probe_mode(before).mode == kModeLossless) {
    EXPECT_TRUE(same_visible_pixels(old_image, new_image)) << label;
  } else {
    // The lossy modes change pixels by design; the picture keeps its size.
    EXPECT_EQ(new_image.width, old_image.width) << label;
    EXPECT_EQ(new_image.height, old_image.height) << label;
  }
}

class PngCorpus : public ::testing::TestWithParam<CorpusRun> {};

// One run over a whole folder keeps the suite fast; each file is then judged on its own.
TEST_P(PngCorpus, LeftAloneOrSmallerWithSamePixels) {
  const CorpusRun& run = GetParam();
  TempDir dir;
  std::vector<std::string> files;
  for (const auto& path : corpus_files(run.folder)) {
    const std::string name = base_name(path);
    if (!run.only.empty() && std::find(run.only.begin(), run.only.end(), name) == run.only.end()) continue;
    copy_corpus_file(std::string(run.folder) + "/" + name, dir.path());
    files.push_back(name);
  }
  ASSERT_FALSE(files.empty());
  std::vector<std::string> args = run.switches;
  args.push_back(dir.path());
  const RunResult result = run_trimvex(args);
  EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 2) << result.exit_code;
  for (const auto& name : files) {
    expect_safe_outcome(corpus_path(std::string(run.folder) + "/" + name), dir.file(name), name,
                        lossless_run(run.switches));
  }
}

const std::vector<std::string> kSmallSuiteFiles = {"basn0g08.png", "basn2c08.png", "basn3p04.png",
                                                   "basn4a08.png", "basn6a08.png", "tbrn2c08.png"};

INSTANTIATE_TEST_SUITE_P(
    Runs, PngCorpus,
    ::testing::Values(CorpusRun{"suite_lossless", "png/suite", {"-lossless", "-png-s0"}, {}},
                      CorpusRun{"suite_default", "png/suite", {"-png-s0"}, {}},
                      CorpusRun{"suite_strip", "png/suite", {"-strip", "-png-s1"}, {}},
                      CorpusRun{"suite_default_level", "png/suite", {}, kSmallSuiteFiles},
                      CorpusRun{"suite_default_level_lossless", "png/suite", {"-lossless"}, kSmallSuiteFiles},
                      CorpusRun{"real_lossless", "png/real", {"-lossless", "-png-s0"}, {}},
                      CorpusRun{"real_default", "png/real", {"-png-s0"}, {}},
                      CorpusRun{"real_strip", "png/real", {"-strip", "-png-s0"}, {}},
                      CorpusRun{"real_small_default_level", "png/real", {}, {"tango-icon-address-book-new-32.png"}}),
    [](const ::testing::TestParamInfo<CorpusRun>& info) { return std::string(info.param.name); });

// Broken files one by one, so that each file's exit code can be judged: a file that is left alone
// may fail (2) or be judged not worth rewriting (0); a rewritten file is a success.
class PngBroken : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(PngBroken, NeverDamagedAndExitCodeMatches) {
  for (const auto& path : corpus_files("png/broken")) {
    const std::string name = base_name(path);
    TempDir dir;
    const std::string copy = copy_corpus_file("png/broken/" + name, dir.path());
    std::vector<std::string> args = GetParam();
    args.push_back(copy);
    const RunResult result = run_trimvex(args);
    ASSERT_TRUE(result.exit_code == 0 || result.exit_code == 2) << name << " exit " << result.exit_code;
    const std::string original = corpus_path("png/broken/" + name);
    const bool changed = read_bytes(copy) != read_bytes(original);
    if (result.exit_code == 2) {
      EXPECT_FALSE(changed) << name;
    }
    expect_safe_outcome(original, copy, name, lossless_run(GetParam()));
  }
}

INSTANTIATE_TEST_SUITE_P(Switches, PngBroken,
                         ::testing::Values(std::vector<std::string>{"-lossless", "-png-s0"},
                                           std::vector<std::string>{"-png-s0"},
                                           std::vector<std::string>{"-strip", "-png-s0"}));

}  // namespace
