#include "libs/png_encoder/colour/color_choice.h"

#include <cstring>
#include <memory>
#include <vector>


// The kit's statistics treat a pixel that repeats its left neighbour exactly as a no-op, so an
// RGBA 8-bit image with long runs (palette-like images, where the kit's per-pixel colour lookup
// dominates the encode) is handed over without its repeats; the result is the same.
unsigned compute_color_stats_fast(LodePNGColorStats* stats, const uint8_t* pixels,
                                  unsigned width, unsigned height, const LodePNGColorMode& raw) {
  const size_t count = static_cast<size_t>(width) * height;
  if (raw.colortype != LCT_RGBA || raw.bitdepth != 8 || count < 4096)
    return lodepng_compute_color_stats(stats, pixels, width, height, &raw);
  size_t distinct = 1;
  for (size_t i = 1; i < count; ++i)
    distinct += std::memcmp(pixels + i * 4, pixels + i * 4 - 4, 4) != 0;
  if (distinct > count / 2 || distinct > 0xFFFFFFFFu)
    return lodepng_compute_color_stats(stats, pixels, width, height, &raw);
  std::vector<uint8_t> runs(distinct * 4);
  std::memcpy(runs.data(), pixels, 4);
  size_t n = 1;
  for (size_t i = 1; i < count; ++i)
    if (std::memcmp(pixels + i * 4, pixels + i * 4 - 4, 4) != 0)
      std::memcpy(&runs[4 * n++], pixels + i * 4, 4);
  return lodepng_compute_color_stats(stats, runs.data(), static_cast<unsigned>(n), 1, &raw);
}

unsigned choose_color_mode(const uint8_t* pixels, unsigned width, unsigned height,
                           const LodePNGColorMode& raw, LodePNGColorMode* chosen) {
  // The statistics hold a 1 KiB palette; keep them off small thread stacks.
  auto stats = std::make_unique<LodePNGColorStats>();
  lodepng_color_stats_init(stats.get());
  if (unsigned err = compute_color_stats_fast(stats.get(), pixels, width, height, raw))
    return err;
  const size_t count = static_cast<size_t>(width) * height;
  const size_t n = stats->numcolors;
  bool key = stats->key != 0;
  bool alpha = stats->alpha != 0;
  unsigned bits = stats->bits;
  // On tiny images a tRNS key costs more than an alpha channel.
  if (key && count <= 49) {
    alpha = true;
    key = false;
    if (bits < 8) bits = 8;
  }
  const unsigned palette_bits = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
  const bool use_palette = n >= 1 && n <= 256 && count >= 2 * n && count > 9 && bits <= 8;

  lodepng_palette_clear(chosen);
  chosen->key_defined = 0;
  chosen->key_r = chosen->key_g = chosen->key_b = 0;
  if (use_palette) {
    chosen->colortype = LCT_PALETTE;
    chosen->bitdepth = palette_bits;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* c = &stats->palette[i * 4];
      if (unsigned err = lodepng_palette_add(chosen, c[0], c[1], c[2], c[3])) return err;
    }
    return 0;
  }
  const bool grey = stats->colored == 0;
  // Only grey without alpha has sub-byte depths.
  if ((!grey || alpha) && bits < 8) bits = 8;
  chosen->bitdepth = bits;
  chosen->colortype = alpha ? (grey ? LCT_GREY_ALPHA : LCT_RGBA) : (grey ? LCT_GREY : LCT_RGB);
  if (key) {
    const unsigned mask = (1u << bits) - 1u;
    chosen->key_defined = 1;
    chosen->key_r = stats->key_r & mask;
    chosen->key_g = stats->key_g & mask;
    chosen->key_b = stats->key_b & mask;
  }
  return 0;
}
