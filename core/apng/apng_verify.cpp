/*
 * Decodes a written file again and compares it either with the working frames, one for one, or
 * with the original frames, where a run of equal frames may have become one. Both comparisons
 * ignore the colour of pixels that are fully transparent on both sides. Both rely on the result of
 * decode_apng, where 0 means that the first decoded frame lies outside the animation.
 * frame_to_rgba brings working frames to the RGBA form that the decoder delivers.
 */
#include "core/apng/apng_verify.h"

#include <lodepng.h>

#include <cstring>

#include "core/apng/apng_decode.h"

std::vector<uint8_t> frame_to_rgba(const FrameImage& f) {
  const size_t n = size_t(f.width) * f.height;
  std::vector<uint8_t> out(n * 4);
  // tRNS stores each grey or RGB sample in two bytes, high byte first, so the 8-bit key values sit
  // at offsets 1, 3 and 5: {0, 7} makes grey level 7 transparent.
  const bool grey_key = f.color_type == LCT_GREY && f.trns.size() >= 2;
  const bool rgb_key = f.color_type == LCT_RGB && f.trns.size() >= 6;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* s = &f.pixels[i * f.channels];
    uint8_t* d = &out[i * 4];
    switch (f.color_type) {
      case LCT_GREY:
        d[0] = d[1] = d[2] = s[0];
        d[3] = grey_key && s[0] == f.trns[1] ? 0 : 255;
        break;
      case LCT_RGB:
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
        d[3] = rgb_key && s[0] == f.trns[1] && s[1] == f.trns[3] && s[2] == f.trns[5] ? 0 : 255;
        break;
      case LCT_PALETTE:
        // An index without a palette entry keeps the zero colour that out was filled with; an
        // index past the end of tRNS is opaque.
        if (size_t(s[0]) * 3 + 2 < f.palette.size()) std::memcpy(d, &f.palette[s[0] * 3], 3);
        d[3] = s[0] < f.trns.size() ? f.trns[s[0]] : 255;
        break;
      case LCT_GREY_ALPHA:
        d[0] = d[1] = d[2] = s[0];
        d[3] = s[1];
        break;
      default:
        std::memcpy(d, s, 4);
        break;
    }
  }
  return out;
}

bool plays_as_frames(const std::vector<uint8_t>& file, const std::vector<FrameImage>& frames,
                     bool hidden_first) {
  std::vector<ApngFrame> decoded;
  uint32_t loop_count = 0;
  const int expected_kind = hidden_first && frames.size() > 1 ? 0 : 1;
  if (decode_apng(file, decoded, loop_count) != expected_kind || decoded.size() != frames.size())
    return false;
  for (size_t k = 0; k < frames.size(); ++k) {
    const FrameImage& f = frames[k];
    const ApngFrame& d = decoded[k];
    if (d.width != f.width || d.height != f.height) return false;
    // The two fields are compared, not their ratio, so 1/10 against 10/100 is a mismatch here. The
    // delay of a lone frame is not checked.
    if (frames.size() > 1 && (d.delay_num != f.delay_num || d.delay_den != f.delay_den)) return false;
    const std::vector<uint8_t> expected = frame_to_rgba(f);
    for (size_t i = 0; i < expected.size(); i += 4) {
      if (expected[i + 3] == 0 && d.rgba[i + 3] == 0) continue;
      if (std::memcmp(&expected[i], &d.rgba[i], 4) != 0) return false;
    }
  }
  return true;
}

namespace {

bool same_visible_pixels(const ApngFrame& a, const ApngFrame& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return false;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    if (a.rgba[i + 3] == 0 && b.rgba[i + 3] == 0) continue;
    if (std::memcmp(&a.rgba[i], &b.rgba[i], 4) != 0) return false;
  }
  return true;
}

uint64_t gcd64(uint64_t a, uint64_t b) {
  while (b != 0) {
    const uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// A delay as an exact fraction of seconds; a denominator of 0 counts as 100.
struct Delay {
  uint64_t num = 0;
  uint64_t den = 1;
  static Delay of(const ApngFrame& f) { return Delay{f.delay_num, f.delay_den == 0 ? 100u : f.delay_den}; }
  // False when the sum no longer fits the arithmetic.
  bool add(const Delay& d) {
    // Works over the least common denominator: 1/10 + 1/15 has g = 5 and scale = 3, giving 5/30,
    // which reduces to 1/6.
    const uint64_t g = gcd64(den, d.den);
    const uint64_t scale = d.den / g;
    // Keeps the new denominator within 2^40. The division by scale tests this without forming a
    // product that could overflow.
    if (den > (uint64_t(1) << 40) / scale) return false;
    num = num * scale + d.num * (den / g);
    den *= scale;
    const uint64_t r = gcd64(num, den);
    if (r > 1) num /= r, den /= r;
    return true;
  }
  int compare(const Delay& d) const {
    // Cross-multiplies instead of dividing, so the comparison is exact; 128 bits are needed
    // because a summed delay times a denominator can pass 64.
    const unsigned __int128 l = (unsigned __int128)num * d.den, r = (unsigned __int128)d.num * den;
    return l < r ? -1 : l > r ? 1 : 0;
  }
};

}  // namespace

bool plays_like_original(const std::vector<uint8_t>& file, const std::vector<ApngFrame>& original,
                         bool original_hidden, uint32_t original_loops) {
  std::vector<ApngFrame> now;
  uint32_t loops = 0;
  const int kind = decode_apng(file, now, loops);
  if (kind < 0 || now.empty() || original.empty()) return false;
  // What a viewer without animation support shows.
  if (!same_visible_pixels(now.front(), original.front())) return false;
  const size_t first_original = original_hidden ? 1 : 0;
  if (first_original >= original.size()) return false;
  const bool animated = kind == 0 || now.size() > 1;
  if (!animated) {
    // A still picture plays like an animation whose every frame shows it.
    for (size_t i = first_original; i < original.size(); ++i)
      if (!same_visible_pixels(original[i], now.front())) return false;
    return true;
  }
  if (loops != original_loops) return false;
  // Each new frame stands for a run of equal original frames whose delays add up to its own.
  size_t i = first_original;
  // Example: originals A 1/10, A 2/10, B 1/10 match new frames A 3/10, B 1/10, because the first
  // run grows from 1/10 to 3/10 before B is compared.
  for (size_t j = kind == 0 ? 1 : 0; j < now.size(); ++j) {
    const Delay target = Delay::of(now[j]);
    if (i >= original.size() || !same_visible_pixels(original[i], now[j])) return false;
    Delay run = Delay::of(original[i++]);
    while (run.compare(target) < 0 && i < original.size() && same_visible_pixels(original[i], now[j]))
      if (!run.add(Delay::of(original[i++]))) return false;
    // A run that overshoots the target, or ends short of it because the picture changes, means a
    // picture would change at a different moment.
    if (run.compare(target) != 0) return false;
  }
  // Original frames left over would be missing from the new animation.
  return i == original.size();
}
