#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/engine/options.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/posteriser/posterize.h"

namespace {

Job make_job(uint32_t width, uint32_t height, int quality) {
  Options o;
  init_options(o, 1);
  Job job;
  init_job(job, o, 1000);
  job.width = width;
  job.height = height;
  job.pixel_count = width * height;
  job.channels = 4;
  job.quality = static_cast<uint8_t>(quality);
  job.quality_unset = 0;
  job.keep_alpha = 0;
  job.single_alpha = 0;
  return job;
}

// An opaque grey row: R = G = B = each value.
std::vector<uint8_t> grey_row(const std::vector<uint8_t>& values) {
  std::vector<uint8_t> image;
  for (uint8_t v : values) image.insert(image.end(), {v, v, v, 255});
  return image;
}

struct RowCase {
  const char* name;
  int quality;
  std::vector<uint8_t> input;
  std::vector<uint8_t> expected;
};

// Hand-worked rows: the first pixel has neighbours 0; its error feeds the second pixel with weight 5.
const RowCase kRowCases[] = {
    // quantisation step 6 with bias 3: s = 103, 103 rem 6 = 1, so 102.
    {"first_pixel_q80", 80, {100}, {102}},
    // quantisation step 13 with bias 6: 254 + 6 = 260 lies beyond 255, so the channel stays and leaves no error;
    // the next pixel then sees avg 127 and no correction: s = -21, q = -13 + 127 = 114.
    {"out_of_range_keeps_channel", 40, {254, 100}, {254, 114}},
    // divisor 8: error +2 of the first pixel gives d = (5 * 512 + 4) / 8 / 256 = 1, so 99 -> 102.
    {"divisor_8_at_q85", 85, {97, 99}, {95, 102}},
    // divisor 32 at q86: error +1 gives d = 0, and 99 -> 100.
    {"divisor_32_at_q86", 86, {97, 99}, {96, 100}},
    // a quantisation step of 2 from quality 96 on, of 3 below.
    {"step_2_at_q96", 96, {101, 103}, {102, 103}},
    {"step_3_at_q95", 95, {101, 103}, {102, 102}},
};

class PosterizeRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(PosterizeRow, MatchesHandWorkedValues) {
  const RowCase& c = GetParam();
  Job job = make_job(static_cast<uint32_t>(c.input.size()), 1, c.quality);
  std::vector<uint8_t> image = grey_row(c.input);
  posterize(image, job);
  EXPECT_EQ(image, grey_row(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, PosterizeRow, ::testing::ValuesIn(kRowCases),
                         [](const ::testing::TestParamInfo<RowCase>& info) { return info.param.name; });

TEST(Posterize, StepTableBands) {
  EXPECT_EQ(posterize_step(100).step, 2);
  EXPECT_EQ(posterize_step(96).divisor, 32);
  EXPECT_EQ(posterize_step(86).divisor, 32);
  EXPECT_EQ(posterize_step(85).divisor, 8);
  EXPECT_EQ(posterize_step(80).step, 6);
  EXPECT_EQ(posterize_step(46).step, 12);
  EXPECT_EQ(posterize_step(45).step, 13);
  EXPECT_EQ(posterize_step(0).step, 13);
}

TEST(Posterize, DefaultQualityIs80WhenNoneGiven) {
  Job job = make_job(1, 1, 90);
  job.quality_unset = 1;
  std::vector<uint8_t> image = grey_row({100});
  posterize(image, job);
  EXPECT_EQ(job.quality, 80);
  EXPECT_EQ(image, grey_row({102}));
}

TEST(Posterize, ExtremeChannelValuesNeverChange) {
  // A busy pattern of 0, 255 and mid values in every channel, alpha included.
  const uint32_t w = 37, h = 23;
  std::vector<uint8_t> image(w * h * 4);
  uint32_t seed = 12345;
  for (auto& b : image) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = (seed >> 16) % 4;
    b = r == 0 ? 0 : r == 1 ? 255 : static_cast<uint8_t>(1 + (seed >> 8) % 254);
  }
  for (int quality : {1, 50, 80, 85, 90, 100}) {
    Job job = make_job(w, h, quality);
    std::vector<uint8_t> out = image;
    posterize(out, job);
    for (size_t i = 0; i < image.size(); ++i) {
      if (image[i] == 0 || image[i] == 255) {
        ASSERT_EQ(out[i], image[i]) << "q" << quality << " byte " << i;
      }
    }
    EXPECT_NE(out, image) << "q" << quality;  // the mid values did move
  }
}

TEST(Posterize, ResidualsUnderAveragePredictorAreMultiplesOfStep) {
  // Without diffused error the property holds exactly wherever the value stayed in range.
  const uint32_t w = 16, h = 8;
  std::vector<uint8_t> image(w * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) image[(y * w + x) * 4 + c] = static_cast<uint8_t>(40 + 7 * x + 5 * y + c);
  for (uint32_t i = 0; i < w * h; ++i) image[i * 4 + 3] = 255;
  Job job = make_job(w, h, 70);
  posterize(image, job);
  const int step = posterize_step(70).step;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const int v = image[(y * w + x) * 4 + c];
        const int up = y ? image[((y - 1) * w + x) * 4 + c] : 0;
        const int left = x ? image[(y * w + x - 1) * 4 + c] : 0;
        const int avg = (up + left) / 2;
        // The bias and error only pick which multiple; the residual is always one.
        EXPECT_EQ(((v - avg) % step + step) % step, 0) << x << "," << y << "," << c;
      }
}

TEST(Posterize, SmearsTransparentPixelsFromLeftAndAbove) {
  // Visible colours use only 0 and 255 so the posterisation leaves them alone.
  const uint8_t T = 77;  // arbitrary colour under transparent pixels
  std::vector<uint8_t> image = {
      255, 255, 0, 255, T, T, T, 0,   T, T, T, 0,  //
      T,   T,   T, 0,   0, 255, 255, 255, T, T, T, 0,
  };
  Job job = make_job(3, 2, 80);
  job.keep_alpha = 1;
  job.single_alpha = 0;
  posterize(image, job);
  const std::vector<uint8_t> expected = {
      255, 255, 0, 255, 127, 127, 0, 0,   63, 63, 0, 0,  //
      127, 127, 0, 0,   0,   255, 255, 255, 31, 159, 127, 0,
  };
  EXPECT_EQ(image, expected);
}

TEST(Posterize, LeavesTransparentColourToPosterisationWithoutAlphaToKeep) {
  std::vector<uint8_t> image = {255, 255, 0, 255, 100, 100, 100, 0};
  Job job = make_job(2, 1, 80);
  posterize(image, job);
  // Only the diffusion touched the transparent pixel (avg 127 for R and G, 0 for B); no smear.
  const std::vector<uint8_t> expected = {255, 255, 0, 255, 103, 103, 102, 0};
  EXPECT_EQ(image, expected);
}

TEST(Posterize, SingleAlphaGetsAKeyColourNoOpaquePixelUses) {
  const uint32_t w = 8, h = 4;
  std::vector<uint8_t> image(w * h * 4);
  for (uint32_t i = 0; i < w * h; ++i) {
    uint8_t* px = &image[i * 4];
    const bool clear = i % 3 == 0;
    px[0] = static_cast<uint8_t>(10 + i * 7);
    px[1] = static_cast<uint8_t>(200 - i * 3);
    px[2] = static_cast<uint8_t>(i * 11 % 256);
    px[3] = clear ? 0 : 255;
  }
  Job job = make_job(w, h, 80);
  job.keep_alpha = 1;
  job.single_alpha = 1;
  job.is_grey = 0;
  posterize(image, job);
  const uint8_t* key = &image[0];  // pixel 0 is transparent
  for (uint32_t i = 0; i < w * h; ++i) {
    const uint8_t* px = &image[i * 4];
    if (px[3] == 0) {
      EXPECT_TRUE(px[0] == key[0] && px[1] == key[1] && px[2] == key[2]) << i;
    } else {
      EXPECT_FALSE(px[0] == key[0] && px[1] == key[1] && px[2] == key[2]) << i;
    }
  }
}

}  // namespace
