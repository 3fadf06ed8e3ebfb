// The whole corpus, good and broken files alike, through one batch run per switch family: the
// process never dies of a signal, no stray file appears, every rewritten file is strictly smaller
// and decodes with libpng or libjpeg, and lossless runs keep the visible pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/jpeg_support.h"
#include "support/test_support.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

struct Family {
  const char* name;
  std::vector<std::string> switches;
  bool keeps_pixels;
};

const char* const kCorpusFolders[] = {"png/suite", "png/broken", "png/real", "apng",
                                      "jpeg/edge", "jpeg/orientation", "jpeg/photo"};

bool is_png(const std::vector<uint8_t>& b) { return b.size() >= 8 && b[0] == 0x89 && b[1] == 'P'; }
bool is_jpeg(const std::vector<uint8_t>& b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8; }

bool same_pixels(const Image& a, const Image& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

void PrintTo(const Family& family, std::ostream* os) { *os << family.name; }

class RobustCorpusBatch : public ::testing::TestWithParam<Family> {};

TEST_P(RobustCorpusBatch, NoCrashAndEveryOutputDecodes) {
  const Family& family = GetParam();
  TempDir dir;
  std::map<std::string, std::vector<uint8_t>> originals;
  for (const char* folder : kCorpusFolders) {
    for (const std::string& rel : corpus_files(folder)) {
      std::string flat = rel;
      std::replace(flat.begin(), flat.end(), '/', '_');
      originals[flat] = read_bytes(copy_corpus_file(rel, dir.path(), flat));
    }
  }
  ASSERT_GT(originals.size(), 200u);

  std::vector<std::string> args = family.switches;
  args.push_back(dir.path());
  RunResult r = run_trimvex(args);
  EXPECT_LT(r.exit_code, 128) << "killed by signal " << r.exit_code - 128 << "\n" << r.err;
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 2 || r.exit_code == 22) << r.exit_code;

  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected;
  for (auto& [name, bytes] : originals) expected.push_back(name);
  EXPECT_EQ(names, expected) << "files appeared or vanished";

  size_t rewritten = 0;
  for (auto& [name, before] : originals) {
    const std::vector<uint8_t> after = read_bytes(dir.file(name));
    if (after == before) continue;
    ++rewritten;
    EXPECT_LT(after.size(), before.size()) << name;
    Image out, in;
    if (is_png(after)) {
      ASSERT_TRUE(decode_png(after, out)) << name << " does not decode";
      if (family.keeps_pixels) {
        ASSERT_TRUE(decode_png(before, in)) << name;
        EXPECT_TRUE(same_visible_pixels(in, out)) << name;
      }
    } else if (is_jpeg(after)) {
      if (!decode_jpeg(before, in)) {
        // No RGB decode for this kind (CMYK): libjpeg must still read every coefficient.
        JpegCoefficients coefficients;
        EXPECT_TRUE(read_jpeg_coefficients(after, coefficients)) << name << " does not decode";
        continue;
      }
      ASSERT_TRUE(decode_jpeg(after, out)) << name << " does not decode";
      if (family.keeps_pixels) {
        EXPECT_TRUE(same_pixels(in, out)) << name;
      }
    } else {
      ADD_FAILURE() << name << " was rewritten into neither PNG nor JPEG";
    }
  }
  EXPECT_GT(rewritten, 0u) << "the run rewrote nothing, so it checked nothing";
}

// Fast effort levels keep this within seconds under the sanitizers; the slow deflate back ends have
// their own tests.
const Family kFamilies[] = {
    {"defaults", {"-png-s0"}, false},
    {"lossless", {"-lossless", "-png-s1", "-jpg-s1"}, true},
    {"strip", {"-strip", "-png-s0"}, false},
    {"nostrip", {"-nostrip", "-png-s0", "-jpg-s0"}, false},
    {"png_s0", {"-png-s0", "-lossless"}, true},
    {"jpg_s4", {"-jpg-s4", "-png-s0", "-lossless"}, true},
    {"resize", {"-resize=300", "-png-s0"}, false},
    {"quality", {"-q=60", "-png-s0"}, false},
};

INSTANTIATE_TEST_SUITE_P(Families, RobustCorpusBatch, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

}  // namespace
