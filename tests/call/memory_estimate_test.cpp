// The peak-memory estimate made from a file's header and data size before decoding: it has to grow
// with how incompressible the image is, not only with the size the header declares (noise images
// peaked at twice an estimate made from the pixel count and the file size alone).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/call/input_limits.h"
#include "core/call/memory_estimate.h"
#include "core/engine/options.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

enum class Content { kFlat, kHalfNoise, kNoise };

// An 8-bit PNG of side x side pixels; noise rows hold bytes from a fixed-seed generator.
std::vector<uint8_t> png_of(uint32_t side, int channels, Content content) {
  std::vector<uint8_t> samples(size_t(side) * side * channels, 0x80);
  uint32_t state = 12345;
  const size_t noisy = content == Content::kNoise ? samples.size()
                       : content == Content::kHalfNoise ? samples.size() / 2 : 0;
  for (size_t i = 0; i < noisy; ++i) {
    state = state * 1664525u + 1013904223u;
    samples[i] = uint8_t(state >> 24);
  }
  return encode_png(side, side, channels, samples);
}

uint64_t estimate_of(const std::vector<uint8_t>& png, bool lossless) {
  Options options;
  init_options(options, 2);
  options.image_threads = 1;  // as in a batch
  options.lossless = lossless;
  const InputCheck check = check_input(ImageKind::kPng, png);
  EXPECT_FALSE(check.refused) << check.reason;
  return estimate_peak_bytes(ImageKind::kPng, check, png.size(), options);
}

TEST(MemoryEstimate, GrowsWithHowIncompressibleTheImageIs) {
  for (int channels : {1, 3, 4}) {
    for (bool lossless : {false, true}) {
      SCOPED_TRACE(testing::Message() << channels << " channels" << (lossless ? ", lossless" : ""));
      const std::vector<uint8_t> flat = png_of(512, channels, Content::kFlat);
      const std::vector<uint8_t> half = png_of(512, channels, Content::kHalfNoise);
      const std::vector<uint8_t> noise = png_of(512, channels, Content::kNoise);
      const uint64_t e_flat = estimate_of(flat, lossless);
      const uint64_t e_half = estimate_of(half, lossless);
      const uint64_t e_noise = estimate_of(noise, lossless);
      EXPECT_LT(e_flat, e_half);
      EXPECT_LT(e_half, e_noise);
      // More than the whole input and output held side by side: the trials' rows and outputs grow
      // with the data too.
      EXPECT_GT(e_noise - e_flat, 4 * (noise.size() - flat.size()));
    }
  }
}

TEST(MemoryEstimate, NoiseGrowsWithItsSize) {
  uint64_t previous = 0;
  for (uint32_t side : {128u, 256u, 512u, 1024u}) {
    const uint64_t estimate = estimate_of(png_of(side, 4, Content::kNoise), false);
    EXPECT_GT(estimate, previous) << side;
    previous = estimate;
  }
}

// The lossy modes' colour table is counted for RGB and RGBA images only, and not under -lossless.
TEST(MemoryEstimate, ColourTableWhereTheLossyModesBuildOne) {
  for (int channels : {1, 2, 3, 4}) {
    const std::vector<uint8_t> noise = png_of(512, channels, Content::kNoise);
    if (channels >= 3)
      EXPECT_GT(estimate_of(noise, false), estimate_of(noise, true)) << channels;
    else
      EXPECT_EQ(estimate_of(noise, false), estimate_of(noise, true)) << channels;
  }
}

}  // namespace
