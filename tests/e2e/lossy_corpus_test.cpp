// The real binary on copies of the many-colour corpus under the default quality and two explicit
// ones: every output still decodes, keeps its size, and files the engine treats losslessly keep
// their pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/lossy_mode_probe.h"
#include "support/test_support.h"

namespace {

struct QualityCase {
  const char* name;
  std::vector<std::string> switches;
};

class LossyCorpus : public ::testing::TestWithParam<QualityCase> {};

// The many-colour files of the corpus: photographs, a screenshot, icons with and without alpha.
// (The large indexed diagram only takes the lossless search, which is tested elsewhere.)
const char* const kManyColourFiles[] = {
    "png/real/kodim02.png",
    "png/real/kodim23.png",
    "png/real/lorem_ipsum_screenshot.png",
    "png/real/Transparency.png",
    "png/real/tango-icon-address-book-new-128-rsvg-convert.png",
    "png/real/tango-icon-address-book-new-32.png",
};

TEST_P(LossyCorpus, OutputsDecodeKeepSizeAndLosslessPixels) {
  testsupport::TempDir dir;
  std::vector<std::string> files, copies;
  for (const char* f : kManyColourFiles) {
    files.push_back(testsupport::corpus_path(f));
    copies.push_back(testsupport::copy_corpus_file(f, dir.path()));
  }
  std::vector<std::string> args = GetParam().switches;
  args.push_back(dir.path());
  const testsupport::RunResult run = testsupport::run_trimvex(args);
  EXPECT_EQ(run.exit_code, 0) << run.err;

  int lossy = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(copies[i]);
    const std::vector<uint8_t> original = testsupport::read_bytes(files[i]);
    testsupport::Image before, after;
    ASSERT_TRUE(testsupport::decode_png(original, before));
    ASSERT_TRUE(testsupport::decode_png_file(copies[i], after));
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_LE(testsupport::read_bytes(copies[i]).size(), original.size());
    const ModeProbe d = probe_mode(original);
    ASSERT_TRUE(d.analysed);
    if (d.mode == kModeLossless && !d.flattened) {
      EXPECT_TRUE(testsupport::same_visible_pixels(before, after)) << "lossless mode changed pixels";
    } else if (d.mode != kModeLossless) {
      ++lossy;
    }
  }
  // The corpus holds photographs, so the lossy modes were exercised.
  EXPECT_GT(lossy, 0);
}

INSTANTIATE_TEST_SUITE_P(Qualities, LossyCorpus,
                         ::testing::Values(QualityCase{"default", {}}, QualityCase{"q50", {"-q=50"}},
                                           QualityCase{"q95", {"-q=95"}}),
                         [](const ::testing::TestParamInfo<QualityCase>& info) { return info.param.name; });

// The size "-resize=" aims at for a still image: the longer side becomes r, never enlarging.
void resize_target(uint32_t w, uint32_t h, uint32_t r, uint32_t& out_w, uint32_t& out_h) {
  out_w = w;
  out_h = h;
  if (w > h && w > r) {
    out_w = r;
    out_h = static_cast<uint32_t>(static_cast<float>(h) / static_cast<float>(w) * static_cast<float>(r) + 0.5f);
  } else if (w <= h && h > r) {
    out_h = r;
    out_w = static_cast<uint32_t>(static_cast<float>(w) / static_cast<float>(h) * static_cast<float>(r) + 0.5f);
  }
}

TEST(LossyCorpusResized, OutputsDecodeAtTheResizeTarget) {
  testsupport::TempDir dir;
  std::vector<std::string> files, copies;
  for (const char* f : kManyColourFiles) {
    files.push_back(testsupport::corpus_path(f));
    copies.push_back(testsupport::copy_corpus_file(f, dir.path()));
  }
  const testsupport::RunResult run = testsupport::run_trimvex({"-resize=64", dir.path()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  int resized = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(copies[i]);
    const std::vector<uint8_t> original = testsupport::read_bytes(files[i]);
    const std::vector<uint8_t> output = testsupport::read_bytes(copies[i]);
    testsupport::Image before, after;
    ASSERT_TRUE(testsupport::decode_png(original, before));
    ASSERT_TRUE(testsupport::decode_png(output, after));
    if (output == original) continue;  // nothing smaller was found; the file stays as it was
    uint32_t w = 0, h = 0;
    resize_target(before.width, before.height, 64, w, h);
    EXPECT_EQ(after.width, w);
    EXPECT_EQ(after.height, h);
    EXPECT_LT(output.size(), original.size());
    if (w != before.width) ++resized;
  }
  EXPECT_GT(resized, 0);
}

TEST(LossyCorpusThreads, OneImageThreadWritesTheSameBytesAsSeveral) {
  // The lossy result of a photograph, an icon with alpha and an animation does not depend on how
  // many threads work on the image: each file alone in its run (where it gets the image threads),
  // once with one thread and once with the most the machine allows.
  const char* const files[] = {"png/real/kodim23.png", "png/real/tango-icon-address-book-new-128-rsvg-convert.png",
                               "bench/apng/lincity-pottery.png"};
  for (const char* f : files) {
    SCOPED_TRACE(f);
    std::vector<uint8_t> outputs[2];
    const char* const levels[2] = {"-process=1", "-process=4"};
    for (int run = 0; run < 2; ++run) {
      testsupport::TempDir dir;
      const std::string copy = testsupport::copy_corpus_file(f, dir.path());
      const testsupport::RunResult result = testsupport::run_trimvex({levels[run], copy});
      ASSERT_EQ(result.exit_code, 0) << result.err;
      outputs[run] = testsupport::read_bytes(copy);
    }
    EXPECT_LT(outputs[0].size(), testsupport::read_bytes(testsupport::corpus_path(f)).size());
    EXPECT_TRUE(outputs[0] == outputs[1]) << outputs[0].size() << " against " << outputs[1].size() << " bytes";
  }
}

}  // namespace
