#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/engine/options.h"
#include "core/engine/job.h"
#include "core/png/quantize.h"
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
  job.mode = 3;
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
    EXPECT_EQ(job.failed, 0);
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

}  // namespace
