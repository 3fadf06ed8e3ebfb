/*
 * Checks the frame-set passes that prepare decoded animation frames for storage: merging equal
 * neighbours, reducing colours, choosing a transparent key, clearing hidden colour and finding the
 * packed bit depth. Each test builds small frames by hand, passes them to one function that edits
 * them in place, then reads the same frames back. PNG allows an animation one colour type, palette
 * and tRNS, so several tests pass two frames and expect the same result in both. Keys in `trns`
 * are 16-bit big-endian samples, hence two bytes for grey and six for RGB.
 */
#include <lodepng.h>
#include <gtest/gtest.h>

#include "core/apng/frame_set.h"

namespace {

// `pixels` must hold w * h * channels bytes, which nothing here checks. Palette, trns and bit
// depth keep the defaults of `FrameImage`, and the delay is 1/10 s unless given.
FrameImage make_frame(uint32_t w, uint32_t h, uint8_t color_type, uint8_t channels, std::vector<uint8_t> pixels,
                      uint16_t dn = 1, uint16_t dd = 10) {
  FrameImage f;
  f.width = w;
  f.height = h;
  f.color_type = color_type;
  f.channels = channels;
  f.pixels = std::move(pixels);
  f.delay_num = dn;
  f.delay_den = dd;
  return f;
}

// Delays a/b and c/d of two equal neighbours, and the num/den expected for the merged frame.
struct DelayCase {
  uint16_t a, b, c, d, num, den;
};

class CombineDelays : public ::testing::TestWithParam<DelayCase> {};

TEST_P(CombineDelays, MergedFrameTakesTheSum) {
  const DelayCase& k = GetParam();
  // The outer frames hold the same pixel but are not neighbours, so only the middle pair may
  // merge: four frames become three.
  std::vector<FrameImage> frames = {make_frame(1, 1, 0, 1, {1}), make_frame(1, 1, 0, 1, {7}, k.a, k.b),
                                    make_frame(1, 1, 0, 1, {7}, k.c, k.d), make_frame(1, 1, 0, 1, {1})};
  merge_duplicate_frames(frames);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].pixels[0], 7);
  EXPECT_EQ(frames[1].delay_num, k.num);
  EXPECT_EQ(frames[1].delay_den, k.den);
}

// Equal denominators are kept, so 1/10 + 1/10 gives 2/10 and not 1/5. Otherwise a common one is
// used: 1/10 + 1/20 = 3/20. APNG reads a denominator of 0 as 100, so 5/0 is 5/100 = 1/20, and with
// 1/10 that makes 3/20.
INSTANTIATE_TEST_SUITE_P(Examples, CombineDelays,
                         ::testing::Values(DelayCase{1, 10, 1, 10, 2, 10}, DelayCase{1, 10, 1, 20, 3, 20},
                                           DelayCase{5, 0, 1, 10, 3, 20}));

TEST(MergeDuplicateFrames, RunsOfEqualFramesBecomeOneAndOverflowKeepsThem) {
  std::vector<FrameImage> frames(4, make_frame(1, 1, 0, 1, {3}));
  merge_duplicate_frames(frames);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].delay_num, 4);
  // A sum that 16 bits cannot hold exactly is not merged.
  std::vector<FrameImage> big = {make_frame(1, 1, 0, 1, {3}, 1, 65521), make_frame(1, 1, 0, 1, {3}, 1, 65519)};
  // The denominators share no factor, so the exact sum needs their product, about 4.29 billion,
  // against a 16-bit limit of 65535.
  merge_duplicate_frames(big);
  EXPECT_EQ(big.size(), 2u);
}

// Opaque colours count up through red and then green, so they stay distinct up to 65536. The
// optional last pixel is fully transparent.
std::vector<uint8_t> rgba_pixels(size_t colours, bool with_transparent) {
  std::vector<uint8_t> p;
  for (size_t i = 0; i < colours; ++i) p.insert(p.end(), {uint8_t(i), uint8_t(i >> 8), 7, 255});
  if (with_transparent) p.insert(p.end(), {9, 9, 9, 0});
  return p;
}

