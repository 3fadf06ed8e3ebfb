// The lossless search on real files, at every effort level and with one or two image threads:
// each file is left byte-identical or replaced by a strictly smaller one that libpng decodes to the
// same visible pixels.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testsupport;

namespace {

struct SearchRun {
  std::string name;
  std::vector<std::string> switches;
  std::vector<std::string> files;  // corpus paths below png/
  bool one_file_per_run;           // a single file keeps several image threads
};

std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

void expect_safe_outcome(const std::string& relative, const std::string& copy) {
  const auto before = read_bytes(corpus_path(relative));
  const auto after = read_bytes(copy);
  if (before == after) return;
  EXPECT_LT(after.size(), before.size()) << relative;
  Image old_image, new_image;
  ASSERT_TRUE(decode_png(before, old_image)) << relative << ": rewrote a file libpng cannot read";
  ASSERT_TRUE(decode_png(after, new_image)) << relative << ": libpng refuses the rewritten file";
  EXPECT_TRUE(same_visible_pixels(old_image, new_image)) << relative;
}

// The valid suite files (the x* files are deliberately broken).
std::vector<std::string> valid_suite_files() {
  std::vector<std::string> out;
  for (const auto& path : corpus_files("png/suite")) {
    if (base_name(path)[0] != 'x') out.push_back(path);
  }
  return out;
}

std::vector<std::string> with(std::vector<std::string> files, const std::vector<std::string>& more) {
  files.insert(files.end(), more.begin(), more.end());
  return files;
}

const std::vector<std::string> kSmallReal = {"png/real/tango-icon-address-book-new-32.png", "png/real/Transparency.png",
                                             "png/real/tango-icon-address-book-new-128-rsvg-convert.png"};
const std::vector<std::string> kLargeReal = {"png/real/kodim23.png", "png/real/lorem_ipsum_screenshot.png"};
const std::string kHugePalette = "png/real/Exoplanet_Phase_Curve_Diagram_indexed_gimp.png";
// One of each colour type and a few transparency kinds, for the runs with two image threads.
const std::vector<std::string> kThreadedFiles = {
    "png/suite/basn0g08.png", "png/suite/basn2c08.png", "png/suite/basn3p08.png", "png/suite/basn4a08.png",
    "png/suite/basn6a08.png", "png/suite/tbrn2c08.png", "png/suite/tp1n3p08.png", "png/suite/basi3p02.png",
    "png/real/tango-icon-address-book-new-32.png",     "png/real/Transparency.png"};

// gtest prints parameters in test names and logs; the name says it all.
void PrintTo(const SearchRun& run, std::ostream* os) { *os << run.name; }

// Every third file: the Zopfli levels stay quick under the sanitizers and still see every kind.
std::vector<std::string> every_third(const std::vector<std::string>& files) {
  std::vector<std::string> out;
  for (size_t i = 0; i < files.size(); i += 3) out.push_back(files[i]);
  return out;
}

std::vector<SearchRun> search_runs() {
  const auto suite = valid_suite_files();
  std::vector<SearchRun> runs = {
      {"default_one_thread", {"-lossless"}, with(suite, kSmallReal), false},
      {"default_two_threads", {"-lossless"}, kThreadedFiles, true},
  };
  for (int level = 0; level <= 4; ++level) {
    const std::string level_switch = "-png-s" + std::to_string(level);
    // The fast levels also see the larger real files; the Zopfli levels keep to the small ones.
    auto files = level <= 1 ? with(with(suite, kSmallReal), kLargeReal) : with(every_third(suite), kSmallReal);
    if (level == 0) files.push_back(kHugePalette);  // 8 megapixels: only the fastest level
    runs.push_back({"s" + std::to_string(level) + "_one_thread", {"-lossless", level_switch}, files, false});
    runs.push_back({"s" + std::to_string(level) + "_two_threads", {"-lossless", level_switch}, kThreadedFiles, true});
  }
  return runs;
}

class LosslessSearchCorpus : public ::testing::TestWithParam<SearchRun> {};

TEST_P(LosslessSearchCorpus, LeftAloneOrSmallerWithSamePixels) {
  const SearchRun& run = GetParam();
  TempDir dir;
  std::vector<std::string> copies;
  for (const auto& relative : run.files) copies.push_back(copy_corpus_file(relative, dir.path()));
  if (run.one_file_per_run) {
    for (const auto& copy : copies) {
      std::vector<std::string> args = run.switches;
      args.push_back(copy);
      const RunResult result = run_trimvex(args);
      EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 2) << copy << " exit " << result.exit_code;
    }
  } else {
    std::vector<std::string> args = run.switches;
    args.insert(args.end(), copies.begin(), copies.end());
    const RunResult result = run_trimvex(args);
    EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 2) << "exit " << result.exit_code;
  }
  for (size_t i = 0; i < copies.size(); ++i) expect_safe_outcome(run.files[i], copies[i]);
}

INSTANTIATE_TEST_SUITE_P(Levels, LosslessSearchCorpus, ::testing::ValuesIn(search_runs()),
                         [](const ::testing::TestParamInfo<SearchRun>& info) { return info.param.name; });

}  // namespace
