/*
 * Replaces the colour bytes of fully transparent pixels with what the row's filter would predict
 * for them. Both functions walk the row from left to right in place, so a transparent pixel
 * predicts from a left neighbour that is already cleaned, as the filter will see it; the row above
 * must be in its final state too.
 */
#include "libs/png_encoder/filters/alpha_cleaning.h"

#include <cstdlib>

namespace {

// Ties favour left, then above, as PNG defines. Left 10, above 20 and upper left 15 give p = 15
// and distances 5, 5, 0, so 15 is returned.
inline uint8_t paeth(int left, int above, int upper_left) {
  const int p = left + above - upper_left;
  const int pa = std::abs(p - left);   // |above - upper_left|
  const int pb = std::abs(p - above);  // |left - upper_left|
  const int pc = std::abs(p - upper_left);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(left);
  if (pb <= pc) return static_cast<uint8_t>(above);
  return static_cast<uint8_t>(upper_left);
}

}  // namespace

void clean_transparent_rgba(uint8_t* row, const uint8_t* above, size_t linebytes, unsigned type,
                            bool predict_sub_paeth) {
  if (type == 0 || type > 4) return;
  if ((type == 1 || type == 4) && !predict_sub_paeth) return;
  // Paeth with no row above predicts from the left pixel only, exactly like Sub.
  if (type == 4 && !above) type = 1;
  for (size_t i = 0; i + 4 <= linebytes; i += 4) {
    uint8_t* px = row + i;
    if (px[3] != 0) continue;
    const uint8_t* left = i >= 4 ? px - 4 : nullptr;
    const uint8_t* up = above ? above + i : nullptr;
    switch (type) {
      case 1:
        if (!left) {
          px[0] = px[1] = px[2] = 0;
        } else {
          px[0] = left[0], px[1] = left[1], px[2] = left[2];
        }
        break;
      case 2:
        if (!up) {
          px[0] = px[1] = px[2] = 0;
        } else {
          px[0] = up[0], px[1] = up[1], px[2] = up[2];
        }
        break;
      case 3:
        for (int c = 0; c < 3; ++c) {
          const unsigned l = left ? left[c] : 0;
          const unsigned u = up ? up[c] : 0;
          px[c] = static_cast<uint8_t>((l + u) >> 1);
        }
        break;
      case 4:
        // up cannot be null here, as type 4 without a row above became type 1. At the first pixel
        // the missing neighbours count as 0, which makes Paeth pick above.
        for (int c = 0; c < 3; ++c)
          px[c] = left ? paeth(left[c], up[c], up[c - 4]) : up[c];
        break;
    }
  }
}

void clean_transparent_generic(uint8_t* row, const uint8_t* above, size_t linebytes,
                               unsigned bytewidth, unsigned alpha_offset, unsigned type) {
  if (type == 0 || type > 4 || bytewidth == 0 || alpha_offset >= bytewidth) return;
  for (size_t i = 0; i + bytewidth <= linebytes; i += bytewidth) {
    uint8_t* px = row + i;
    bool transparent = true;
    // A 16-bit alpha is transparent only when both its bytes are 0.
    for (unsigned k = alpha_offset; k < bytewidth; ++k) transparent &= px[k] == 0;
    if (!transparent) continue;
    // Prediction goes byte by byte even for 16-bit samples, as PNG filters do.
    for (unsigned k = 0; k < alpha_offset; ++k) {
      const int l = i >= bytewidth ? row[i - bytewidth + k] : 0;
      const int u = above ? above[i + k] : 0;
      const int ul = (above && i >= bytewidth) ? above[i + k - bytewidth] : 0;
      int v = 0;
      switch (type) {
        case 1: v = l; break;
        case 2: v = u; break;
        case 3: v = (l + u) >> 1; break;
        case 4: v = paeth(l, u, ul); break;
      }
      px[k] = static_cast<uint8_t>(v);
    }
  }
}
