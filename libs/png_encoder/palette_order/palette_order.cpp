#include "libs/png_encoder/palette_order/palette_order.h"

#include <cstring>
#include <new>

#include "libs/png_encoder/colour/colour_lookup.h"
#include "libs/png_encoder/palette_order/cooccurrence_order.h"
#include "libs/png_encoder/palette_order/colour_tour_order.h"
#include "libs/png_encoder/palette_order/edge_luma_order.h"
#include "libs/png_encoder/palette_order/palette_sorts.h"
#include "libs/png_encoder/palette_order/residual_order.h"

namespace {

constexpr int kFirstCyclicMode = 10;
constexpr int kFirstLinearMode = 23;
constexpr int kRecolourMode = 36;
constexpr int kLastMode = kResidualSwapsPaletteMode;

// weight_3 as a whole number; values without one select nothing.
int refinement_selector(float weight_3) {
  if (!(weight_3 > -1e9f && weight_3 < 1e9f)) return 0;
  return static_cast<int>(weight_3);
}

// Gives the first fully transparent entry a colour next to its neighbour entry, and all fully
// transparent pixels that colour, so that the index conversion still finds the entry.
void recolour_transparent(uint8_t* raw_rgba, size_t pixel_count, uint8_t* palette, size_t n) {
  size_t t = 0;
  while (t < n && palette[4 * t + 3] != 0) ++t;
  if (t == n) return;
  const size_t source = t + 1 < n ? t + 1 : t - 1;
  uint8_t* entry = palette + 4 * t;
  for (int c = 0; c < 3; ++c) {
    const uint8_t v = palette[4 * source + c];
    entry[c] = v == 0 ? 0 : static_cast<uint8_t>(v - 1);
  }
  for (size_t i = 0; i < pixel_count; ++i) {
    uint8_t* px = raw_rgba + 4 * i;
    if (px[3] == 0) std::memcpy(px, entry, 3);
  }
}

void order_with_mode(uint8_t* raw_rgba, unsigned width, unsigned height, uint8_t* palette, size_t n,
                     const PaletteOrderParams& params) {
  const int mode = params.palette_mode;
  const uint64_t pixel_count = uint64_t{width} * height;
  // Few colours compress alike in any order.
  if (count_distinct_colours(raw_rgba, pixel_count, 4) <= 3) return;

  switch (mode) {
    case 1: return sort_palette_by_keys(palette, n, params);
    case 2: return chain_palette_nearest(palette, n);
    case 3: return chain_palette_weighted(palette, n, params);
    case 4: return move_translucent_first(palette, n);
    case 5: case 6: case 7: case 8: case 9:
      return chain_palette_from_white(palette, n, mode, pixel_count, params);
    case kRecolourMode: return recolour_transparent(raw_rgba, pixel_count, palette, n);
    case kColourTourPaletteMode: return tour_palette_by_colour(palette, n);
    case kEdgeLumaPaletteMode: return order_palette_by_edge_and_luma(raw_rgba, width, height, palette, n);
    case kResidualSwapsPaletteMode:
      // When the working memory is missing the palette simply keeps its order.
      order_palette_for_residuals(raw_rgba, width, height, palette, n);
      return;
    default: break;
  }
  const bool linear = mode >= kFirstLinearMode;
  const int sub_mode = mode - (linear ? kFirstLinearMode : kFirstCyclicMode);
  // When the working memory is missing the palette simply keeps its order.
  cooccurrence_order(raw_rgba, width, height, palette, n, linear, sub_mode,
                     refinement_selector(params.weight_3));
}

}  // namespace

void order_palette(uint8_t* raw_rgba, unsigned width, unsigned height, uint8_t* palette, size_t n,
                   const PaletteOrderParams& params) {
  const int mode = params.palette_mode;
  const uint64_t pixel_count = uint64_t{width} * height;
  if (mode <= 0 || mode > kLastMode || pixel_count == 0 || n < 2 || n > 256) return;
  // The orders need a little working memory; without it the palette keeps its order.
  try {
    order_with_mode(raw_rgba, width, height, palette, n, params);
  } catch (const std::bad_alloc&) {
  }
}