TEST(ReduceFrameColours, RgbaWithFewColoursGetsAPaletteWithATransparentFirstEntry) {
  std::vector<uint8_t> px = rgba_pixels(100, false);
  std::vector<FrameImage> frames = {make_frame(10, 10, 6, 4, px), make_frame(10, 10, 6, 4, px)};
  reduce_frame_colours(frames);
  ASSERT_EQ(frames[0].color_type, 3);
  // 100 opaque colours plus one transparent entry. PNG treats entries beyond the end of trns as
  // opaque, so with the transparent one first a single trns byte is enough.
  EXPECT_EQ(frames[0].palette_size(), 101u);
  ASSERT_EQ(frames[0].trns.size(), 1u);
  EXPECT_EQ(frames[0].trns[0], 0);
  EXPECT_EQ(frames[1].palette, frames[0].palette);
  // Every pixel maps back to its colour.
  for (size_t i = 0; i < 100; ++i) {
    const uint8_t* c = &frames[1].palette[frames[1].pixels[i] * 3];
    EXPECT_EQ(c[0], uint8_t(i));
    EXPECT_EQ(c[2], 7);
  }
}

TEST(ReduceFrameColours, RgbaWithManyOpaqueColoursBecomesRgbWithA12BitKey) {
  // With the black pixel added below, 300 opaque colours are too many for a 256-entry palette.
  std::vector<uint8_t> px = rgba_pixels(299, true);
  px.insert(px.end(), {0, 0, 0, 255});  // 12-bit colour 0 is taken, so the key is the next one
  std::vector<FrameImage> frames = {make_frame(301, 1, 6, 4, px)};
  reduce_frame_colours(frames);
  ASSERT_EQ(frames[0].color_type, 2);
  ASSERT_EQ(frames[0].trns.size(), 6u);
  // Key candidates have four bits per channel, so the one after black is blue 1, stored as 1 * 16.
  // The transparent pixel, at index 299, must be rewritten to that colour.
  EXPECT_EQ(frames[0].trns, (std::vector<uint8_t>{0, 0, 0, 0, 0, 16}));
  const uint8_t* transparent = &frames[0].pixels[299 * 3];
  EXPECT_EQ(std::vector<uint8_t>(transparent, transparent + 3), (std::vector<uint8_t>{0, 0, 16}));
}

