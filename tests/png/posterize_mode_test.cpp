/*
 * Checks that posterising and encoding in one call gives the same picture as posterising alone.
 * Each case builds a colour gradient, runs posterize on a copy as the reference, then decodes the
 * output of posterize_mode and compares. The cases vary how transparency is kept, which decides
 * whether all bytes or just visible pixels must match.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/engine/options.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/posteriser/posterize.h"
#include "support/test_support.h"

namespace {

Job mode2_job(uint32_t width, uint32_t height) {
  Options o;
  init_options(o, 2);
  Job job;
  init_job(job, o, 1u << 30);
  job.width = width;
  job.height = height;
  job.pixel_count = width * height;
  job.channels = 4;
  job.mode = kModePosterize;
  job.is_grey = 0;
  return job;
}

struct AlphaCase {
  const char* name;
  bool transparent_holes;
  uint8_t keep_alpha;
  uint8_t single_alpha;
  bool exact;  // the colour under transparent pixels must survive too (the encoder may not clean it)
};

class PosterizeMode : public ::testing::TestWithParam<AlphaCase> {};

// The encoded result shows exactly the posterised picture.
TEST_P(PosterizeMode, EncodesThePosterisedPicture) {
  const AlphaCase c = GetParam();
  const uint32_t w = 48, h = 32;
  std::vector<uint8_t> image(w * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = &image[(y * w + x) * 4];
      // Red ends at 30 + 4 * 47 = 218, green at 206 and blue at most at 219, so no colour channel
      // starts at 0 or 255, values that posterising leaves unchanged.
      px[0] = static_cast<uint8_t>(30 + 4 * x);
      px[1] = static_cast<uint8_t>(20 + 6 * y);
      px[2] = static_cast<uint8_t>((x * y) % 200 + 20);
      px[3] = c.transparent_holes && (x + y) % 7 == 0 ? 0 : 255;
    }
  Job job = mode2_job(w, h);
  job.keep_alpha = c.keep_alpha;
  job.single_alpha = c.single_alpha;
  // Copied before either run because posterize writes to its job, for example the default quality.
  // The tested call must start from an untouched one.
  Job reference_job = job;
  std::vector<uint8_t> reference = image;
  posterize(reference, reference_job);

  std::vector<uint8_t> result;
  EXPECT_EQ(posterize_mode(result, image, job), 0u);
  EXPECT_EQ(job.failed, kJobOk);
  EXPECT_EQ(job.quality, 80);  // no quality given
  testsupport::Image decoded;
  ASSERT_TRUE(testsupport::decode_png(result, decoded));
  testsupport::Image expected{w, h, reference};
  if (c.exact) {
    EXPECT_EQ(decoded.rgba, reference);
  } else {
    EXPECT_TRUE(testsupport::same_visible_pixels(decoded, expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PosterizeMode,
                         ::testing::Values(AlphaCase{"opaque", false, 0, 0, true},
                                           AlphaCase{"smeared", true, 1, 0, false},
                                           AlphaCase{"keyed", true, 1, 1, true}),
                         [](const ::testing::TestParamInfo<AlphaCase>& info) { return info.param.name; });

}  // namespace
