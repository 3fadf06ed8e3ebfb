/*
 * Maps 8-bit sRGB with alpha to premultiplied Oklab and back. The constructor tabulates the
 * transfer curve for the 256 byte values, which leaves to_lab only matrix products and cube roots.
 * to_rgba runs the steps in reverse: divide by alpha, invert the matrices around a cubing,
 * re-encode and round.
 */
#include "core/engine/png_coding/quantiser/oklab.h"

#include <algorithm>
#include <cmath>

namespace {

// The powers and cube roots are taken in double precision and rounded to float: the C libraries of
// different systems differ in the last bit of their float functions, and the palette (so the
// file's bytes) must not depend on the system the engine runs on.
float power(float base, double exponent) { return static_cast<float>(std::pow(static_cast<double>(base), exponent)); }
float cube_root(float v) { return static_cast<float>(std::cbrt(static_cast<double>(v))); }

// The curve is a straight line near black: byte 10 (about 0.039) takes the division, byte 11
// (about 0.043) the power.
float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : power((c + 0.055f) / 1.055f, 2.4); }

float linear_to_srgb(float c) {
  // The inverse matrix can leave 0..1 for colours sRGB cannot show; clipping here also keeps
  // negative bases away from power.
  if (c <= 0.0f) return 0.0f;
  if (c >= 1.0f) return 1.0f;
  return c <= 0.0031308f ? c * 12.92f : 1.055f * power(c, 1.0 / 2.4) - 0.055f;
}

uint8_t to_byte(float unit) {
  const float v = std::round(unit * 255.0f);
  // Clamped before the cast, since converting a float outside the range of uint8_t is undefined.
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

}  // namespace

OklabConverter::OklabConverter() {
  for (int i = 0; i < 256; ++i) linear_[i] = srgb_to_linear(static_cast<float>(i) / 255.0f);
}

LabColour OklabConverter::to_lab(uint8_t r8, uint8_t g8, uint8_t b8, uint8_t a8) const {
  if (a8 == 0) return LabColour{{0, 0, 0, 0}};
  const float r = linear_[r8], g = linear_[g8], b = linear_[b8];
  // The weights of each row sum to about 1, so a grey gives equal l, m and s, and its a and b come
  // out near 0.
  const float l = cube_root(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = cube_root(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = cube_root(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  const float alpha = static_cast<float>(a8) / 255.0f;
  return LabColour{{alpha * (0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s),
                    alpha * (1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s),
                    alpha * (0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s), alpha}};
}

void OklabConverter::to_rgba(const LabColour& c, uint8_t out[4]) const {
  const float alpha = std::min(c.v[3], 1.0f);
  // Must come before the divisions below, which an alpha of 0 would break.
  if (alpha * 255.0f < 0.5f) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  // Undoes the premultiplication: at alpha 0.5 a stored 0.3 is a lightness of 0.6.
  const float L = c.v[0] / alpha, A = c.v[1] / alpha, B = c.v[2] / alpha;
  const float l = L + 0.3963377774f * A + 0.2158037573f * B;
  const float m = L - 0.1055613458f * A - 0.0638541728f * B;
  const float s = L - 0.0894841775f * A - 1.2914855480f * B;
  const float l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
  out[0] = to_byte(linear_to_srgb(4.0767416621f * l3 - 3.3077115913f * m3 + 0.2309699292f * s3));
  out[1] = to_byte(linear_to_srgb(-1.2684380046f * l3 + 2.6097574011f * m3 - 0.3413193965f * s3));
  out[2] = to_byte(linear_to_srgb(-0.0041960863f * l3 - 0.7034186147f * m3 + 1.7076147010f * s3));
  out[3] = to_byte(alpha);
}
