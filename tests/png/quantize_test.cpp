/*
 * Checks palette reduction on small synthetic RGBA images, and the choice of palette size from a
 * job's settings. The image tests build pixels, pass them through run(), then either compare exact
 * entries and indices or recompute the nearest entry by brute force. Entry order matters in the
 * seeding tests, while the general check accepts any order. The palette size tests need no pixels:
 * they fill in a job's fields, call set_palette_target and read the result back from the same job.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/engine/options.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/quantiser/quantize.h"

namespace {

using Rgba = std::array<uint8_t, 4>;

Job make_job() {
  Options o;
  init_options(o, 1);
  Job job;
  init_job(job, o, 1000);
  return job;
}

// Red lands in the top byte and alpha in the lowest, so {200, 10, 10, 255} gives 0xC80A0AFF. The
// casts come before the shifts because a byte promotes to signed int, where a red of 128 or more
// shifted by 24 would reach the sign bit.
uint32_t pack(const uint8_t* px) {
  return static_cast<uint32_t>(px[0]) << 24 | static_cast<uint32_t>(px[1]) << 16 |
         static_cast<uint32_t>(px[2]) << 8 | px[3];
}

// Colour is scaled by its own alpha before comparing, so two pixels with alpha 0 are at distance 0
// whatever their colour bytes. The shift divides by 256, not 255: an opaque 200 becomes 200 * 255
// >> 8 = 199.
int premultiplied_distance(const uint8_t* a, const uint8_t* b) {
  int sum = 0;
  for (int c = 0; c < 3; ++c) {
    const int d = (a[c] * a[3] >> 8) - (b[c] * b[3] >> 8);
    sum += d * d;
  }
  const int da = a[3] - b[3];
  return sum + da * da;
}

// index holds one palette position per pixel, in a byte, which is enough for 256 entries. Only the
// first entries * 4 bytes of palette are meaningful to the tests.
struct Quantized {
  std::vector<uint8_t> index;
  PaletteBuffer palette{};
  uint32_t entries = 0;
};

Quantized run(const std::vector<uint8_t>& image, uint32_t w, uint32_t h, uint32_t target) {
  Quantized q;
  // quantize_palette returns the palette's length in bytes, four per entry, hence the division.
  q.entries = quantize_palette(image, q.index, q.palette, w, h, target) / 4;
  return q;
}

// Every palette colour occurs in the image, no colour twice (for opaque input), every index is in
// range and every pixel gets a palette colour at the smallest premultiplied distance.
void expect_sound_mapping(const std::vector<uint8_t>& image, const Quantized& q, uint32_t target) {
  // A failed ASSERT in this helper leaves only the helper; the calling test carries on.
  ASSERT_GE(q.entries, 1u);
  ASSERT_LE(q.entries, target);
  std::set<uint32_t> present;
  for (size_t p = 0; p < image.size() / 4; ++p) present.insert(pack(&image[p * 4]));
  std::set<uint32_t> seen;
  for (uint32_t k = 0; k < q.entries; ++k) {
    const uint32_t c = pack(&q.palette[k * 4]);
    EXPECT_TRUE(present.count(c)) << "entry " << k << " not in the image";
    EXPECT_TRUE(seen.insert(c).second) << "entry " << k << " repeated";
  }
  for (size_t p = 0; p < image.size() / 4; ++p) {
    const uint8_t k = q.index[p];
    // Checked before the index is used to read the palette below.
    ASSERT_LT(k, q.entries);
    // Larger than any possible distance: opaque white against transparent gives 3 * 254² + 255² =
    // 258573.
    int best = 1 << 30;
    for (uint32_t j = 0; j < q.entries; ++j) best = std::min(best, premultiplied_distance(&image[p * 4], &q.palette[j * 4]));
    // Distances are compared rather than indices, so where two entries are equally near, either
    // choice passes.
    ASSERT_EQ(premultiplied_distance(&image[p * 4], &q.palette[k * 4]), best) << "pixel " << p;
  }
}

// Colours stay distinct up to 65536: 37 is odd, so red alone separates c within a run of 256, and
// the 91 in green separates the runs. For example, c = 0 gives (0, 0, 0) and c = 256 gives (0, 91,
// 32). An image with fewer pixels than colours holds only the first w * h of them.
std::vector<uint8_t> distinct_colours(uint32_t w, uint32_t h, uint32_t colours) {
  std::vector<uint8_t> image(static_cast<size_t>(w) * h * 4);
  for (uint32_t p = 0; p < w * h; ++p) {
    const uint32_t c = p % colours;
    image[p * 4 + 0] = static_cast<uint8_t>(c * 37);
    image[p * 4 + 1] = static_cast<uint8_t>(c * 11 + (c >> 8) * 91);
    image[p * 4 + 2] = static_cast<uint8_t>(c * 5 + (c >> 3));
    image[p * 4 + 3] = 255;
  }
  return image;
}

TEST(QuantizePalette, DominantColoursAreSeededFirstInOrderOfAppearance) {
  // 64 x 64 = 4096 pixels; with target 256 a colour needs more than 64 pixels to be a seed.
  const uint32_t w = 64, h = 64;
  // The filler colours take two or three pixels each, far below the seeding limit, so only the
  // stripes painted over them can qualify.
  std::vector<uint8_t> image = distinct_colours(w, h, 2000);
  const Rgba big[3] = {{200, 10, 10, 255}, {10, 200, 10, 255}, {10, 10, 200, 255}};
  // Rows 10..11 blue, 20..21 red, 30..31 green: 128 pixels each, first seen in that order.
  const int rows[3][2] = {{20, 2}, {30, 2}, {10, 2}};
  for (int k = 0; k < 3; ++k)
    for (int y = rows[k][0]; y < rows[k][0] + rows[k][1]; ++y)
      for (uint32_t x = 0; x < w; ++x) std::copy(big[k].begin(), big[k].end(), &image[(y * w + x) * 4]);
  const Quantized q = run(image, w, h, 256);
  ASSERT_GE(q.entries, 3u);
  // Offsets are in bytes, so 0, 4 and 8 are the first three entries. The order expected is blue,
  // red, green: by row, not by position in big.
  EXPECT_EQ(pack(&q.palette[0]), pack(big[2].data()));
  EXPECT_EQ(pack(&q.palette[4]), pack(big[0].data()));
  EXPECT_EQ(pack(&q.palette[8]), pack(big[1].data()));
  expect_sound_mapping(image, q, 256);
}

TEST(QuantizePalette, LargestColourSeedsWhenNoneDominates) {
  // 2 x 2 with target 1: T = 16, nothing qualifies; the most frequent colour is the only one.
  const std::vector<uint8_t> image = {1, 2, 3, 255, 9, 9, 9, 255, 9, 9, 9, 255, 1, 2, 3, 255};
  const Quantized q = run(image, 2, 2, 1);
  ASSERT_EQ(q.entries, 1u);
  // Equal counts: the first entry wins.
  EXPECT_EQ(pack(&q.palette[0]), pack(&image[0]));
  EXPECT_EQ(q.index, std::vector<uint8_t>(4, 0));
}

TEST(QuantizePalette, FullyTransparentImageIsOneEntry) {
  // Differing colours under alpha 0 all share one entry, stored with the first pixel's colour.
  const std::vector<uint8_t> image = {5, 6, 7, 0, 90, 1, 2, 0, 255, 255, 255, 0, 5, 6, 7, 0};
  const Quantized q = run(image, 2, 2, 256);
  ASSERT_EQ(q.entries, 1u);
  EXPECT_EQ(q.palette[3], 0);
  EXPECT_EQ(pack(&q.palette[0]), pack(&image[0]));
  EXPECT_EQ(q.index, std::vector<uint8_t>(4, 0));
}

TEST(QuantizePalette, TransparentPixelsMapToTheTransparentEntry) {
  std::vector<uint8_t> image = distinct_colours(32, 32, 600);
  // 600 is a multiple of 3, so clearing every third pixel removes whole colours: 400 opaque ones
  // remain, still more than the palette can hold beside a transparent entry.
  for (size_t p = 0; p < 1024; p += 3) image[p * 4 + 3] = 0;
  const Quantized q = run(image, 32, 32, 256);
  // Only alpha is compared, since the colour stored under alpha 0 may come from another pixel.
  for (size_t p = 0; p < 1024; p += 3) ASSERT_EQ(q.palette[q.index[p] * 4 + 3], 0) << p;
}

struct TargetCase {
  uint32_t colours;
  uint32_t target;
};

class QuantizeTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(QuantizeTargets, AtMostTargetColoursEachPixelOnItsNearest) {
  const TargetCase c = GetParam();
  const std::vector<uint8_t> image = distinct_colours(40, 30, c.colours);
  const Quantized q = run(image, 40, 30, c.target);
  expect_sound_mapping(image, q, c.target);
}

// The 1200 pixels hold each of 300 colours four times and each of 1200 colours once. With 50
// colours the target cannot be filled without repeats, which the mapping check rejects.
INSTANTIATE_TEST_SUITE_P(Cases, QuantizeTargets,
                         ::testing::Values(TargetCase{300, 256}, TargetCase{1200, 256}, TargetCase{1200, 16},
                                           TargetCase{50, 256}, TargetCase{1200, 1}),
                         [](const ::testing::TestParamInfo<TargetCase>& info) {
                           return std::to_string(info.param.colours) + "_colours_to_" +
                                  std::to_string(info.param.target);
                         });

TEST(QuantizePalette, ExactWhenColoursFitAndTheErrorDoesNotStopEarly) {
  // Each of 40 colours covers 1/40 of the pixels: all are seeds at target 256, so the result is exact.
  const std::vector<uint8_t> image = distinct_colours(40, 30, 40);
  const Quantized q = run(image, 40, 30, 256);
  EXPECT_EQ(q.entries, 40u);
  for (size_t p = 0; p < image.size() / 4; ++p) ASSERT_EQ(pack(&q.palette[q.index[p] * 4]), pack(&image[p * 4]));
}

// The cases are filled in by position, so the field order must match the lists below. resize is
// signed, and a negative value counts as a resize too.
struct PaletteTargetCase {
  uint8_t mode;
  int16_t resize;
  uint32_t colours;
  uint8_t quality;
  uint16_t expected;
};

class PaletteTarget : public ::testing::TestWithParam<PaletteTargetCase> {};

TEST_P(PaletteTarget, FollowsColourCountUnderResize) {
  const PaletteTargetCase c = GetParam();
  Job job = make_job();
  job.mode = c.mode;
  job.resize = c.resize;
  job.color_count = c.colours;
  job.quality = c.quality;
  set_palette_target(job);
  EXPECT_EQ(job.palette_target, c.expected);
}

// In the comments t is 1.6 times the colour count, rounded. With t below 48 the quality picks the
// result, so 20 colours (t = 32) at quality 80 give 128. From 48 up to 256 the result is t itself,
// so 30 colours at the same quality give only 48. Quality 95 or a t above 256 gives the full 256.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaletteTarget,
    ::testing::Values(PaletteTargetCase{3, 0, 20, 80, 256},    // no resize: unchanged
                      PaletteTargetCase{2, 100, 20, 80, 256},  // other modes: unchanged
                      PaletteTargetCase{3, 100, 20, 80, 128},  // t = 32
                      PaletteTargetCase{3, 100, 20, 74, 48}, PaletteTargetCase{3, 100, 20, 75, 88},
                      PaletteTargetCase{3, 100, 20, 85, 168}, PaletteTargetCase{3, 100, 20, 94, 208},
                      PaletteTargetCase{3, 100, 20, 95, 256},
                      PaletteTargetCase{3, 100, 29, 1, 48},   // t = round(46.4) = 46 -> low band 48
                      PaletteTargetCase{3, 100, 30, 80, 48},      // t = 48
                      PaletteTargetCase{3, 100, 100, 80, 160},    // t = 160
                      PaletteTargetCase{3, 100, 100, 95, 256},    // t fits but quality too high
                      PaletteTargetCase{3, 100, 161, 80, 256},    // t = round(257.6) = 258
                      PaletteTargetCase{3, -50, 160, 94, 256}),  // t = 256
    [](const ::testing::TestParamInfo<PaletteTargetCase>& info) {
      const PaletteTargetCase& c = info.param;
      // The resized marker keeps names unique: the first and third cases differ only in resize.
      // Its value is left out, as a minus sign is not allowed in a test name.
      return "mode" + std::to_string(c.mode) + (c.resize ? "_resized_" : "_") + std::to_string(c.colours) +
             "_colours_q" + std::to_string(c.quality);
    });

}  // namespace
