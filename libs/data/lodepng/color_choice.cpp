/*
 * Chooses a PNG colour type and depth from the image's colour statistics, and provides separate
 * helpers that compare two modes and validate a type and depth pair. Zero means success; other
 * codes are errors.
 */
#include "libs/data/lodepng/color_choice.h"

#include <memory>

#include "libs/data/lodepng/color_mode_holder.h"

// Palette order matters: the same colours in another order compare as different. Key values are
// ignored when neither mode defines a key.
bool same_color_mode(const LodePNGColorMode& a, const LodePNGColorMode& b) {
  if (a.colortype != b.colortype || a.bitdepth != b.bitdepth) return false;
  if (a.key_defined != b.key_defined) return false;
  if (a.key_defined && (a.key_r != b.key_r || a.key_g != b.key_g || a.key_b != b.key_b))
    return false;
  if (a.palettesize != b.palettesize) return false;
  for (size_t i = 0; i < a.palettesize * 4; ++i)
    if (a.palette[i] != b.palette[i]) return false;
  return true;
}

// Returns 37 for a depth the type does not allow and 31 for an unknown type.
unsigned check_color_mode(unsigned color_type, unsigned bit_depth) {
  switch (color_type) {
    case 0:
      return (bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8 ||
              bit_depth == 16) ? 0 : 37;
    case 3:
      return (bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8) ? 0 : 37;
    case 2:
    case 4:
    case 6:
      return (bit_depth == 8 || bit_depth == 16) ? 0 : 37;
    default:
      return 31;
  }
}

unsigned choose_color_mode(const uint8_t* pixels, unsigned width, unsigned height,
                           const LodePNGColorMode& raw, LodePNGColorMode* chosen) {
  // The statistics hold a 1 KiB palette; keep them off small thread stacks.
  auto stats = std::make_unique<LodePNGColorStats>();
  lodepng_color_stats_init(stats.get());
  // A failure here returns before chosen is touched.
  if (unsigned err = lodepng_compute_color_stats(stats.get(), pixels, width, height, &raw))
    return err;
  const size_t count = static_cast<size_t>(width) * height;
  const size_t n = stats->numcolors;
  bool key = stats->key != 0;
  bool alpha = stats->alpha != 0;
  unsigned bits = stats->bits;
  // On tiny images a tRNS key costs more than an alpha channel.
  if (key && count <= 49) {
    // An alpha channel needs at least 8 bits a sample, so a lower depth is raised. A 7 x 7 image,
    // 49 pixels, still takes this path.
    alpha = true;
    key = false;
    if (bits < 8) bits = 8;
  }
  const unsigned palette_bits = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
  // A palette needs at least two pixels per colour to repay its entries: 100 colours need 200
  // pixels. Palette entries hold 8-bit samples, so 16-bit images are excluded.
  const bool use_palette = n >= 1 && n <= 256 && count >= 2 * n && count > 9 && bits <= 8;

  lodepng_palette_clear(chosen);
  chosen->key_defined = 0;
  chosen->key_r = chosen->key_g = chosen->key_b = 0;
  if (use_palette) {
    chosen->colortype = LCT_PALETTE;
    chosen->bitdepth = palette_bits;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* c = &stats->palette[i * 4];
      // An error here leaves chosen as a partly filled palette mode, so the caller must not use
      // it.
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
    // Cuts the key to the chosen depth, so it is in the range of the stored samples: at 8 bits the
    // mask is 255 and 0x4040 becomes 0x40.
    const unsigned mask = (1u << bits) - 1u;
    chosen->key_defined = 1;
    chosen->key_r = stats->key_r & mask;
    chosen->key_g = stats->key_g & mask;
    chosen->key_b = stats->key_b & mask;
  }
  return 0;
}
