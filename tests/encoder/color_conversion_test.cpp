// The encoder's fast paths must give exactly what the kit's own statistics and converter give.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "libs/png_encoder/colour/color_choice.h"
#include "libs/png_encoder/colour/palette_indexing.h"

namespace {

// Each instance is initialised on construction because the statistics routines update the struct
// they are given; a fresh pair per image keeps one image's results out of the next.
struct Stats {
  std::unique_ptr<LodePNGColorStats> s = std::make_unique<LodePNGColorStats>();
  Stats() { lodepng_color_stats_init(s.get()); }
};

LodePNGColorMode rgba8() { return lodepng_color_mode_make(LCT_RGBA, 8); }

// Images of 64 x 64 built from runs of a few colours, with the cases that decide key and alpha.
std::vector<std::vector<uint8_t>> run_images() {
  std::vector<std::vector<uint8_t>> list;
  // Colours are packed as 0xRRGGBBAA. The entry with alpha 0x80 is neither opaque nor fully
  // transparent, so a colour key cannot stand in for it.
  const uint32_t colours[] = {0x10203040u, 0xFF0000FFu, 0x00FF00FFu, 0x000000FFu,
                              0x11111100u, 0x808080FFu, 0x11111100u, 0x11111180u};
  // The fixed seed gives the same images on every run, so a mismatch can be reproduced.
  std::mt19937 rng(5);
  for (int variant = 0; variant < 6; ++variant) {
    std::vector<uint8_t> img(64 * 64 * 4);
    size_t i = 0;
    while (i < 64 * 64) {
      uint32_t c;
      switch (variant) {
        case 0: c = colours[1 + rng() % 3]; break;                      // opaque colour
        case 1: c = rng() % 2 ? 0x40404000u : 0x404040FFu; break;     // opaque pixel with key colour
        case 2: c = rng() % 2 ? 0x12345600u : 0x808080FFu; break;     // a usable key
        case 3: c = colours[rng() % 8]; break;                          // everything
        case 4: c = (rng() % 2 ? 0x202020FFu : 0x303030FFu); break;   // grey
        default: c = rng() % 300 << 8 | 0xFFu; break;                  // more than 256 colours
      }
      const size_t run = 1 + rng() % 40;
      // The second condition cuts the last run off at pixel 4096, so the writes stay inside the
      // buffer.
      for (size_t k = 0; k < run && i < 64 * 64; ++k, ++i) {
        img[i * 4] = static_cast<uint8_t>(c >> 24);
        img[i * 4 + 1] = static_cast<uint8_t>(c >> 16);
        img[i * 4 + 2] = static_cast<uint8_t>(c >> 8);
        img[i * 4 + 3] = static_cast<uint8_t>(c);
      }
    }
    list.push_back(img);
  }
  // The opaque key-coloured pixel comes first, the transparent one last.
  std::vector<uint8_t> late(64 * 64 * 4, 0);
  for (size_t i = 0; i < 64 * 64; ++i) {
    late[i * 4] = 9;
    late[i * 4 + 3] = 255;
  }
  // Only alpha changes, so this pixel keeps the colour 9, 0, 0 of all the opaque ones. A scan that
  // checks for key clashes only after meeting a transparent pixel would miss this one.
  late[(64 * 64 - 1) * 4 + 3] = 0;
  list.push_back(late);
  return list;
}

TEST(FastColorStats, MatchTheKitOnImagesWithRuns) {
  const LodePNGColorMode raw = rgba8();
  for (const std::vector<uint8_t>& img : run_images()) {
    Stats kit, fast;
    ASSERT_EQ(lodepng_compute_color_stats(kit.s.get(), img.data(), 64, 64, &raw), 0u);
    ASSERT_EQ(compute_color_stats_fast(fast.s.get(), img.data(), 64, 64, raw), 0u);
    EXPECT_EQ(fast.s->colored, kit.s->colored);
    EXPECT_EQ(fast.s->key, kit.s->key);
    EXPECT_EQ(fast.s->key_r, kit.s->key_r);
    EXPECT_EQ(fast.s->key_g, kit.s->key_g);
    EXPECT_EQ(fast.s->key_b, kit.s->key_b);
    EXPECT_EQ(fast.s->alpha, kit.s->alpha);
    EXPECT_EQ(fast.s->numcolors, kit.s->numcolors);
    EXPECT_EQ(fast.s->bits, kit.s->bits);
    // The palette array holds 256 entries, so the comparison is capped there even if the colour
    // count goes higher.
    const size_t n = kit.s->numcolors < 256 ? kit.s->numcolors : 256;
    EXPECT_EQ(std::memcmp(fast.s->palette, kit.s->palette, n * 4), 0);
  }
}

TEST(PaletteIndexing, MatchesTheKitConverterAtEveryDepth) {
  std::mt19937 rng(9);
  for (unsigned bits : {1u, 2u, 4u, 8u}) {
    LodePNGColorMode pal;
    lodepng_color_mode_init(&pal);
    pal.colortype = LCT_PALETTE;
    pal.bitdepth = bits;
    const unsigned entries = 1u << bits;
    // The factor 3 is odd, so red (i * 3 mod 256) differs for every entry. No colour has two
    // indices, and both converters must therefore choose the same one.
    for (unsigned i = 0; i < entries; ++i)
      lodepng_palette_add(&pal, static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i * 7), 5,
                          i % 5 ? 255 : 0);
    const unsigned w = 13, h = 7;  // rows that end inside a byte
    std::vector<uint8_t> rgba(w * h * 4);
    for (size_t i = 0; i < w * h; ++i) std::memcpy(&rgba[i * 4], pal.palette + 4 * (rng() % entries), 4);
    const LodePNGColorMode raw = rgba8();
    // Pixels are packed without row padding: 91 pixels at 1 bit take 12 bytes, with 5 bits left
    // over.
    const size_t size = lodepng_get_raw_size(w, h, &pal);
    std::vector<uint8_t> kit(size), fast(size);
    ASSERT_EQ(lodepng_convert(kit.data(), rgba.data(), &pal, &raw, w, h), 0u);
    ASSERT_TRUE(rgba_to_palette_indices(fast.data(), rgba.data(), w * h, pal));
    EXPECT_EQ(fast, kit) << bits;
    // This overwrites red and green of pixel 5. Red 1 occurs only at entry 171 (513 mod 256),
    // whose green is 173, so the colour is missing at every depth.
    rgba[20] = 1;  // a colour that is not in the palette
    rgba[21] = 2;
    EXPECT_FALSE(rgba_to_palette_indices(fast.data(), rgba.data(), w * h, pal));
    // The palette entries were allocated by lodepng_palette_add, so each depth releases its own.
    lodepng_color_mode_cleanup(&pal);
  }
}

}  // namespace
