/*
 * Compares lodepng colour modes by value and tells which bit depths a PNG colour type allows, in
 * two stateless functions that use lodepng's types and error numbers.
 */
#include "libs/png_encoder/color_mode_holder.h"

#include <lodepng.h>

bool same_color_mode(const LodePNGColorMode& a, const LodePNGColorMode& b) {
  if (a.colortype != b.colortype || a.bitdepth != b.bitdepth) return false;
  if (a.key_defined != b.key_defined) return false;
  // Key values are compared only under a defined key; without one, leftover values make no
  // difference.
  if (a.key_defined && (a.key_r != b.key_r || a.key_g != b.key_g || a.key_b != b.key_b))
    return false;
  if (a.palettesize != b.palettesize) return false;
  // Four bytes per entry; entry order counts too.
  for (size_t i = 0; i < a.palettesize * 4; ++i)
    if (a.palette[i] != b.palette[i]) return false;
  return true;
}

unsigned check_color_mode(unsigned color_type, unsigned bit_depth) {
  switch (color_type) {
    case LCT_GREY:
      return (bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8 ||
              bit_depth == 16) ? 0 : 37;
    case LCT_PALETTE:
      return (bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8) ? 0 : 37;
    case LCT_RGB:
    case LCT_GREY_ALPHA:
    case LCT_RGBA:
      return (bit_depth == 8 || bit_depth == 16) ? 0 : 37;
    default:
      return 31;
  }
}
