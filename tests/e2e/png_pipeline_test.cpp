// Whole-pipeline behaviour seen from outside: refusals, resizing, and the lossless rewrite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testsupport;

namespace {

TEST(PngPipeline, SixteenBitRefusedUnderLosslessOnly) {
  TempDir dir;
  const std::string path = copy_corpus_file("png/suite/basn2c16.png", dir.path());
  const auto input = read_bytes(path);
  EXPECT_EQ(run_trimvex({"-lossless", "-png-s0", path}).exit_code, 2);
  EXPECT_EQ(read_bytes(path), input);
  EXPECT_EQ(run_trimvex({"-png-s0", path}).exit_code, 0);
  Image before, after;
  ASSERT_TRUE(decode_png(input, before));
  ASSERT_TRUE(decode_png_file(path, after));
  EXPECT_LT(read_bytes(path).size(), input.size());
  EXPECT_TRUE(same_visible_pixels(before, after));  // the helper reads 16-bit samples by their high byte
}

TEST(PngPipeline, ResizeShrinksTheLongerSide) {
  std::vector<uint8_t> px;
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 400; ++x) px.insert(px.end(), {uint8_t(x), uint8_t(y), 90, 255});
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

}  // namespace
