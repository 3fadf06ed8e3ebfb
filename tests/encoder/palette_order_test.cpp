/*
 * Generates small RGBA pictures from fixed seeds, has order_palette rearrange their palettes in
 * place, and compares the outcome with a property of the mode or with a hand-worked order. The
 * helpers build on each other: blocky_picture paints tiles and takes the palette from the painted
 * pixels, params_for fills in the settings, and sorted_entries reduces a palette to a form in
 * which two permutations compare equal. Because the call writes into its arguments, tests that
 * compare with the input keep an untouched copy. The reference namespace recomputes co-occurrence
 * orders slowly, count first and arrange second, and the last test demands byte-identical palettes
 * from cooccurrence_order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "libs/png_encoder/palette_order/cooccurrence_order.h"
#include "libs/png_encoder/palette_order/palette_order.h"

namespace {

using Rgba = std::vector<uint8_t>;

// Pixels run row by row, four bytes each in the order R, G, B, A, and hold colours rather than
// palette indices. The tests initialise this by position, so the order of the members matters.
struct Picture {
  unsigned width = 0;
  unsigned height = 0;
  Rgba pixels;
  Rgba palette;  // distinct colours in order of first appearance, as the colour choice makes it
};

// Takes a pixel or entry number, not a byte offset. The copy avoids alignment and aliasing
// trouble. The number depends on the machine's byte order, so use it only for equality or as a
// consistent sort key.
uint32_t colour_at(const Rgba& rgba, size_t i) {
  uint32_t c;
  std::memcpy(&c, rgba.data() + 4 * i, 4);
  return c;
}

// Pixels A, B, A, C give the palette A, B, C. Alpha is part of the comparison, so two fully
// transparent colours with different RGB stay separate entries.
Rgba distinct_colours(const Rgba& pixels) {
  Rgba palette;
  std::vector<uint32_t> seen;
  for (size_t i = 0; i < pixels.size() / 4; ++i) {
    const uint32_t c = colour_at(pixels, i);
    if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
    seen.push_back(c);
    palette.insert(palette.end(), pixels.begin() + 4 * i, pixels.begin() + 4 * i + 4);
  }
  return palette;
}

// Blocks of colours drawn from a fixed set, so that neighbour counts are uneven.
Picture blocky_picture(unsigned width, unsigned height, const Rgba& colours, unsigned seed) {
  Picture p{width, height, Rgba(size_t{width} * height * 4), {}};
  // The generator's sequence is fixed by the C++ standard, and the plain modulo below keeps the
  // picture the same with any standard library, which a distribution class would not.
  std::mt19937 rng(seed);
  const size_t k = colours.size() / 4;
  for (unsigned by = 0; by < height; by += 3)
    for (unsigned bx = 0; bx < width; bx += 2) {
      // One draw colours a tile two pixels wide and three high, clipped at the right and bottom
      // edges: at 23 by 19 the last column of tiles is one pixel wide and the last row one pixel
      // high.
      const size_t c = rng() % k;
      for (unsigned y = by; y < std::min(height, by + 3); ++y)
        for (unsigned x = bx; x < std::min(width, bx + 2); ++x)
          std::memcpy(&p.pixels[(size_t{y} * width + x) * 4], &colours[4 * c], 4);
    }
  // Taken from the pixels, not from the colours passed in, because a colour that was never drawn
  // must not be in the palette. Tests that need all of them assert the entry count.
  p.palette = distinct_colours(p.pixels);
  return p;
}

// Entries 0, 5, 10 and so on get an alpha of 0 to 254, the others 255. Needs k of at least 4,
// since entry 3 is written unconditionally. Each draw is a statement of its own, so the order of
// the draws is fixed.
Rgba mixed_colours(size_t k, unsigned seed) {
  std::mt19937 rng(seed);
  Rgba c;
  for (size_t i = 0; i < k; ++i) {
    c.push_back(static_cast<uint8_t>(rng()));
    c.push_back(static_cast<uint8_t>(rng()));
    c.push_back(static_cast<uint8_t>(rng()));
    c.push_back(i % 5 == 0 ? static_cast<uint8_t>(rng() % 255) : 255);
  }
  c[4 * 3 + 3] = 0;  // one fully transparent entry
  return c;
}

// Two palettes are permutations of each other exactly when these lists are equal; a lost colour or
// a doubled one shows up as a difference.
std::vector<uint32_t> sorted_entries(const Rgba& palette) {
  std::vector<uint32_t> v;
  for (size_t i = 0; i < palette.size() / 4; ++i) v.push_back(colour_at(palette, i));
  std::sort(v.begin(), v.end());
  return v;
}

// Fields not set here are zero. The weights are deliberately unequal, so a test of plain distance
// has to set them to 1 itself. In the co-occurrence modes the values 22, 23 and 24 of weight_3
// select a refinement.
PaletteOrderParams params_for(int mode, float w3 = 1.0f) {
  PaletteOrderParams p{};
  p.palette_mode = mode;
  p.weight_0 = 0.5f;
  p.weight_1 = 2.0f;
  p.weight_2 = 1.5f;
  p.weight_3 = w3;
  return p;
}

// Every reordering mode, under varied keys and refinements, yields each colour exactly once.
TEST(PaletteOrder, EveryModeYieldsAPermutation) {
  const Picture base = blocky_picture(40, 30, mixed_colours(37, 7), 3);
  for (int mode = 1; mode <= 35; ++mode)
    for (float w3 : {1.0f, 22.0f, 23.0f, 24.0f})
      for (int variant = 0; variant < 4; ++variant) {
        Picture p = base;
        PaletteOrderParams params = params_for(mode, w3);
        // The variant number drives three settings together, not every combination of them:
        // variant 1 is plain keys, ascending, key mode 1, and variant 2 is ordinary keys,
        // descending, key mode 2.
        params.plain_keys = variant & 1;
        params.descending = (variant >> 1) & 1;
        params.key_mode = variant;
        order_palette(p.pixels.data(), p.width, p.height, p.palette.data(), p.palette.size() / 4,
                      params);
        EXPECT_EQ(sorted_entries(p.palette), sorted_entries(base.palette))
            << "mode " << mode << " weight_3 " << w3 << " variant " << variant;
        // The pixels carry colours, so reordering the palette gives no reason to touch them.
        EXPECT_EQ(p.pixels, base.pixels) << "mode " << mode;
      }
}

// The orders of the engine's own modes yield each colour once and leave the pixels as they are.
TEST(PaletteOrder, NamedModesYieldPermutations) {
  for (unsigned seed : {7u, 8u, 9u}) {
    // The seed also sets the number of colours offered: 44, 45 and 46 for the three seeds.
    const Picture base = blocky_picture(40, 30, mixed_colours(37 + seed, seed), seed);
    for (int mode : {kColourTourPaletteMode, kEdgeLumaPaletteMode, kResidualSwapsPaletteMode}) {
      Picture p = base;
      order_palette(p.pixels.data(), p.width, p.height, p.palette.data(), p.palette.size() / 4, params_for(mode));
      EXPECT_EQ(sorted_entries(p.palette), sorted_entries(base.palette)) << "mode " << mode << " seed " << seed;
      EXPECT_EQ(p.pixels, base.pixels) << "mode " << mode;
    }
  }
}

// The integer weights add up to 1000, so white gives 255000, well within 32 bits, and comparisons
// are free of rounding. Alpha plays no part.
uint32_t luma_times_1000(const Rgba& palette, size_t i) {
  return 299u * palette[4 * i] + 587u * palette[4 * i + 1] + 114u * palette[4 * i + 2];
}

// The colour tour: along a palette of grey levels every step goes to the nearest level, so from the
// darkest the levels come out in order; translucent entries go first, from the darkest of them.
TEST(PaletteOrder, ColourTourWalksFromDarkToNear) {
  Rgba colours;
  const uint8_t levels[] = {90, 10, 200, 50, 130, 250, 30, 170, 70, 110};
  for (uint8_t v : levels) colours.insert(colours.end(), {v, v, v, 255});
  Picture p = blocky_picture(30, 30, colours, 5);
  size_t n = p.palette.size() / 4;
  // The expected walk relies on all ten levels having been drawn. It starts at 10 and takes 30,
  // 50, 70 and so on to 250; from 130 the nearest level left is 170, as 110 is already used.
  ASSERT_EQ(n, 10u);
  order_palette(p.pixels.data(), p.width, p.height, p.palette.data(), n, params_for(kColourTourPaletteMode));
  EXPECT_EQ(p.palette[0], 10);
  for (size_t i = 1; i < n; ++i) EXPECT_LT(p.palette[4 * (i - 1)], p.palette[4 * i]) << i;

  colours.insert(colours.end(), {60, 60, 60, 100});
  colours.insert(colours.end(), {20, 20, 20, 100});
  p = blocky_picture(30, 30, colours, 6);
  n = p.palette.size() / 4;
  ASSERT_EQ(n, 12u);
  order_palette(p.pixels.data(), p.width, p.height, p.palette.data(), n, params_for(kColourTourPaletteMode));
  // Entry 0 is bytes 0 to 3 and entry 1 bytes 4 to 7, so these four checks read the grey and alpha
  // of the two translucent entries, 20 before 60.
  EXPECT_EQ(p.palette[0], 20);
  EXPECT_EQ(p.palette[3], 100);
  EXPECT_EQ(p.palette[4], 60);
  EXPECT_EQ(p.palette[7], 100);
  for (size_t i = 2; i < n; ++i) EXPECT_EQ(p.palette[4 * i + 3], 255) << i;
}

// Luma with the most common edge colour first: a frame of one colour around other blocks puts it
// at index 0; then the translucent entries, then the opaque ones, each from dark to light.
TEST(PaletteOrder, EdgeLumaPutsTheFrameColourFirst) {
  Picture p = blocky_picture(24, 24, mixed_colours(20, 3), 4);
  const uint8_t frame[4] = {120, 200, 40, 255};
  for (unsigned y = 0; y < p.height; ++y)
    for (unsigned x = 0; x < p.width; ++x)
      if (x == 0 || y == 0 || x + 1 == p.width || y + 1 == p.height)
        std::memcpy(&p.pixels[(size_t{y} * p.width + x) * 4], frame, 4);
  // Must be rebuilt after the frame is painted: the frame colour is new to the picture, and a
  // colour seen only along the edge may have gone.
  p.palette = distinct_colours(p.pixels);
  const size_t n = p.palette.size() / 4;
  order_palette(p.pixels.data(), p.width, p.height, p.palette.data(), n, params_for(kEdgeLumaPaletteMode));
  EXPECT_EQ(std::memcmp(p.palette.data(), frame, 4), 0);
  // Starts at 2 so that the pairs compared begin with entries 1 and 2; entry 0 is the frame colour
  // and stands outside the luma order.
  for (size_t i = 2; i < n; ++i) {
    const bool opaque_before = p.palette[4 * (i - 1) + 3] == 255, opaque = p.palette[4 * i + 3] == 255;
    EXPECT_TRUE(!opaque_before || opaque) << i;
    // Luma is compared only within a group, because it may fall where the translucent entries end
    // and the opaque ones begin.
    if (opaque_before == opaque) {
      EXPECT_LE(luma_times_1000(p.palette, i - 1), luma_times_1000(p.palette, i)) << i;
    }
  }
}

// Information content (bits) of the differences between a pixel's palette index and its left and
// upper neighbours' under the given palette order.
double residual_bits(const Picture& p, const Rgba& palette) {
  // The palette must hold every colour of the picture, since looking up an absent one would
  // silently add it with index 0.
  std::map<uint32_t, size_t> index;
  for (size_t i = 0; i < palette.size() / 4; ++i) index[colour_at(palette, i)] = i;
  double count[256] = {};
  double total = 0;
  for (unsigned y = 0; y < p.height; ++y)
    for (unsigned x = 0; x < p.width; ++x) {
      const size_t here = index[colour_at(p.pixels, size_t{y} * p.width + x)];
      if (x > 0) {
        // Differences wrap modulo 256, as bytes do: index 3 after index 5 counts as 254. Left and
        // upper differences share one histogram.
        ++count[uint8_t(here - index[colour_at(p.pixels, size_t{y} * p.width + x - 1)])];
        ++total;
      }
      if (y > 0) {
        ++count[uint8_t(here - index[colour_at(p.pixels, size_t{y - 1} * p.width + x)])];
        ++total;
      }
    }
  double bits = 0;
  // Each value adds c * log2(total / c) bits: two values seen twice each cost 4 bits, a single
  // repeated value costs 0. Zero counts are skipped because their logarithm is infinite and would
  // turn the sum into NaN.
  for (double c : count)
    if (c > 0) bits -= c * std::log2(c / total);
  return bits;
}

// The residual swaps start from the linear arrangement of mode 27 and only ever lower what the
// index differences cost.
TEST(PaletteOrder, ResidualSwapsLowerTheCostOfIndexDifferences) {
  for (unsigned seed : {11u, 12u, 13u}) {
    const Picture base = blocky_picture(64, 48, mixed_colours(60, seed), seed);
    Picture start = base, swapped = base;
    const size_t n = base.palette.size() / 4;
    order_palette(start.pixels.data(), start.width, start.height, start.palette.data(), n, params_for(27, 24.0f));
    order_palette(swapped.pixels.data(), swapped.width, swapped.height, swapped.palette.data(), n,
                  params_for(kResidualSwapsPaletteMode));
    // The comparison is strict, so for these seeds the swaps have to find a real gain; merely
    // matching mode 27 fails.
    EXPECT_LT(residual_bits(base, swapped.palette), residual_bits(base, start.palette)) << seed;
  }
}

TEST(PaletteOrder, ThreeColoursKeepTheirOrderInEveryMode) {
  // The alphas 255, 0 and 128 cover opaque, fully transparent and translucent, so a rule that
  // moves transparent entries forward would be noticed if it ran on a palette this small.
  const Rgba colours = {200, 10, 10, 255, 0, 0, 0, 0, 30, 220, 40, 128};
  const Picture base = blocky_picture(20, 20, colours, 11);
  ASSERT_EQ(base.palette.size(), 12u);
  for (int mode = 0; mode <= kResidualSwapsPaletteMode; ++mode) {
    Picture p = base;
    order_palette(p.pixels.data(), p.width, p.height, p.palette.data(), 3, params_for(mode, 24.0f));
    EXPECT_EQ(p.palette, base.palette) << "mode " << mode;
    EXPECT_EQ(p.pixels, base.pixels) << "mode " << mode;
  }
}

TEST(PaletteOrder, ModeFourMovesTheOnlyTransparentEntryFirst) {
  Rgba colours = {10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 40, 40, 40, 255, 50, 50, 50, 0};
  Picture p = blocky_picture(30, 30, colours, 5);
  ASSERT_EQ(p.palette.size(), 20u);
  // Put the transparent entry last whatever the picture's first appearances were.
  std::vector<uint8_t> palette;
  for (size_t i = 0; i < 5; ++i)
    if (p.palette[4 * i + 3] == 255) palette.insert(palette.end(), &p.palette[4 * i], &p.palette[4 * i + 4]);
  palette.insert(palette.end(), {50, 50, 50, 0});
  const Rgba before = palette;
  order_palette(p.pixels.data(), p.width, p.height, palette.data(), 5, params_for(4));
  EXPECT_EQ(Rgba(palette.begin(), palette.begin() + 4), Rgba({50, 50, 50, 0}));
  // The four opaque entries move back one place with their order kept: A B C D T becomes T A B C
  // D.
  EXPECT_EQ(Rgba(palette.begin() + 4, palette.end()), Rgba(before.begin(), before.begin() + 16));
}

TEST(PaletteOrder, NearestChainKeepsEntryZeroFirstAndFollowsNearestColours) {
  // Opaque greys: the chain from the first entry walks to the nearest remaining grey each time.
  const Rgba colours = {100, 100, 100, 255, 0, 0, 0, 255, 90, 90, 90, 255, 250, 250, 250, 255,
                        120, 120, 120, 255, 10, 10, 10, 255};
  Picture p = blocky_picture(24, 24, colours, 2);
  Rgba palette = colours;
  order_palette(p.pixels.data(), p.width, p.height, palette.data(), 6, params_for(2));
  std::vector<int> greys;
  for (size_t i = 0; i < 6; ++i) greys.push_back(palette[4 * i]);
  // From 100 the nearest is 90 (10 away, against 20 for 120), then 120 (30 against 80), then 10
  // (110 against 130 for 250), then 0, which leaves 250.
  EXPECT_EQ(greys, std::vector<int>({100, 90, 120, 10, 0, 250}));
}

TEST(PaletteOrder, KeySortOrdersByLumaBothWays) {
  const Rgba colours = {100, 100, 100, 255, 0, 0, 0, 255, 90, 90, 90, 255, 250, 250, 250, 255,
                        120, 120, 120, 255, 10, 10, 10, 255};
  Picture p = blocky_picture(24, 24, colours, 2);
  for (int descending : {0, 1}) {
    Rgba palette = colours;
    PaletteOrderParams params = params_for(1);
    params.key_mode = 1;
    params.descending = descending;
    order_palette(p.pixels.data(), p.width, p.height, palette.data(), 6, params);
    std::vector<int> greys;
    for (size_t i = 0; i < 6; ++i) greys.push_back(palette[4 * i]);
    // All greys differ, so there are no ties and the descending order is the exact reverse.
    std::vector<int> expected = {0, 10, 90, 100, 120, 250};
    if (descending) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(greys, expected) << "descending " << descending;
  }
}

TEST(PaletteOrder, ChainFromWhiteStartsNearWhite) {
  // Mode 8 with unit weights measures plain distance from the previous colour, starting at white.
  const Rgba colours = {100, 100, 100, 255, 0, 0, 0, 255, 90, 90, 90, 255, 250, 250, 250, 255,
                        120, 120, 120, 255, 10, 10, 10, 255};
  Picture p = blocky_picture(24, 24, colours, 2);
  Rgba palette = colours;
  PaletteOrderParams params = params_for(8);
  params.weight_0 = params.weight_1 = params.weight_2 = params.weight_3 = 1.0f;
  order_palette(p.pixels.data(), p.width, p.height, palette.data(), 6, params);
  std::vector<int> greys;
  for (size_t i = 0; i < 6; ++i) greys.push_back(palette[4 * i]);
  // White is 255, so 250 comes first at a distance of 5; after it 120, 100, 90, 10 and 0 are each
  // the nearest grey left.
  EXPECT_EQ(greys, std::vector<int>({250, 120, 100, 90, 10, 0}));
}

TEST(PaletteOrder, RecolouringTouchesOnlyFullyTransparentPixels) {
  Rgba colours = mixed_colours(12, 9);
  Picture base = blocky_picture(30, 30, colours, 4);
  const size_t n = base.palette.size() / 4;
  size_t t = 0;
  while (base.palette[4 * t + 3] != 0) ++t;
  ASSERT_LT(t, n);
  Picture p = base;
  order_palette(p.pixels.data(), p.width, p.height, p.palette.data(), n, params_for(36));
  // The new colour comes from the following entry, or from the one before when the transparent
  // entry is last: of 12 entries, 5 takes from 6 and 11 from 10.
  const size_t source = t + 1 < n ? t + 1 : t - 1;
  // Each channel is the source's less one, stopping at 0: a source of 200, 0, 17 gives 199, 0, 16.
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(p.palette[4 * t + c], std::max(0, base.palette[4 * source + c] - 1));
  EXPECT_EQ(p.palette[4 * t + 3], 0);
  for (size_t i = 0; i < n; ++i) {
    if (i == t) continue;
    EXPECT_EQ(colour_at(p.palette, i), colour_at(base.palette, i));
  }
  // Transparent pixels must change along with the entry, or they would no longer match any colour
  // of the palette.
  for (size_t i = 0; i < p.pixels.size() / 4; ++i) {
    const uint32_t expected =
        base.pixels[4 * i + 3] == 0 ? colour_at(p.palette, t) : colour_at(base.pixels, i);
    EXPECT_EQ(colour_at(p.pixels, i), expected);
  }
}

TEST(PaletteOrder, RecolouringWithoutTransparentEntryChangesNothing) {
  Rgba colours = mixed_colours(12, 9);
  // Raises alpha 0 to 1 and leaves the rest alone, so the palette has nearly transparent entries
  // but none that mode 36 acts on.
  for (size_t i = 0; i < 12; ++i) colours[4 * i + 3] = static_cast<uint8_t>(std::max<int>(colours[4 * i + 3], 1));
  const Picture base = blocky_picture(30, 30, colours, 4);
  Picture p = base;
  order_palette(p.pixels.data(), p.width, p.height, p.palette.data(), p.palette.size() / 4,
                params_for(36));
  EXPECT_EQ(p.palette, base.palette);
  EXPECT_EQ(p.pixels, base.pixels);
}

TEST(PaletteOrder, VerticalStripesStillGiveFullPermutations) {
  // No vertical neighbour differs, so counting only upper pairs leaves the matrix empty.
  Picture p{32, 16, Rgba(32 * 16 * 4), {}};
  for (unsigned y = 0; y < 16; ++y)
    for (unsigned x = 0; x < 32; ++x) {
      uint8_t* px = &p.pixels[(y * 32 + x) * 4];
      // Red runs from 0 to 217 without wrapping, so the 32 columns have 32 distinct colours, the
      // count passed to order_palette below.
      px[0] = static_cast<uint8_t>(x * 7);
      px[1] = static_cast<uint8_t>(255 - x * 5);
      px[2] = static_cast<uint8_t>(x * 3);
      px[3] = 255;
    }
  p.palette = distinct_colours(p.pixels);
  for (int mode : {11, 24})
    for (float w3 : {0.0f, 22.0f, 24.0f}) {
      Rgba palette = p.palette;
      order_palette(p.pixels.data(), p.width, p.height, palette.data(), 32, params_for(mode, w3));
      EXPECT_EQ(sorted_entries(palette), sorted_entries(p.palette)) << "mode " << mode;
    }
}

TEST(PaletteOrder, LinearArrangementRecoversABandSequence) {
  // Vertical bands in a fixed colour sequence: left-neighbour pairs form a path, which the linear
  // arrangement lays out in order (or reversed).
  const std::vector<int> sequence = {5, 2, 7, 0, 3, 6, 1, 4};
  Picture p{8 * 4, 6, Rgba(32 * 6 * 4), {}};
  for (unsigned y = 0; y < 6; ++y)
    for (unsigned x = 0; x < 32; ++x) {
      uint8_t* px = &p.pixels[(y * 32 + x) * 4];
      const int c = sequence[x / 4];
      px[0] = static_cast<uint8_t>(c * 30);
      px[1] = static_cast<uint8_t>(c * 11);
      px[2] = static_cast<uint8_t>(200 - c * 20);
      px[3] = 255;
    }
  Rgba palette;
  // Entries go in by number, 0 to 7, so the input order is not already the answer. Red is 30 times
  // the number, which lets the result be read back by dividing.
  for (int c = 0; c < 8; ++c) palette.insert(palette.end(), {uint8_t(c * 30), uint8_t(c * 11), uint8_t(200 - c * 20), 255});
  for (int mode : {25, 12}) {
    Rgba ordered = palette;
    order_palette(p.pixels.data(), p.width, p.height, ordered.data(), 8, params_for(mode, 0.0f));
    std::vector<int> got;
    for (size_t i = 0; i < 8; ++i) got.push_back(ordered[4 * i] / 30);
    std::vector<int> reversed(sequence.rbegin(), sequence.rend());
    // The cyclic arrangement may start anywhere on the circle.
    bool match = got == sequence || got == reversed;
    for (size_t r = 1; r < 8 && mode == 12 && !match; ++r) {
      std::rotate(got.begin(), got.begin() + 1, got.end());
      match = got == sequence || got == reversed;
    }
    EXPECT_TRUE(match) << "mode " << mode;
  }
}

// A direct transcription of the arrangement rules, slow but plain, to check the fast one against.
namespace reference {

using M = std::vector<std::vector<int64_t>>;

M count(const Picture& p, const Rgba& palette, int sub) {
  const size_t n = palette.size() / 4;
  M m(n, std::vector<int64_t>(n, 0));
  std::map<uint32_t, int> index;
  // Goes backwards so that the lowest index wins if a colour occurs twice.
  for (size_t i = n; i-- > 0;) index[colour_at(palette, i)] = static_cast<int>(i);
  auto idx = [&](unsigned x, unsigned y) { return index.at(colour_at(p.pixels, size_t{y} * p.width + x)); };
  for (unsigned y = 0; y < p.height; ++y)
    for (unsigned x = 0; x < p.width; ++x) {
      const int X = idx(x, y);
      const int L = x > 0 ? idx(x - 1, y) : -1;
      const int U = y > 0 ? idx(x, y - 1) : -1;
      // A neighbour counts only if it exists and has another index, which keeps the diagonal of
      // the matrix at zero.
      const bool ld = L >= 0 && L != X, ud = U >= 0 && U != X;
      auto pair = [&](int o) { m[X][o] += 1; m[o][X] += 1; };
      switch (sub) {
        // With index 4 at the pixel, 2 to the left and 7 above, m[4][2] and m[4][7] grow by 1,
        // m[2][4] and m[7][4] by 3.
        case 0:
          if (ld) { m[X][L] += 1; m[L][X] += 2; }
          if (ud) { m[X][U] += 1; m[U][X] += 2; }
          if (ld && ud) { m[L][X] += 1; m[U][X] += 1; }
          break;
        case 1: if (ud) pair(U); break;
        case 2: if (ld) pair(L); break;
        // The upper neighbour is the gate: a differing left one counts only when the upper one
        // differs too. The next line has the roles exchanged.
        case 3: case 5: case 6: if (ud) { pair(U); if (ld) pair(L); } break;
        case 4: case 7: case 8: if (ld) { pair(L); if (ud) pair(U); } break;
        // From here on a pair is counted in one direction only, so the matrix is not symmetric and
        // arrange must keep rows and columns apart.
        case 9: if (ud) { m[U][X] += 1; if (ld) m[L][X] += 1; } break;
        case 10: if (ld) { m[L][X] += 1; if (ud) m[U][X] += 1; } break;
        case 11: if (ud) { m[X][U] += 1; if (ld) m[L][X] += 1; } break;
        default: if (ld) { m[X][L] += 1; if (ud) m[X][U] += 1; } break;
      }
    }
  return m;
}

// Returns old indices in their new order and needs at least two entries. It starts from the row
// with the largest sum and its strongest partner, then adds the rest by weight; ties in these two
// first choices go to the lower index.
std::vector<int> arrange(const M& m, bool linear, int refinement) {
  const int n = static_cast<int>(m.size());
  int a = 0;
  int64_t best = -1;
  for (int r = 0; r < n; ++r) {
    int64_t s = 0;
    for (int c = 0; c < n; ++c) s += m[r][c];
    if (s > best) { best = s; a = r; }
  }
  int b = -1;
  for (int c = 0; c < n; ++c)
    if (c != a && (b < 0 || m[a][c] > m[a][b])) b = c;
  std::vector<int> cand;
  std::vector<int64_t> weight;
  for (int c = 0; c < n; ++c)
    if (c != a && c != b) { cand.push_back(c); weight.push_back(m[c][a] + m[c][b]); }
  std::vector<int> seq = {a, b};
  std::vector<int> buf(n, -1);
  int front = 0, back = 1;
  buf[0] = a;
  buf[1] = b;
  while (!cand.empty()) {
    size_t k = 0;
    for (size_t i = 1; i < cand.size(); ++i) if (weight[i] > weight[k]) k = i;
    const int c = cand[k];
    // The last candidate fills the gap, so a later tie goes by position in the list, not by index:
    // removing 3 from 2, 3, 4, 5 leaves 2, 5, 4, and 5 now beats 4.
    cand[k] = cand.back(); weight[k] = weight.back();
    cand.pop_back(); weight.pop_back();
    for (size_t i = 0; i < cand.size(); ++i) weight[i] += m[c][cand[i]];
    if (linear) {
      const int len = static_cast<int>(seq.size());
      int best_i = 0;
      int64_t best_cost = 0;
      for (int i = 0; i <= len; ++i) {
        // Cost of inserting c at gap i: its own weighted distances, plus one step for each pair
        // the gap pushes apart. With m[c][a] = 5, m[c][b] = 1 and m[a][b] = 3, the gaps of a, b
        // cost 7, 9 and 11, so c goes first. Ties go to the earliest gap.
        int64_t cost = 0;
        for (int j = 0; j < len; ++j) cost += m[c][seq[j]] * std::abs(i - (j < i ? j : j + 1));
        for (int x = 0; x < i; ++x) for (int y = i; y < len; ++y) cost += m[seq[x]][seq[y]];
        if (i == 0 || cost < best_cost) { best_cost = cost; best_i = i; }
      }
      seq.insert(seq.begin() + best_i, c);
    } else {
      // The occupied stretch may wrap around the buffer: with n = 8, front 7 and back 1 it holds 3
      // entries.
      const int len = (back - front + n) % n + 1;
      int64_t s = 0;
      // For four entries the factors are 3, 1, -1, -3, so a positive sum means c is tied more to
      // the front half. A sum of zero sends it to the back.
      for (int k2 = 1; k2 <= len; ++k2) s += (len + 1 - 2 * k2) * m[c][buf[(front + k2 - 1) % n]];
      if (s >= 1) { front = (front + n - 1) % n; buf[front] = c; }
      else { back = (back + 1) % n; buf[back] = c; }
    }
  }
  // The circular case is refined in raw buffer positions, with straight distances; reading from
  // front comes only at the end.
  std::vector<int> slots = linear ? seq : buf;
  std::vector<int> windows;
  // A window w tries partners up to w - 1 slots away, so 2 means adjacent swaps only. The two
  // windows run one after the other, and refinement 0 has none.
  if (refinement == 22) windows = {2, 3};
  if (refinement == 23) windows = {2, 7};
  if (refinement == 24) windows = {5, 9};
  for (int w : windows)
    for (int pass = 0; pass < n; ++pass) {
      bool swapped = false;
      for (int s = 0; s + 1 < n; ++s)
        for (int q = s + 1; q < std::min(n, s + w); ++q) {
          // Change in weighted distance if slots s and q trade places; their own distance stays
          // the same, so both are left out. Only a strict gain swaps, which keeps ties in place,
          // and later comparisons see the swap at once.
          int64_t g = 0;
          for (int x = 0; x < n; ++x)
            if (x != s && x != q)
              g += (m[slots[s]][slots[x]] - m[slots[q]][slots[x]]) * (std::abs(q - x) - std::abs(s - x));
          if (g < 0) { std::swap(slots[s], slots[q]); swapped = true; }
        }
      if (!swapped) break;
    }
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(slots[linear ? i : (front + i) % n]);
  return out;
}

}  // namespace reference

TEST(CooccurrenceOrder, AgreesWithAPlainTranscriptionOfTheRules) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    const Picture p = blocky_picture(23, 19, mixed_colours(14, seed * 13), seed);
    const size_t n = p.palette.size() / 4;
    for (int sub = 0; sub < kCooccurrenceSubModes; ++sub) {
      // The counts depend only on the picture and the sub-mode, so both layouts and all
      // refinements share one matrix.
      const reference::M m = reference::count(p, p.palette, sub);
      for (bool linear : {false, true})
        for (int refinement : {0, 22, 23, 24}) {
          Rgba ordered = p.palette;
          ASSERT_TRUE(cooccurrence_order(p.pixels.data(), p.width, p.height, ordered.data(), n,
                                         linear, sub, refinement));
          const std::vector<int> expected = reference::arrange(m, linear, refinement);
          Rgba want;
          for (int i : expected) want.insert(want.end(), &p.palette[4 * i], &p.palette[4 * i + 4]);
          // Compares exact bytes, so the two implementations must also break ties alike; a changed
          // tie rule has to be made in both.
          EXPECT_EQ(ordered, want) << "seed " << seed << " sub " << sub << " linear " << linear
                                   << " refinement " << refinement;
        }
    }
  }
}

}  // namespace
