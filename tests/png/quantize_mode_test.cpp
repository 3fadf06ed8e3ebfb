#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/engine/options.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/quantiser/oklab.h"
#include "core/engine/png_coding/quantiser/quantize.h"
#include "support/test_support.h"

namespace {

Job mode3_job(uint32_t width, uint32_t height, uint32_t colour_count) {
  Options o;
  init_options(o, 2);
  Job job;
  init_job(job, o, 1u << 30);
  job.width = width;
  job.height = height;
  job.pixel_count = width * height;
  job.channels = 4;
  job.mode = kModeQuantize;
  job.color_count = colour_count;
  return job;
}

// colours distinct opaque colours, cycling over the pixels.
std::vector<uint8_t> cycling_colours(uint32_t w, uint32_t h, uint32_t colours) {
  std::vector<uint8_t> image(static_cast<size_t>(w) * h * 4);
  for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) {
    const uint32_t c = static_cast<uint32_t>(p % colours);
    image[p * 4 + 0] = static_cast<uint8_t>(c & 0xFF);
    image[p * 4 + 1] = static_cast<uint8_t>(c >> 8 << 4);
    image[p * 4 + 2] = static_cast<uint8_t>(200 - c % 97);
    image[p * 4 + 3] = 255;
  }
  return image;
}

// The PNG's IHDR colour type and bit depth, and the concatenated IDAT data.
struct PngFacts {
  int color_type = -1;
  int bit_depth = -1;
  std::vector<uint8_t> idat;
};

PngFacts facts_of(const std::vector<uint8_t>& png) {
  PngFacts f;
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint32_t len = static_cast<uint32_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    const std::string type(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8);
    const uint8_t* data = &png[at + 8];
    if (type == "IHDR") {
      f.bit_depth = data[8];
      f.color_type = data[9];
    } else if (type == "IDAT") {
      f.idat.insert(f.idat.end(), data, data + len);
    }
    at += 12 + len;
  }
  return f;
}

TEST(QuantizeMode, FewColoursRoundTripExactlyAsEightBitPalette) {
  const std::vector<uint8_t> image = cycling_colours(40, 30, 40);
  for (bool stored : {false, true}) {
    Job job = mode3_job(40, 30, 40);
    std::vector<uint8_t> work = image;
    std::vector<uint8_t> result;
    quantize_mode(result, work, stored, job);
    ASSERT_EQ(job.failed, 0);
    testsupport::Image decoded;
    ASSERT_TRUE(testsupport::decode_png(result, decoded));
    EXPECT_EQ(decoded.width, 40u);
    EXPECT_EQ(decoded.height, 30u);
    EXPECT_EQ(decoded.rgba, image);
    const PngFacts f = facts_of(result);
    EXPECT_EQ(f.color_type, 3);
    EXPECT_EQ(f.bit_depth, 8);
    ASSERT_GE(f.idat.size(), 3u);
    // After the two zlib header bytes, bits 1..2 of the first deflate byte give the block type.
    const int block_type = (f.idat[2] >> 1) & 3;
    if (stored) {
      EXPECT_EQ(block_type, 0);
    } else {
      EXPECT_NE(block_type, 0);  // fixed or dynamic codes, as the back end finds smaller
    }
  }
}

TEST(QuantizeMode, FullyTransparentImageBecomesTransparentBlack) {
  std::vector<uint8_t> image(16 * 8 * 4);
  for (size_t p = 0; p < 16 * 8; ++p) {
    image[p * 4 + 0] = static_cast<uint8_t>(p);
    image[p * 4 + 1] = 50;
    image[p * 4 + 2] = 99;
  }
  Job job = mode3_job(16, 8, 0);
  std::vector<uint8_t> result;
  quantize_mode(result, image, false, job);
  ASSERT_EQ(job.failed, 0);
  testsupport::Image decoded;
  ASSERT_TRUE(testsupport::decode_png(result, decoded));
  EXPECT_EQ(decoded.rgba, std::vector<uint8_t>(16 * 8 * 4, 0));
}

TEST(QuantizeMode, RichImageLeftWithTooFewColoursGivesNoResult) {
  // 1,000 x 1,000 with 5,000 colours, held to 40 palette entries.
  const std::vector<uint8_t> image = cycling_colours(1000, 1000, 5000);
  struct Case {
    uint32_t counted;
    bool written;
  };
  for (const Case c : {Case{5000, false}, Case{2048, true}}) {
    Job job = mode3_job(1000, 1000, c.counted);
    job.palette_target = 40;
    std::vector<uint8_t> work = image;
    std::vector<uint8_t> result;
    quantize_mode(result, work, false, job);
    EXPECT_EQ(job.failed, kJobOk);
    EXPECT_EQ(!result.empty(), c.written) << c.counted << " colours counted";
  }
}

