/*
 * Shrinks synthetic images and checks both the bytes and the Job fields left behind. job_for
 * builds a Job whose dimensions must agree with the buffer the test fills next. resize_image then
 * changes image and Job together, so the tests read the new width, height and pixel count from the
 * Job afterwards. The last test calls resample directly, which takes its sizes as arguments and
 * needs no Job.
 */
#include <gtest/gtest.h>

#include "core/engine/options.h"
#include "core/engine/job.h"
#include "core/engine/resample.h"
#include "core/engine/resize.h"

namespace {

Job job_for(uint32_t width, uint32_t height, int16_t resize, uint8_t channels = 4) {
  Options options;
  init_options(options, 2);
  Job job;
  init_job(job, options, 1000);
  job.width = width;
  job.height = height;
  job.pixel_count = width * height;
  job.channels = channels;
  job.resize = resize;
  return job;
}

// For a still image the request sets the longer side and the shorter one is rounded: 333 by 1000
// at 100 gives 33, 335 gives 34, and 2000 by 10 at 24 keeps one row. With four frames, a request
// for 100 stops at half size, 150 by 400. A request equal to the longer side, or one of 20,
// changes nothing.
TEST(ResizeImage, TargetSizes) {
  struct Case {
    uint32_t w, h;
    int16_t r;
    uint16_t frames;
    uint32_t new_w, new_h;
  } cases[] = {
      {1000, 500, 400, 0, 400, 200}, {500, 1000, 400, 0, 200, 400}, {333, 1000, 100, 0, 33, 100},
      {335, 1000, 100, 0, 34, 100},  {300, 800, 100, 4, 150, 400},  {1000, 500, 1000, 0, 1000, 500},
      {400, 400, 400, 0, 400, 400},  {2000, 10, 24, 0, 24, 1},      {1000, 500, 20, 0, 1000, 500},
  };
  for (const auto& c : cases) {
    for (uint8_t channels : {3, 4}) {
      Job job = job_for(c.w, c.h, c.r, channels);
      job.fctl_count = c.frames;
      std::vector<uint8_t> img(size_t(c.w) * c.h * channels, 128);
      resize_image(img, job);
      EXPECT_EQ(job.width, c.new_w) << c.w << "x" << c.h << " r" << c.r;
      EXPECT_EQ(job.height, c.new_h) << c.w << "x" << c.h << " r" << c.r;
      EXPECT_EQ(job.pixel_count, c.new_w * c.new_h);
      EXPECT_EQ(img.size(), size_t(c.new_w) * c.new_h * channels);
      const bool resized = c.new_w != c.w;
      // An image left at its size must also have its request cleared to 0.
      EXPECT_EQ(job.resize, resized ? c.r : 0);
      if (resized) {
        for (size_t i = 0; i < img.size(); ++i) ASSERT_EQ(img[i], 128) << "a flat image stays flat";
      }
    }
  }
}

TEST(ResizeImage, AlphaOfOneBecomesZero) {
  // Left half opaque white, right half alpha 0: the edge gets a few low alphas after filtering.
  const uint32_t w = 100, h = 10;
  std::vector<uint8_t> img;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      img.insert(img.end(), {255, 255, 255, uint8_t(x < 50 ? 255 : (x < 53 ? 3 : 0))});
  Job job = job_for(w, h, 30);
  resize_image(img, job);
  ASSERT_EQ(job.width, 30u);
  bool saw_zero = false;
  // Starts at 3 to visit the alpha bytes alone.
  for (size_t i = 3; i < img.size(); i += 4) {
    EXPECT_NE(img[i], 1);
    saw_zero |= img[i] == 0;
  }
  EXPECT_TRUE(saw_zero);
}

TEST(ResizeImage, TransparentPixelsTakeNeighbourColourBeforeFiltering) {
  // Red visible block, invisible black elsewhere: without the spread, visible edge pixels would
  // darken; with it they stay pure red.
  const uint32_t w = 60, h = 60;
  std::vector<uint8_t> img;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const bool visible = x >= 20 && x < 40;
      img.insert(img.end(), {uint8_t(visible ? 255 : 0), 0, 0, uint8_t(visible ? 255 : 0)});
    }
  Job job = job_for(w, h, 30);
  resize_image(img, job);
  for (size_t i = 0; i < img.size(); i += 4) {
    // A pixel with alpha 0 shows no colour, so its red value is not checked.
    if (img[i + 3] != 0) {
      EXPECT_EQ(img[i], 255) << "pixel " << i / 4;
    }
  }
}

TEST(Resample, AveragesAndStaysInRange) {
  // Alternating 0/255 columns shrink to mid grey; a hard step keeps its range.
  std::vector<uint8_t> src;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) src.push_back(uint8_t(x % 2 ? 255 : 0));
  std::vector<uint8_t> dst;
  // Each output column spans eight source columns, four at 0 and four at 255, so the mean is 127.5
  // and the bounds leave about 20 on either side.
  resample(src, 64, 8, dst, 8, 4, 1);
  ASSERT_EQ(dst.size(), 32u);
  for (uint8_t v : dst) {
    EXPECT_GE(v, 107);
    EXPECT_LE(v, 148);
  }
}

}  // namespace
