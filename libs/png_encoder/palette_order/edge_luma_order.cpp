/*
 * Moves the colour that covers most of the border to index 0 and sorts the remaining entries by
 * opacity, then luma. A count over the border pixels picks the first entry and a stable sort of
 * old indices arranges the rest. The palette bytes move only at the end, because the comparison
 * reads them by old index.
 */
#include "libs/png_encoder/palette_order/edge_luma_order.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "libs/png_encoder/colour/colour_lookup.h"

namespace {

uint32_t luma_times_1000(const uint8_t* e) { return 299u * e[0] + 587u * e[1] + 114u * e[2]; }

// Index of the colour of most border pixels; pixels whose colour is not in the palette count for
// none.
size_t edge_colour(const uint8_t* raw_rgba, unsigned width, unsigned height, const uint8_t* palette, size_t n) {
  const ColourIndex lookup(palette, n);
  std::vector<uint64_t> count(n, 0);
  auto add = [&](unsigned x, unsigned y) {
    const uint16_t i = lookup.find(pack_colour(raw_rgba + 4 * (size_t{y} * width + x)));
    if (i != ColourIndex::kAbsent) ++count[i];
  };
  for (unsigned x = 0; x < width; ++x) {
    add(x, 0);
    if (height > 1) add(x, height - 1);
  }
  // The two rows already counted the corners, so the columns run from 1 to height - 2: a 3 x 3
  // image counts 8 pixels, each once.
  for (unsigned y = 1; y + 1 < height; ++y) {
    add(0, y);
    if (width > 1) add(width - 1, y);
  }
  size_t best = 0;
  // The strict comparison keeps the lowest index on a tie, and index 0 when no border pixel
  // matches the palette.
  for (size_t i = 1; i < n; ++i)
    if (count[i] > count[best]) best = i;
  return best;
}

}  // namespace

void order_palette_by_edge_and_luma(const uint8_t* raw_rgba, unsigned width, unsigned height, uint8_t* palette,
                                    size_t n) {
  if (n < 2 || n > 256 || width == 0 || height == 0) return;
  const size_t edge = edge_colour(raw_rgba, width, height, palette, n);
  std::vector<size_t> order;
  for (size_t i = 0; i < n; ++i)
    if (i != edge) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const bool opaque_a = palette[4 * a + 3] == 255, opaque_b = palette[4 * b + 3] == 255;
    if (opaque_a != opaque_b) return opaque_b;
    return luma_times_1000(palette + 4 * a) < luma_times_1000(palette + 4 * b);
  });
  order.insert(order.begin(), edge);
  std::vector<uint8_t> old(palette, palette + 4 * n);
  for (size_t i = 0; i < n; ++i) std::memcpy(palette + 4 * i, old.data() + 4 * order[i], 4);
}
