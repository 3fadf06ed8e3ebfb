/*
 * Exercises the reordering that puts a fully transparent palette entry at index 0, where tRNS can
 * be shortest. One test follows the swap through palette, tRNS and pixel indices of two frames
 * sharing a palette; the other expects false and unchanged frames.
 */
#include <gtest/gtest.h>

#include "core/apng/frame_palette.h"

namespace {

FrameImage palette_frame(std::vector<uint8_t> palette, std::vector<uint8_t> trns, std::vector<uint8_t> pixels) {
  FrameImage f;
  f.width = uint32_t(pixels.size());
  f.height = 1;
  f.channels = 1;
  f.color_type = 3;
  f.palette = std::move(palette);
  f.trns = std::move(trns);
  f.pixels = std::move(pixels);
  return f;
}

TEST(MoveTransparentEntryFirst, SwapsEntryAndPixelsInEveryFrame) {
  // Entries: red (opaque), green (half), clear, blue (opaque).
  const std::vector<uint8_t> pal = {255, 0, 0, 0, 255, 0, 9, 9, 9, 0, 0, 255};
  std::vector<FrameImage> frames = {palette_frame(pal, {255, 128, 0}, {0, 1, 2, 3}),
                                    palette_frame(pal, {255, 128, 0}, {2, 2, 0, 1})};
  ASSERT_TRUE(move_transparent_entry_first(frames));
  for (const FrameImage& f : frames) {
    EXPECT_EQ(f.palette, (std::vector<uint8_t>{9, 9, 9, 0, 255, 0, 255, 0, 0, 0, 0, 255}));
    // The opaque red moved to the end of the list, so tRNS stops after the half-transparent entry.
    EXPECT_EQ(f.trns, (std::vector<uint8_t>{0, 128}));
  }
  // Entries 0 and 2 traded places, so indices 0 and 2 are exchanged while 1 and 3 stay: {0, 1, 2,
  // 3} becomes {2, 1, 0, 3}.
  EXPECT_EQ(frames[0].pixels, (std::vector<uint8_t>{2, 1, 0, 3}));
  EXPECT_EQ(frames[1].pixels, (std::vector<uint8_t>{0, 0, 2, 1}));
}

// The first set already has its clear entry at index 0; the second has alpha 100 at best, which is
// translucent and does not count.
TEST(MoveTransparentEntryFirst, LeavesOtherSetsAlone) {
  const std::vector<uint8_t> pal = {255, 0, 0, 0, 255, 0};
  std::vector<FrameImage> first = {palette_frame(pal, {0}, {0, 1})};
  std::vector<FrameImage> none = {palette_frame(pal, {255, 100}, {0, 1})};
  for (std::vector<FrameImage>* set : {&first, &none}) {
    const std::vector<FrameImage> before = *set;
    EXPECT_FALSE(move_transparent_entry_first(*set));
    EXPECT_EQ((*set)[0].pixels, before[0].pixels);
    EXPECT_EQ((*set)[0].trns, before[0].trns);
  }
}

}  // namespace
