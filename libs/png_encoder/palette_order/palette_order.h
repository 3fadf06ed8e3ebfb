// Palette ordering: the order of palette entries decides which index each colour gets and so how
// well the filtered index rows compress.
#pragma once
#include <cstddef>
#include <cstdint>

#include "libs/png_encoder/palette_order/palette_order_params.h"

// Modes the engine names: a travelling-salesman order over colour distance, luma with the most common
// edge colour first, and the linear co-occurrence arrangement refined for filtered rows.
constexpr int32_t kColourTourPaletteMode = 37;
constexpr int32_t kEdgeLumaPaletteMode = 38;
constexpr int32_t kResidualSwapsPaletteMode = 39;

// Reorders palette (n RGBA entries) in place for the image raw_rgba (width x height RGBA pixels).
// Mode 36 also rewrites the colour of fully transparent pixels of raw_rgba.
void order_palette(uint8_t* raw_rgba, unsigned width, unsigned height, uint8_t* palette, size_t n,
                   const PaletteOrderParams& params);
