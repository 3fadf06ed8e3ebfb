/*
 * Derives a row's byte geometry from colour type and bit depth, decides which alpha cleaning
 * applies, and turns one raw row into its PNG-filtered bytes. Geometry flows from channels()
 * through bpp() to linebytes() and bytewidth(), which callers pass to filter_row() as n and bw.
 */
#include "libs/png_encoder/filters/row_filters.h"

#include <lodepng.h>

#include <cstdlib>
#include <cstring>

unsigned FilterInput::channels() const {
  switch (color_type) {
    case LCT_GREY: return 1;
    case LCT_RGB: return 3;
    case LCT_PALETTE: return 1;
    case LCT_GREY_ALPHA: return 2;
    case LCT_RGBA: return 4;
    // An unknown colour type makes bpp(), linebytes() and bytewidth() 0 as well.
    default: return 0;
  }
}
unsigned FilterInput::bpp() const { return bit_depth * channels(); }
// Widened before multiplying so large widths don't wrap in 32 bits; 10 pixels of 1 bit round up to
// 2 bytes.
size_t FilterInput::linebytes() const { return (static_cast<size_t>(width) * bpp() + 7) / 8; }
// Pixels smaller than a byte give 1, so filters then look back one whole byte.
unsigned FilterInput::bytewidth() const { return (bpp() + 7) / 8; }

bool rgba_cleaning_active(const FilterInput& in) {
  return in.alpha_clean != 0 && in.color_type == LCT_RGBA && in.bit_depth == 8 && !in.key_defined;
}

bool generic_cleaning_active(const FilterInput& in) {
  return in.alpha_clean != 0 && (in.color_type == LCT_GREY_ALPHA || in.color_type == LCT_RGBA) && in.bpp() % 8 == 0;
}

namespace {

// Ties go to a, then b, as PNG decoders expect: a=10, b=20, c=15 gives distances 5, 5, 0 and
// returns 15.
inline uint8_t paeth_predict(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  return static_cast<uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

}  // namespace

// out must not overlap row, whose raw bytes are read again as left neighbours.
void filter_row(uint8_t* out, const uint8_t* row, const uint8_t* above, size_t n,
                unsigned bw, unsigned type) {
  const size_t head = bw < n ? bw : n;
  switch (type) {
    case 0:
      std::memcpy(out, row, n);
      break;
    case 1:
      for (size_t i = 0; i < head; ++i) out[i] = row[i];
      // Differences wrap modulo 256: 3 - 5 is stored as 254.
      for (size_t i = head; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - bw]);
      break;
    case 2:
      if (!above) {
        std::memcpy(out, row, n);
      } else {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      }
      break;
    case 3:
      if (!above) {
        for (size_t i = 0; i < head; ++i) out[i] = row[i];
        for (size_t i = head; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - (row[i - bw] >> 1));
      } else {
        for (size_t i = 0; i < head; ++i) out[i] = static_cast<uint8_t>(row[i] - (above[i] >> 1));
        // The sum is an int, so its carry survives halving: 200 and 100 predict 150.
        for (size_t i = head; i < n; ++i)
          out[i] = static_cast<uint8_t>(row[i] - ((row[i - bw] + above[i]) >> 1));
      }
      break;
    case 4:
      if (!above) {  // Paeth against an all-zero row predicts the left byte: Sub
        filter_row(out, row, nullptr, n, bw, 1);
      } else {
        for (size_t i = 0; i < head; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
        for (size_t i = head; i < n; ++i)
          out[i] = static_cast<uint8_t>(row[i] - paeth_predict(row[i - bw], above[i], above[i - bw]));
      }
      break;
    default:
      break;
  }
}
