#include <bitset>

#include <lodepng.h>

#include "core/apng/frame_set.h"

namespace {

constexpr unsigned kDepths[3] = {1, 2, 4};

unsigned level_step(unsigned depth) { return 255u / ((1u << depth) - 1u); }

unsigned palette_depth(size_t palette_size) {
  for (unsigned depth : kDepths)
    if (palette_size <= (size_t(1) << depth)) return depth;
  return 8;
}

// A level a depth can hold that no pixel uses; -1 when there is none.
int free_level(const std::bitset<256>& used, unsigned depth) {
  for (unsigned v = 0; v <= 255; v += level_step(depth))
    if (!used.test(v)) return int(v);
  return -1;
}

}  // namespace

unsigned packable_bit_depth(std::vector<FrameImage>& frames) {
  if (frames.empty()) return 8;
  const FrameImage& first = frames.front();
  if (first.color_type == LCT_PALETTE) return palette_depth(first.palette_size());
  if (first.color_type != LCT_GREY) return 8;

  const bool keyed = first.trns.size() >= 2;
  const unsigned key = keyed ? first.trns[1] : 256;
  std::bitset<256> used;  // levels of the visible pixels
  bool key_used = false;
  for (const FrameImage& f : frames)
    for (uint8_t v : f.pixels) {
      if (v == key)
        key_used = true;
      else
        used.set(v);
    }
  for (unsigned depth : kDepths) {
    const unsigned step = level_step(depth);
    bool fits = true;
    for (unsigned v = 0; v <= 255 && fits; ++v)
      if (used.test(v) && v % step != 0) fits = false;
    if (!fits) continue;
    if (!keyed || key % step == 0) return depth;
    // The key marks transparent pixels only, so any other free level serves as well.
    const int level = free_level(used, depth);
    if (level < 0) continue;
    for (FrameImage& f : frames) {
      f.trns[1] = uint8_t(level);
      if (key_used)
        for (uint8_t& v : f.pixels)
          if (v == key) v = uint8_t(level);
    }
    return depth;
  }
  return 8;
}
