// Palette orders that look only at the palette entries themselves: key sorts and greedy colour
// chains. Each reorders n RGBA entries in place.
#pragma once
#include <cstddef>
#include <cstdint>

#include "libs/png_encoder/palette_order/palette_order_params.h"

// Truncates a single-precision distance to the unsigned 32-bit value the chains compare; values out
// of the 64-bit range (and NaN) count as 0, negative ones wrap.
inline uint32_t truncate_distance(float value) {
  if (!(value > -9.2e18f && value < 9.2e18f)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

// Sort by luma, chroma, opacity and alpha as the parameters select.
void sort_palette_by_keys(uint8_t* palette, size_t n, const PaletteOrderParams& params);
// Nearest-neighbour chain from entry 0, non-opaque entries first.
void chain_palette_nearest(uint8_t* palette, size_t n);
// Chain from the entry with the smallest (or largest) key under the weighted distance.
void chain_palette_weighted(uint8_t* palette, size_t n, const PaletteOrderParams& params);
// Non-opaque entries first, each group in its old order.
void move_translucent_first(uint8_t* palette, size_t n);
// Chains from white for modes 5..9; pixel_count decides whether the start colour is opaque.
void chain_palette_from_white(uint8_t* palette, size_t n, int mode, uint64_t pixel_count,
                              const PaletteOrderParams& params);
