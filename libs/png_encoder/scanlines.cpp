/*
 * Copies pixels from an image whose rows follow one another bit by bit, without padding, into rows
 * that each start on a byte. Both functions size out themselves and fill it with zeros first,
 * which set_bit relies on because it only ever turns bits on; the unused bits at the end of a row
 * therefore stay zero. Bits are read and written from the most significant end of each byte.
 */
#include "libs/png_encoder/scanlines.h"

#include <cstring>

#include "libs/png_encoder/adam7.h"

namespace {

inline unsigned read_bit(const uint8_t* data, size_t bit) {
  return (data[bit >> 3] >> (7 - (bit & 7))) & 1u;
}

inline void set_bit(uint8_t* data, size_t bit, unsigned v) {
  if (v) data[bit >> 3] = static_cast<uint8_t>(data[bit >> 3] | (0x80u >> (bit & 7)));
}

}  // namespace

void pad_rows(std::vector<uint8_t>& out, const uint8_t* packed, unsigned width, unsigned height,
              unsigned bpp) {
  const size_t linebits = static_cast<size_t>(width) * bpp;
  const size_t linebytes = (linebits + 7) / 8;
  out.assign(linebytes * height, 0);
  if (linebits % 8 == 0) {
    std::memcpy(out.data(), packed, linebytes * height);
    return;
  }
  for (unsigned y = 0; y < height; ++y) {
    // At width 13 and 1 bpp a row takes 13 bits in the source but 2 bytes in out, so row 1 is read
    // from bit 13 and written from byte 2.
    const size_t src = y * linebits;
    uint8_t* dst = &out[y * linebytes];
    for (size_t b = 0; b < linebits; ++b) set_bit(dst, b, read_bit(packed, src + b));
  }
}

void extract_adam7_pass(std::vector<uint8_t>& out, const uint8_t* packed, unsigned width,
                        unsigned height, unsigned bpp, unsigned p) {
  unsigned pw, ph;
  adam7::pass_size(p, width, height, &pw, &ph);
  const size_t linebytes = (static_cast<size_t>(pw) * bpp + 7) / 8;
  out.assign(linebytes * ph, 0);
  // Without columns linebytes is 0 and out is empty, so there is no row to take the address of
  // below.
  if (pw == 0) return;
  const size_t image_linebits = static_cast<size_t>(width) * bpp;
  for (unsigned y = 0; y < ph; ++y) {
    const size_t sy = adam7::kOriginY[p] + static_cast<size_t>(y) * adam7::kStepY[p];
    uint8_t* dst = &out[y * linebytes];
    for (unsigned x = 0; x < pw; ++x) {
      const size_t sx = adam7::kOriginX[p] + static_cast<size_t>(x) * adam7::kStepX[p];
      if (bpp >= 8) {
        const size_t bytes = bpp / 8;
        std::memcpy(dst + x * bytes, packed + (sy * width + sx) * bytes, bytes);
      } else {
        const size_t src = sy * image_linebits + sx * bpp;
        for (unsigned b = 0; b < bpp; ++b)
          set_bit(dst, static_cast<size_t>(x) * bpp + b, read_bit(packed, src + b));
      }
    }
  }
}
