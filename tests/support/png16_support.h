// 16-bit PNG fixtures and decoding at full precision with libpng, for tests of the 16-bit route.
#pragma once
#include <cstdint>
#include <vector>

namespace testsupport {

struct Image16 {
  uint32_t width = 0;
  uint32_t height = 0;
  int bit_depth = 0;            // of the file
  int color_type = 0;           // of the file
  std::vector<uint16_t> rgba;   // four samples a pixel, 8-bit files widened by v * 257
};

// Decodes with libpng into 16-bit RGBA: palettes, low depths and tRNS expanded, grey copied to RGB,
// a missing alpha filled opaque; 8-bit samples become v * 257 (exact, no rounding). False when
// libpng refuses the stream.
bool decode_png16(const std::vector<uint8_t>& png, Image16& out);

// Every pixel that shows is identical at 16 bits; fully transparent pixels only need to stay so.
bool same_visible_pixels16(const Image16& a, const Image16& b);

// Writes a 16-bit PNG with libpng: channels 1 (grey), 2 (grey+alpha), 3 (RGB) or 4 (RGBA), samples
// four, three, two or one a pixel; interlaced with Adam7 on request; a 16-bit tRNS colour key
// (one value for grey, three for RGB) when `key` is not empty.
std::vector<uint8_t> encode_png16(uint32_t width, uint32_t height, int channels, const std::vector<uint16_t>& samples,
                                  bool interlaced = false, const std::vector<uint16_t>& key = {});

}  // namespace testsupport