TEST(QuantizeMode, TargetFollowsColourCountUnderResize) {
  // 20 colours under a resize at quality 80: target 128, so all 20 survive exactly.
  const std::vector<uint8_t> image = cycling_colours(20, 10, 20);
  Job job = mode3_job(20, 10, 20);
  job.resize = 20;
  job.quality = 80;
  std::vector<uint8_t> work = image;
  std::vector<uint8_t> result;
  quantize_mode(result, work, false, job);
  EXPECT_EQ(job.palette_target, 128);
  testsupport::Image decoded;
  ASSERT_TRUE(testsupport::decode_png(result, decoded));
  EXPECT_EQ(decoded.rgba, image);
}

// The distinct RGBA colours of a decoded image.
size_t distinct(const std::vector<uint8_t>& rgba) {
  std::set<uint32_t> seen;
  for (size_t p = 0; p + 3 < rgba.size(); p += 4)
    seen.insert(uint32_t(rgba[p]) << 24 | uint32_t(rgba[p + 1]) << 16 | uint32_t(rgba[p + 2]) << 8 | rgba[p + 3]);
  return seen.size();
}

TEST(QuantizeMode, RichGradientsKeepTheirLocalColour) {
  // Smooth two-dimensional colour ramps with thousands of colours, opaque and with an alpha ramp:
  // 256 colours leave visible steps between neighbouring entries, yet every 8 x 8 block keeps its
  // mean colour (the dithering mixes neighbouring entries) and no pixel lands far off. Distances
  // are perceptual (Oklab, where 0.02 is about a just visible step).
  struct Case {
    const char* what;
    bool alpha;
  } cases[] = {{"opaque", false}, {"alpha ramp", true}};
  const OklabConverter lab;
  for (const Case& c : cases) {
    const uint32_t w = 160, h = 120;
    std::vector<uint8_t> image(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t* px = &image[(size_t(y) * w + x) * 4];
        px[0] = uint8_t(x * 255 / (w - 1));
        px[1] = uint8_t(y * 255 / (h - 1));
        px[2] = uint8_t(128 + (x + y) / 8);
        px[3] = c.alpha ? uint8_t(255 - y) : 255;
      }
    }
    Job job = mode3_job(w, h, 8192);
    std::vector<uint8_t> work = image;
    std::vector<uint8_t> result;
    quantize_mode(result, work, false, job);
    ASSERT_EQ(job.failed, 0) << c.what;
    testsupport::Image decoded;
    ASSERT_TRUE(testsupport::decode_png(result, decoded)) << c.what;
    ASSERT_EQ(decoded.rgba.size(), image.size());
    EXPECT_LE(distinct(decoded.rgba), 256u);
    float worst_pixel = 0, worst_block = 0;
    for (uint32_t by = 0; by < h; by += 8) {
      for (uint32_t bx = 0; bx < w; bx += 8) {
        LabColour sum{{0, 0, 0, 0}};
        for (uint32_t y = by; y < by + 8; ++y) {
          for (uint32_t x = bx; x < bx + 8; ++x) {
            const size_t i = (size_t(y) * w + x) * 4;
            const LabColour want = lab.to_lab(image[i], image[i + 1], image[i + 2], image[i + 3]);
            const LabColour got = lab.to_lab(decoded.rgba[i], decoded.rgba[i + 1], decoded.rgba[i + 2],
                                             decoded.rgba[i + 3]);
            worst_pixel = std::max(worst_pixel, lab_distance2(want, got));
            for (int d = 0; d < 4; ++d) sum.v[d] += (got.v[d] - want.v[d]) / 64;
          }
        }
        worst_block = std::max(worst_block, lab_distance2(sum, LabColour{{0, 0, 0, 0}}));
      }
    }
    EXPECT_LT(std::sqrt(worst_block), 0.02f) << c.what;
    EXPECT_LT(std::sqrt(worst_pixel), 0.1f) << c.what;
  }
}

TEST(QuantizeMode, GradientNearTheFirstColourKeepsItsSteps) {
  // Most pixels lie within a few levels of the first colour, as on a screenshot's light
  // background with a soft shade: the shade keeps its steps instead of merging into one colour.
  const uint32_t w = 200, h = 100;
  std::vector<uint8_t> image(size_t(w) * h * 4, 255);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = &image[(size_t(y) * w + x) * 4];
      const uint8_t shade = uint8_t(246 - y / 25);  // four bands of 25 rows, one level apart
      px[0] = shade;
      px[1] = uint8_t(shade - 1);
      px[2] = uint8_t(shade - 2);
      if (x >= 150) {  // a rich strip keeps the image above 256 colours
        px[0] = uint8_t(x * 5 + y);
        px[1] = uint8_t(y * 3 + x);
        px[2] = uint8_t(x ^ y);
      }
    }
  }
  Job job = mode3_job(w, h, 8192);
  job.near_first_percent = 75;
  job.first_visible_color[0] = 246;
  job.first_visible_color[1] = 245;
  job.first_visible_color[2] = 244;
  std::vector<uint8_t> work = image;
  std::vector<uint8_t> result;
  quantize_mode(result, work, false, job);
  ASSERT_EQ(job.failed, 0);
  testsupport::Image decoded;
  ASSERT_TRUE(testsupport::decode_png(result, decoded));
  std::set<uint8_t> band_reds;
  for (uint32_t y = 0; y < h; y += 25) {
    const size_t p = (size_t(y + 12) * w + 60) * 4;
    EXPECT_LE(std::abs(int(decoded.rgba[p]) - int(image[p])), 1) << "band at row " << y;
    band_reds.insert(decoded.rgba[p]);
  }
  EXPECT_GE(band_reds.size(), 2u);
}

