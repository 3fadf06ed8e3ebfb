/*
 * Pins down how frame pixels land on an RGBA canvas with straight alpha. A table feeds single
 * source and destination pixels to blend_over and expects exact integers. A 3 x 2 canvas then goes
 * through compose_frame in both blend modes, and clear_rect wipes part of one result.
 */
#include <gtest/gtest.h>

#include <array>

#include "core/apng/frame_compose.h"

namespace {

struct BlendCase {
  std::array<uint8_t, 4> src, dst, expected;
};

class BlendOver : public ::testing::TestWithParam<BlendCase> {};

TEST_P(BlendOver, IntegerFormula) {
  const BlendCase& c = GetParam();
  // The blend writes its result into the destination, so it works on a copy of the shared case.
  std::array<uint8_t, 4> d = c.dst;
  blend_over(c.src.data(), d.data());
  EXPECT_EQ(d, c.expected);
}

// The last case mixes two translucent pixels: alpha 100 + 100 * 155 / 255 = 160.78 becomes 160 and
// blue 75.6 becomes 75, so fractions are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlendOver,
    ::testing::Values(BlendCase{{255, 0, 0, 128}, {0, 0, 255, 255}, {128, 0, 127, 255}},  // half red on blue
                      BlendCase{{10, 20, 30, 40}, {0, 0, 0, 0}, {10, 20, 30, 40}},        // onto transparent
                      BlendCase{{10, 20, 30, 0}, {1, 2, 3, 200}, {1, 2, 3, 200}},         // invisible source
                      BlendCase{{9, 8, 7, 255}, {1, 2, 3, 200}, {9, 8, 7, 255}},          // opaque source
                      BlendCase{{200, 100, 0, 100}, {0, 100, 200, 100}, {124, 100, 75, 160}}));

TEST(ComposeFrame, SourceCopiesAndOverBlendsInsideTheRectangle) {
  // 3 x 2 canvas of opaque blue; a 2 x 1 frame at (1, 1).
  std::vector<uint8_t> canvas(3 * 2 * 4);
  for (size_t i = 0; i < canvas.size(); i += 4) canvas[i + 2] = 255, canvas[i + 3] = 255;
  const std::vector<uint8_t> raw = {255, 0, 0, 128, 0, 0, 0, 0};
  std::vector<uint8_t> over = canvas, source = canvas;
  compose_frame(over.data(), 3, raw.data(), 8, 1, FrameRect{1, 1, 2, 1});
  compose_frame(source.data(), 3, raw.data(), 8, 0, FrameRect{1, 1, 2, 1});
  const uint8_t* p = &over[(3 + 1) * 4];
  EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{128, 0, 127, 255, 0, 0, 255, 255}));
  p = &source[(3 + 1) * 4];
  EXPECT_EQ(std::vector<uint8_t>(p, p + 8), raw);
  // The first 16 bytes are row 0 and pixel (0, 1), which lie outside the rectangle.
  EXPECT_EQ(std::vector<uint8_t>(over.begin(), over.begin() + 16), std::vector<uint8_t>(canvas.begin(), canvas.begin() + 16));
  clear_rect(source.data(), 3, FrameRect{0, 0, 2, 2});
  EXPECT_EQ(source[(3 + 1) * 4 + 3], 0);
  EXPECT_EQ(source[2 * 4 + 3], 255);
}

}  // namespace
