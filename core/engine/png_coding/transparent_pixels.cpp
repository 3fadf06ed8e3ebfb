/*
 * Rewrites RGBA pixels in place according to their alpha: colours under alpha 0 are replaced, and
 * partly transparent pixels can be blended to opaque. The loops are bounded by rgba_pixels, so an
 * image without four channels passes through unchanged. The key search records the opaque colours
 * in a bit set, tests candidates against it and fills with the first free one.
 */
#include "core/engine/png_coding/transparent_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/engine/job.h"

namespace {

// Pixels of the RGBA image that the buffer really holds; 0 when the image has no alpha channel.
size_t rgba_pixels(const std::vector<uint8_t>& image, const Job& job) {
  if (job.channels != 4) return 0;
  return std::min<size_t>(job.pixel_count, image.size() / 4);
}

// The opaque colours of the image as a bit per 24-bit colour, so each candidate key is tested in
// constant time instead of by a scan of the whole image.
class OpaqueColors {
 public:
  OpaqueColors(const std::vector<uint8_t>& image, size_t pixels) : bits_((1u << 24) / 64, 0) {
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* p = &image[4 * i];
      if (p[3] == 255) {
        const uint32_t c = index(p[0], p[1], p[2]);
        // The low six bits pick the bit, the rest the word: colour (0, 1, 65) is 321, so word 5,
        // bit 1.
        bits_[c >> 6] |= uint64_t(1) << (c & 63);
      }
    }
  }
  bool contains(unsigned r, unsigned g, unsigned b) const {
    const uint32_t c = index(r, g, b);
    return (bits_[c >> 6] >> (c & 63)) & 1;
  }

 private:
  static uint32_t index(unsigned r, unsigned g, unsigned b) { return (r << 16) | (g << 8) | b; }
  std::vector<uint64_t> bits_;
};

uint8_t blend_channel(uint8_t value, uint8_t background, int coverage) {
  const float mixed = std::round(float(value) * float(coverage) + float(background) * float(100 - coverage));
  return uint8_t(std::round(mixed * 0.01f));
}

}  // namespace

void fill_transparent_rgb(std::vector<uint8_t>& image, uint8_t r, uint8_t g, uint8_t b, const Job& job) {
  const size_t n = rgba_pixels(image, job);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = &image[4 * i];
    if (p[3] == 0) {
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
}

void spread_visible_rgb(std::vector<uint8_t>& image, const Job& job) {
  const size_t n = rgba_pixels(image, job);
  const size_t width = job.width;
  if (width == 0) return;
  const size_t height = n / width;
  // Not reset between rows, so a row without visible pixels takes the colour left by the row
  // above; black until a visible pixel is met.
  uint8_t carry[3] = {0, 0, 0};
  auto visit = [&carry](uint8_t* p) {
    if (p[3] != 0) {
      std::copy(p, p + 3, carry);
    } else {
      std::copy(carry, carry + 3, p);
    }
  };
  for (size_t y = 0; y < height; ++y) {
    uint8_t* row = &image[4 * y * width];
    for (size_t x = 0; x < width; ++x) visit(row + 4 * x);
    if (width > 1) {
      // The way back overwrites what the way out wrote: in A, clear, clear, B both clear pixels
      // end as B. Only clear pixels after the last visible one keep the colour from their left.
      for (size_t x = width - 1; x-- > 0;) visit(row + 4 * x);
    }
  }
}

void choose_key_color(std::vector<uint8_t>& image, const Job& job) {
  if (job.is_grey) {
    fill_transparent_rgb(image, 0, 0, 0, job);
    return;
  }
  const size_t n = rgba_pixels(image, job);
  unsigned key[3] = {0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &image[4 * i];
    if (p[3] != 0) {
      key[0] = p[0];
      key[1] = p[1];
      key[2] = p[2];
      break;
    }
  }
  // Built once, since fills touch only alpha 0 and cannot change the set. Pixels with alpha 1 to
  // 254 are not in it and may share the key.
  const OpaqueColors opaque(image, n);
  auto try_key = [&](unsigned r, unsigned g, unsigned b) {
    if (opaque.contains(r, g, b)) return false;
    fill_transparent_rgb(image, uint8_t(r), uint8_t(g), uint8_t(b), job);
    return true;
  };
  if (try_key(key[0], key[1], key[2])) return;

  // Channel searches upwards from the candidate; a channel at 0 or 255 is not searched.
  if (key[0] >= 1 && key[0] <= 254) {
    for (unsigned r = key[0] + 1; r <= 254; ++r) {
      if (try_key(r, key[1], key[2])) return;
    }
  }
  // Red is back at its first value: from (10, 20, 30) this tries (10, 21, 30) up to (10, 254, 30).
  if (key[1] >= 1 && key[1] <= 254) {
    unsigned g = key[1] + 1;
    for (; g <= 254; ++g) {
      if (try_key(key[0], g, key[2])) return;
    }
    key[1] = 254;  // the blue search goes on from the last green tried
  }
  if (key[2] >= 1 && key[2] <= 254) {
    for (unsigned b = key[2] + 1; b <= 254; ++b) {
      if (try_key(key[0], key[1], b)) return;
    }
  }
  // The remainder keeps each channel within 0 to 254. If every attempt hits a used colour, the
  // transparent pixels stay as they were.
  for (int attempt = 0; attempt < 65535; ++attempt) {
    const unsigned r = unsigned(std::rand()) % 255;
    const unsigned g = unsigned(std::rand()) % 255;
    const unsigned b = unsigned(std::rand()) % 255;
    if (try_key(r, g, b)) return;
  }
}

void flatten_near_opaque(std::vector<uint8_t>& image, const Job& job) {
  const size_t n = rgba_pixels(image, job);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = &image[4 * i];
    const int alpha = p[3];
    if (alpha == 0 || alpha == 255) continue;
    // Whole percent, rounded down: alpha 128 gives 50, so value 200 over background 100 becomes
    // 150. Alpha 1 and 2 give 0, which leaves pure background.
    const int coverage = alpha * 100 / 255;
    for (int c = 0; c < 3; ++c) p[c] = blend_channel(p[c], job.first_visible_color[c], coverage);
    p[3] = 255;
  }
}