TEST(QuantizeMode, ThinAndNoisyImagesMapEveryPixelNearby) {
  // One-pixel rows and columns, and noise with more distinct colours than the palette is built
  // from directly (they are merged into cells first): every result decodes at its size with at
  // most 256 colours, and pixels stay near their colour on average.
  struct Case {
    const char* what;
    uint32_t w, h;
  } cases[] = {{"one row", 3000, 1}, {"one column", 1, 3000}, {"two columns", 2, 900}, {"noise", 420, 420}};
  for (const Case& c : cases) {
    std::vector<uint8_t> image(size_t(c.w) * c.h * 4);
    uint32_t state = 12345;
    for (size_t p = 0; p < size_t(c.w) * c.h; ++p) {
      state = state * 1664525u + 1013904223u;
      image[p * 4 + 0] = uint8_t(state >> 24);
      image[p * 4 + 1] = uint8_t(state >> 16);
      image[p * 4 + 2] = uint8_t(p * 7 + (state >> 8));
      image[p * 4 + 3] = 255;
    }
    Job job = mode3_job(c.w, c.h, 8192);
    std::vector<uint8_t> work = image;
    std::vector<uint8_t> result;
    quantize_mode(result, work, false, job);
    ASSERT_EQ(job.failed, 0) << c.what;
    testsupport::Image decoded;
    ASSERT_TRUE(testsupport::decode_png(result, decoded)) << c.what;
    ASSERT_EQ(decoded.width, c.w) << c.what;
    ASSERT_EQ(decoded.height, c.h) << c.what;
    EXPECT_LE(distinct(decoded.rgba), 256u) << c.what;
    double total = 0;
    for (size_t i = 0; i < image.size(); ++i) total += std::abs(int(decoded.rgba[i]) - int(image[i]));
    EXPECT_LT(total / double(image.size()), 16.0) << c.what;
  }
}

TEST(QuantizeMode, FlatAreaBesideARampKeepsItsExactColour) {
  // A flat colour at a corner of the colour space (opaque pure red, half-transparent pure blue)
  // under a ramp that leaves it one level a row, above noise that takes most of the palette: the
  // ramp's first steps pull the mean of the flat colour's palette entry off it, yet the flat area
  // must come back exactly.
  struct Case {
    const char* what;
    uint8_t flat[4];
  } cases[] = {{"pure red", {255, 0, 0, 255}}, {"half-transparent blue", {0, 0, 255, 128}}};
  for (const Case& c : cases) {
    const uint32_t w = 128, h = 128;
    std::vector<uint8_t> image(size_t(w) * h * 4);
    uint32_t state = 99;
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t* px = &image[(size_t(y) * w + x) * 4];
        std::copy(c.flat, c.flat + 4, px);
        if (y < 32) {  // noise
          state = state * 1664525u + 1013904223u;
          for (int ch = 0; ch < 4; ++ch) px[ch] = uint8_t(state >> (8 * ch));
          px[3] |= 0x80;
        } else if (y < 56) {  // the ramp: away from the flat colour upwards, a little texture across
          const int t = int(56 - y) + int(x % 4);
          for (int ch = 0; ch < 3; ++ch) px[ch] = uint8_t(std::min(255, c.flat[ch] + t));
        }
      }
    }
    Job job = mode3_job(w, h, 8192);
    std::vector<uint8_t> work = image;
    std::vector<uint8_t> result;
    quantize_mode(result, work, false, job);
    ASSERT_EQ(job.failed, 0) << c.what;
    testsupport::Image decoded;
    ASSERT_TRUE(testsupport::decode_png(result, decoded)) << c.what;
    ASSERT_EQ(decoded.rgba.size(), image.size());
    size_t off = 0;
    for (uint32_t y = 56; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const size_t i = (size_t(y) * w + x) * 4;
        off += !std::equal(c.flat, c.flat + 4, &decoded.rgba[i]);
      }
    }
    EXPECT_EQ(off, 0u) << c.what;
  }
}

}  // namespace
