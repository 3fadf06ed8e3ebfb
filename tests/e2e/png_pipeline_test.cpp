// Whole-pipeline behaviour seen from outside: refusals, resizing, and the lossless rewrite.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testsupport;

namespace {

TEST(PngPipeline, SixteenBitKeptWholeUnderLosslessAndReadAt8BitsOtherwise) {
  TempDir dir;
  // A grey file, so the default run also takes the lossless mode and must keep the pixels.
  const std::string path = copy_corpus_file("png/suite/basn4a16.png", dir.path());
  const auto input = read_bytes(path);
  const std::string deep = copy_corpus_file("png/suite/basn4a16.png", dir.path(), "deep.png");
  EXPECT_EQ(run_trimvex({"-lossless", "-png-s0", deep}).exit_code, 0);
  const auto rewritten = read_bytes(deep);
  EXPECT_LT(rewritten.size(), input.size());
  ASSERT_GT(rewritten.size(), 24u);
  EXPECT_EQ(rewritten[24], 16) << "the samples need all 16 bits";
  EXPECT_EQ(run_trimvex({"-png-s0", path}).exit_code, 0);
  Image before, after;
  ASSERT_TRUE(decode_png(input, before));
  ASSERT_TRUE(decode_png_file(path, after));
  EXPECT_LT(read_bytes(path).size(), input.size());
  EXPECT_TRUE(same_visible_pixels(before, after));  // the helper reads 16-bit samples by their high byte
}

TEST(PngPipeline, ResizeShrinksTheLongerSide) {
  // Noisy pixels, so that a quarter of them always takes fewer bytes than the input.
  std::vector<uint8_t> px;
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 400; ++x) {
      seed = seed * 1103515245u + 12345u;
      px.insert(px.end(), {uint8_t(x + (seed >> 28)), uint8_t(y + (seed >> 24 & 15)), 90, 255});
    }
  TempDir dir;
  const std::string path = dir.file("r.png");
  write_bytes(path, encode_png(400, 200, 4, px));
  EXPECT_EQ(run_trimvex({"-resize=100", "-png-s0", path}).exit_code, 0);
  Image out;
  ASSERT_TRUE(decode_png_file(path, out));
  EXPECT_EQ(out.width, 100u);
  EXPECT_EQ(out.height, 50u);
}

TEST(PngPipeline, RefusedSwitchCombinationLeavesFileAlone) {
  TempDir dir;
  const std::string path = copy_corpus_file("png/suite/basn6a08.png", dir.path());
  const auto input = read_bytes(path);
  EXPECT_EQ(run_trimvex({"-noalpha", "-resize=100", path}).exit_code, 2);
  EXPECT_EQ(read_bytes(path), input);
}

// "-noalpha" shows every pixel opaque in its stored colour, also where the file's alpha is real
// (a gradient of alpha, grey with alpha, colour with alpha); a smooth image with real alpha keeps
// it without the switch (it used to fail its result check).
TEST(PngPipeline, NoalphaMakesEveryPixelOpaqueInItsStoredColour) {
  for (const char* name : {"basn6a08.png", "basn4a08.png", "pp0n6a08.png"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string source = std::string("png/suite/") + name;
    Image before;
    ASSERT_TRUE(decode_png_file(copy_corpus_file(source, dir.path(), "before.png"), before));
    const std::string opaque = copy_corpus_file(source, dir.path(), "opaque.png");
    EXPECT_EQ(run_trimvex({"-noalpha", "-lossless", "-png-s0", opaque}).exit_code, 0);
    Image after;
    ASSERT_TRUE(decode_png_file(opaque, after));
    ASSERT_EQ(after.rgba.size(), before.rgba.size());
    for (size_t i = 0; i < before.rgba.size(); i += 4) {
      ASSERT_EQ(after.rgba[i + 3], 255) << "pixel " << i / 4;
      ASSERT_EQ(0, std::memcmp(&after.rgba[i], &before.rgba[i], 3)) << "pixel " << i / 4;
    }
    const std::string kept = copy_corpus_file(source, dir.path(), "kept.png");
    EXPECT_EQ(run_trimvex({"-lossless", "-png-s0", kept}).exit_code, 0);
    Image same;
    ASSERT_TRUE(decode_png_file(kept, same));
    EXPECT_TRUE(same_visible_pixels(before, same));
  }
}

}  // namespace
