/*
 * Stacks animation frames vertically into one PNG and cuts that PNG back into frames. The round
 * trip must return the same pixels and delays, and a second test cuts a hand-built 1-bit strip to
 * check that samples and key are widened alike.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "core/apng/frame_strip.h"
#include "core/engine/job.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

std::vector<ApngFrame> three_frames() {
  std::vector<ApngFrame> frames(3);
  for (size_t k = 0; k < 3; ++k) {
    frames[k].width = 2;
    frames[k].height = 2;
    frames[k].delay_num = uint16_t(k + 1);
    frames[k].delay_den = 30;
    // Red encodes the frame and green the pixel, so a misplaced row or frame shows up in the
    // comparison.
    for (int i = 0; i < 4; ++i) frames[k].rgba.insert(frames[k].rgba.end(), {uint8_t(k * 50), uint8_t(i), 9, 255});
  }
  return frames;
}

TEST(FrameStrip, StackedAndCutBackFrameByFrame) {
  TempDir dir;
  const std::vector<ApngFrame> decoded = three_frames();
  Job job{};
  std::vector<uint8_t> png;
  ASSERT_TRUE(stack_frame_strip(decoded, job, png));
  write_bytes(dir.file("strip.png"), png);
  EXPECT_EQ(job.width, 2u);
  EXPECT_EQ(job.height, 6u);
  EXPECT_EQ(job.pixel_count, 12u);
  Image strip;
  ASSERT_TRUE(decode_png_file(dir.file("strip.png"), strip));  // a plain PNG libpng reads
  // A frame has 2 x 2 = 4 pixels, so pixel 8 is the first of frame 2, whose red is 2 * 50 = 100.
  EXPECT_EQ(strip.rgba[8 * 4], 100);
  std::vector<FrameImage> frames;
  // The frame count and frame height are passed in because the strip's header gives just the total
  // size, 2 x 6.
  ASSERT_TRUE(cut_frame_strip(png, 3, 2, decoded, frames));
  ASSERT_EQ(frames.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(frames[k].color_type, 6);
    EXPECT_EQ(frames[k].pixels, decoded[k].rgba);
    EXPECT_EQ(frames[k].delay_num, k + 1);
    EXPECT_EQ(frames[k].delay_den, 30);
  }
  EXPECT_FALSE(cut_frame_strip(png, 4, 2, decoded, frames));  // 6 rows, 4 frames
  EXPECT_FALSE(cut_frame_strip({}, 3, 2, decoded, frames));
}

// A 1-bit grey strip with a tRNS key: samples are widened to 8 bits, and so is the key.
TEST(FrameStrip, LowBitGreyKeyIsWidenedWithTheSamples) {
  std::vector<uint8_t> png = {137, 80, 78, 71, 13, 10, 26, 10};
  auto add = [&](const std::string& type, const std::vector<uint8_t>& data) {
    const std::vector<uint8_t> c = png_chunk(type, data);
    png.insert(png.end(), c.begin(), c.end());
  };
  add("IHDR", {0, 0, 0, 8, 0, 0, 0, 2, 1, 0, 0, 0, 0});  // 8 x 2, 1-bit grey
  add("tRNS", {0, 1});
  // Two rows of a filter byte 0 and eight 1-bit pixels: 0xF0 is four ones then four zeros, 0x0F
  // the reverse.
  const uint8_t raw[] = {0, 0xF0, 0, 0x0F};
  std::vector<uint8_t> z(compressBound(sizeof raw));
  // compress reads n as the buffer's capacity and overwrites it with the size used, hence the
  // resize afterwards.
  uLongf n = z.size();
  ASSERT_EQ(compress(z.data(), &n, raw, sizeof raw), Z_OK);
  z.resize(n);
  add("IDAT", z);
  add("IEND", {});
  std::vector<ApngFrame> decoded(2);
  std::vector<FrameImage> frames;
  ASSERT_TRUE(cut_frame_strip(png, 2, 1, decoded, frames));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].color_type, 0);
  // Level 1 of 1 bit widens to 255; a key left at 1 would match no pixel.
  EXPECT_EQ(frames[0].trns, (std::vector<uint8_t>{0, 255}));
  EXPECT_EQ(frames[0].pixels, (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 0}));
  EXPECT_EQ(frames[1].pixels[7], 255);
}

}  // namespace
