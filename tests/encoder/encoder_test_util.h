// Helpers shared by the encoder tests.
#pragma once
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include "libs/png_encoder/backends/deflate_backends.h"
#include "libs/png_encoder/encoder_entries.h"
#include "support/test_support.h"

namespace encoder_test {

struct BackEnd {
  const char* name;
  DeflateCallback callback;  // null with btype 0: stored blocks written by the encoder
  unsigned btype;
};

inline void PrintTo(const BackEnd& b, std::ostream* os) { *os << b.name; }

inline const std::vector<BackEnd>& all_back_ends() {
  static const std::vector<BackEnd> list = {
      {"stored", nullptr, 0},           {"preset0", deflate_preset_0, 2},
      {"preset4", deflate_preset_4, 2}, {"preset7", deflate_preset_7, 2},
      {"preset8", deflate_preset_8, 2}, {"preset9", deflate_preset_9, 2},
      {"preset10", deflate_preset_10, 2}, {"preset11", deflate_preset_11, 2},
      {"preset12", deflate_preset_12, 2}, {"preset13", deflate_preset_13, 2},
      {"preset77", deflate_preset_77, 2}, {"preset88", deflate_preset_88, 2},
      {"preset89", deflate_preset_89, 2}, {"zopfli", deflate_zopfli, 2},
      {"optimal", deflate_optimal, 2},
  };
  return list;
}

// Filter strategies the filter stage serves without measuring.
inline const std::vector<unsigned>& heuristic_strategies() {
  static const std::vector<unsigned> list = {0, 1, 2, 3, 4, 6, 7, 8, 15, 21};
  return list;
}

inline void use_back_end(EncoderState& state, const BackEnd& be) {
  state.encoder.zlibsettings.btype = be.btype;
  state.encoder.zlibsettings.custom_deflate = be.callback;
}

// Encodes RGBA pixels with the state; returns the status and leaves the PNG bytes in png.
inline unsigned encode_rgba(const testsupport::Image& img, EncoderState& state,
                            std::vector<uint8_t>& png, const PaletteOrderParams& params = {}) {
  png.clear();
  return encode_pixels(png, img.rgba, img.width, img.height, state, params);
}

// Builds an RGBA image from a function of (x, y) returning 0xRRGGBBAA.
template <typename F>
testsupport::Image make_image(uint32_t w, uint32_t h, F pixel) {
  testsupport::Image img;
  img.width = w;
  img.height = h;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v = pixel(x, y);
      img.rgba.push_back(static_cast<uint8_t>(v >> 24));
      img.rgba.push_back(static_cast<uint8_t>(v >> 16));
      img.rgba.push_back(static_cast<uint8_t>(v >> 8));
      img.rgba.push_back(static_cast<uint8_t>(v));
    }
  return img;
}

// The IDAT payload of a PNG stream (all IDAT chunks joined).
inline std::vector<uint8_t> idat_data(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> out;
  size_t pos = 8;
  while (pos + 12 <= png.size()) {
    const uint32_t len = uint32_t{png[pos]} << 24 | uint32_t{png[pos + 1]} << 16 |
                         uint32_t{png[pos + 2]} << 8 | png[pos + 3];
    if (pos + 12 + len > png.size()) break;
    if (png[pos + 4] == 'I' && png[pos + 5] == 'D' && png[pos + 6] == 'A' && png[pos + 7] == 'T')
      out.insert(out.end(), png.begin() + pos + 8, png.begin() + pos + 8 + len);
    pos += 12 + len;
  }
  return out;
}

// Whether the stream contains a chunk of this type.
inline bool has_chunk(const std::vector<uint8_t>& png, const char* type) {
  size_t pos = 8;
  while (pos + 12 <= png.size()) {
    const uint32_t len = uint32_t{png[pos]} << 24 | uint32_t{png[pos + 1]} << 16 |
                         uint32_t{png[pos + 2]} << 8 | png[pos + 3];
    if (std::equal(type, type + 4, png.begin() + pos + 4)) return true;
    pos += 12 + static_cast<size_t>(len);
  }
  return false;
}

}  // namespace encoder_test