TEST(ReduceFrameColours, BinaryAlphaGreyBecomesGreyWithAKeyLevel) {
  std::vector<uint8_t> px;
  for (int g = 0; g < 200; ++g) px.insert(px.end(), {uint8_t(g + 1), 255});
  // Level 77 also occurs opaque, so it cannot be the key. Opaque levels run from 1 to 200, which
  // leaves 0 free, and the transparent pixel moves there.
  px.insert(px.end(), {77, 0});
  std::vector<FrameImage> frames = {make_frame(201, 1, 4, 2, px)};
  reduce_frame_colours(frames);
  ASSERT_EQ(frames[0].color_type, 0);
  EXPECT_EQ(frames[0].trns, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(frames[0].pixels[200], 0);
  EXPECT_EQ(frames[0].pixels[5], 6);
}

TEST(ReduceFrameColours, PaletteOfOpaqueGreysAndTransparencyBecomesGrey) {
  FrameImage f = make_frame(3, 1, 3, 1, {0, 1, 2});
  f.palette = {0, 0, 0, 5, 5, 5, 9, 9, 9};
  f.trns = {0};
  std::vector<FrameImage> frames = {f};
  reduce_frame_colours(frames);
  ASSERT_EQ(frames[0].color_type, 0);
  EXPECT_TRUE(frames[0].palette.empty());
  EXPECT_EQ(frames[0].trns, (std::vector<uint8_t>{0, 0}));  // level 0 is unused by opaque entries
  EXPECT_EQ(frames[0].pixels, (std::vector<uint8_t>{0, 5, 9}));
  // A coloured or translucent entry keeps the palette.
  FrameImage g = f;
  // Alpha 128 is neither opaque nor fully transparent, and a grey key can only express those two.
  g.trns = {128};
  std::vector<FrameImage> kept = {g};
  reduce_frame_colours(kept);
  EXPECT_EQ(kept[0].color_type, 3);
}

TEST(ReduceFrameColours, RgbKeyStaysTransparentThroughThePalette) {
  FrameImage f = make_frame(3, 1, 2, 3, {1, 2, 3, 4, 5, 6, 1, 2, 3});
  f.trns = {0, 4, 0, 5, 0, 6};
  std::vector<FrameImage> frames = {f};
  reduce_frame_colours(frames);
  ASSERT_EQ(frames[0].color_type, 3);
  // Pixels are now one index each, so entry 1 is the second pixel, the one that matched the key 4,
  // 5, 6.
  const uint8_t key_index = frames[0].pixels[1];
  ASSERT_LT(key_index, frames[0].trns.size());
  EXPECT_EQ(frames[0].trns[key_index], 0);
  EXPECT_EQ(frames[0].palette_size(), 2u);  // no extra entry: the key already is one
}

TEST(AddTransparentKey, FirstFreeColourBecomesTheKey) {
  std::vector<FrameImage> rgb = {make_frame(2, 1, 2, 3, {0, 0, 0, 0, 0, 16})};
  add_transparent_key(rgb);
  // Blue 0 and 16 are taken, so the search moves on to 32.
  EXPECT_EQ(rgb[0].trns, (std::vector<uint8_t>{0, 0, 0, 0, 0, 32}));
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
  std::vector<FrameImage> grey = {make_frame(256, 1, 0, 1, all)};
  add_transparent_key(grey);
  EXPECT_TRUE(grey[0].trns.empty());
  // Overwriting the only pixel of level 3 frees that level, so the second call finds a key where
  // the first left trns empty.
  grey[0].pixels[3] = 4;
  add_transparent_key(grey);
  EXPECT_EQ(grey[0].trns, (std::vector<uint8_t>{0, 3}));
}

TEST(ClearTransparentColour, OnlyFullyTransparentPixelsLoseTheirColour) {
  // Both pixels share a colour and differ only in alpha, 0 against 1: even the faintest visible
  // pixel must keep its colour.
  FrameImage f = make_frame(2, 1, 6, 4, {5, 6, 7, 0, 5, 6, 7, 1});
  clear_transparent_colour(f);
  EXPECT_EQ(f.pixels, (std::vector<uint8_t>{0, 0, 0, 0, 5, 6, 7, 1}));
}

struct DepthCase {
  const char* name;
  uint8_t color_type;
  size_t palette_entries;     // colour type 3
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> trns;
  unsigned depth;
  std::vector<uint8_t> pixels_after;  // empty: unchanged
  std::vector<uint8_t> trns_after;    // empty: unchanged
};

TEST(PackableBitDepth, SmallestDepthThatHoldsEveryFrame) {
  // A grey level fits a depth if it is a multiple of 255 for 1 bit, 85 for 2 bits or 17 for 4
  // bits. A key off that grid may move to a free level, and if none is free the depth goes up.
  const DepthCase cases[] = {
      {"two entries", 3, 2, {0, 1, 1, 0}, {}, 1, {}, {}},
      {"three entries", 3, 3, {0, 1, 2, 0}, {}, 2, {}, {}},
      {"sixteen entries", 3, 16, {0, 15, 2, 0}, {}, 4, {}, {}},
      {"seventeen entries", 3, 17, {0, 16, 2, 0}, {}, 8, {}, {}},
      {"black and white", 0, 0, {0, 255, 255, 0}, {}, 1, {}, {}},
      {"quarter levels", 0, 0, {0, 85, 170, 255}, {}, 2, {}, {}},
      {"sixteenth levels", 0, 0, {17, 34, 255, 0}, {}, 4, {}, {}},
      {"off-grid level", 0, 0, {0, 1, 255, 0}, {}, 8, {}, {}},
      {"key on the grid", 0, 0, {0, 255, 255, 0}, {0, 255}, 1, {}, {}},
      // Key level 1 marks the transparent pixels; 85 is the first level 2 bits can hold that is free.
      {"key moved", 0, 0, {0, 1, 255, 1}, {0, 1}, 2, {0, 85, 255, 85}, {0, 85}},
      {"no free level for the key", 0, 0, {0, 85, 170, 255, 1}, {0, 1}, 4, {0, 85, 170, 255, 17}, {0, 17}},
      {"rgb", 2, 0, {0, 0, 0}, {}, 8, {}, {}},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t channels = c.color_type == LCT_RGB ? 3 : 1;
    const uint32_t width = uint32_t(c.pixels.size() / channels);
    // Two equal frames show that a moved key is rewritten in every frame, not just the first.
    std::vector<FrameImage> frames = {make_frame(width, 1, c.color_type, channels, c.pixels),
                                      make_frame(width, 1, c.color_type, channels, c.pixels)};
    for (FrameImage& f : frames) {
      f.palette.assign(c.palette_entries * 3, 7);
      f.trns = c.trns;
    }
    EXPECT_EQ(packable_bit_depth(frames), c.depth);
    for (const FrameImage& f : frames) {
      EXPECT_EQ(f.pixels, c.pixels_after.empty() ? c.pixels : c.pixels_after);
      EXPECT_EQ(f.trns, c.trns_after.empty() ? c.trns : c.trns_after);
      // The depth is only reported: samples stay one byte each, at their 8-bit levels.
      EXPECT_EQ(f.bit_depth, 8);
    }
  }
}

}  // namespace

