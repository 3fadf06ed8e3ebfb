#include "core/apng/rect_rows.h"

#include <cstdlib>
#include <cstring>

namespace {

inline unsigned cost(uint8_t b) { return b < 128 ? b : 256u - b; }

inline uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

// Writes filter `type` of the row into out (filter byte first) and returns its score, stopping
// early (returning a value above limit) once the score exceeds limit.
uint64_t apply_filter(unsigned type, const uint8_t* cur, const uint8_t* up, size_t n, unsigned bpp,
                      uint8_t* out, uint64_t limit) {
  out[0] = uint8_t(type);
  uint8_t* o = out + 1;
  uint64_t score = 0;
  for (size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? cur[i - bpp] : 0;
    const int b = up ? up[i] : 0;
    const int c = (up && i >= bpp) ? up[i - bpp] : 0;
    uint8_t v;
    switch (type) {
      case 1: v = uint8_t(cur[i] - a); break;
      case 2: v = uint8_t(cur[i] - b); break;
      case 3: v = uint8_t(cur[i] - ((a + b) >> 1)); break;
      case 4: v = uint8_t(cur[i] - paeth(a, b, c)); break;
      default: v = cur[i]; break;
    }
    o[i] = v;
    score += cost(v);
    if (score > limit) return score;
  }
  return score;
}

}  // namespace

void filter_rect_rows(const uint8_t* image, uint32_t image_width, unsigned bpp, const FrameRect& rect,
                      const RowFilterFlags& flags, RowSink& sink) {
  const size_t stride = size_t(image_width) * bpp;
  const size_t n = size_t(rect.width) * bpp;
  std::vector<uint8_t> best(n + 1);
  std::vector<uint8_t> trial(n + 1);
  for (uint32_t j = 0; j < rect.height; ++j) {
    const uint8_t* cur = image + (size_t(rect.y) + j) * stride + size_t(rect.x) * bpp;
    const uint8_t* up = j == 0 ? nullptr : cur - stride;
    uint64_t best_score = apply_filter(0, cur, up, n, bpp, best.data(), UINT64_MAX);
    if (flags.use_row_filters) {
      unsigned types[4];
      unsigned count = 0;
      if (!flags.avg_only_filters) types[count++] = 1;
      if (up) {
        if (!flags.avg_only_filters) types[count++] = 2;
        types[count++] = 3;
        if (!flags.avg_only_filters) types[count++] = 4;
      }
      for (unsigned t = 0; t < count; ++t) {
        const uint64_t score = apply_filter(types[t], cur, up, n, bpp, trial.data(), best_score);
        if (score < best_score) {
          best_score = score;
          best.swap(trial);
        }
      }
    }
    sink.put(best.data(), n + 1);
  }
}
