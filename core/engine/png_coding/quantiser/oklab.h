// A perceptual colour space for the quantiser: Oklab (Björn Ottosson's opponent space built from
// linear sRGB through a cone-response matrix and cube roots), with the colour premultiplied by
// alpha and alpha as a fourth coordinate. Equal distances there look about equally different,
// and every fully transparent colour is the same point.
#pragma once
#include <cstdint>

struct LabColour {
  float v[4];  // L, a, b (each times alpha) and alpha, all about 0..1
};

// Converts between 8-bit sRGB with straight alpha and premultiplied Oklab.
class OklabConverter {
 public:
  OklabConverter();
  LabColour to_lab(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const;
  LabColour to_lab(uint32_t packed) const {  // R<<24 | G<<16 | B<<8 | A
    return to_lab(uint8_t(packed >> 24), uint8_t(packed >> 16), uint8_t(packed >> 8), uint8_t(packed));
  }
  // The nearest 8-bit colour (rounded per channel); alpha at or below half a step gives (0,0,0,0).
  void to_rgba(const LabColour& c, uint8_t out[4]) const;

 private:
  float linear_[256];  // sRGB transfer undone, per 8-bit value
};

inline float lab_distance2(const LabColour& x, const LabColour& y) {
  const float d0 = x.v[0] - y.v[0], d1 = x.v[1] - y.v[1], d2 = x.v[2] - y.v[2], d3 = x.v[3] - y.v[3];
  return d0 * d0 + d1 * d1 + d2 * d2 + d3 * d3;
}
