/*
 * Reorders an RGBA palette in place along a path built from colour distances, with the translucent
 * entries ahead of the opaque ones. Both groups are appended to one path of old indexes, which
 * then drives the copy back.
 */
#include "libs/png_encoder/palette_order/colour_tour_order.h"

#include <cstring>
#include <vector>

#include "libs/png_encoder/palette_order/short_path.h"

namespace {

uint64_t square(int d) { return uint64_t(int64_t(d) * d); }

uint32_t luma_times_1000(const uint8_t* e) { return 299u * e[0] + 587u * e[1] + 114u * e[2]; }

}  // namespace

void tour_palette_by_colour(uint8_t* palette, size_t n) {
  // Indexes are kept in uint8_t, so 256 entries are the most that fit.
  if (n < 3 || n > 256) return;
  StepCosts step(n);
  for (size_t a = 0; a < n; ++a)
    for (size_t b = a + 1; b < n; ++b) {
      const uint8_t* x = palette + 4 * a;
      const uint8_t* y = palette + 4 * b;
      // Alpha counts double: (10, 0, 0, 255) and (13, 4, 0, 250) cost 9 + 16 + 0 + 2 * 25 = 75.
      step.set(a, b, square(x[0] - y[0]) + square(x[1] - y[1]) + square(x[2] - y[2]) + 2 * square(x[3] - y[3]));
    }
  std::vector<uint8_t> translucent, opaque;
  for (size_t i = 0; i < n; ++i) (palette[4 * i + 3] == 255 ? opaque : translucent).push_back(uint8_t(i));
  // Each tour starts from its group's darkest entry (the first of equal ones) when it opens the path.
  std::vector<uint8_t>& first_group = translucent.empty() ? opaque : translucent;
  size_t darkest = 0;
  for (size_t i = 1; i < first_group.size(); ++i)
    if (luma_times_1000(palette + 4 * first_group[i]) < luma_times_1000(palette + 4 * first_group[darkest])) darkest = i;
  std::swap(first_group[0], first_group[darkest]);
  std::vector<uint8_t> path;
  append_short_path(path, translucent, step);
  append_short_path(path, opaque, step);
  // Copying within palette itself would overwrite entries still to be read.
  std::vector<uint8_t> old(palette, palette + 4 * n);
  for (size_t i = 0; i < n; ++i) std::memcpy(palette + 4 * i, old.data() + 4 * size_t{path[i]}, 4);
}
