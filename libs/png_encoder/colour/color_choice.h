// Chooses the PNG-side colour type and bit depth from the pixels.
#pragma once
#include <lodepng.h>

#include <cstdint>

// Fills `chosen` (an initialised mode) from the statistics of width x height pixels in `raw`:
// palette for few colours on images large enough to repay it, else the smallest grey / RGB
// type with or without alpha or a colour key. Returns 0 or the kit's status (83).
unsigned choose_color_mode(const uint8_t* pixels, unsigned width, unsigned height,
                           const LodePNGColorMode& raw, LodePNGColorMode* chosen);

// The kit's colour statistics (stats initialised by the caller), faster on images with runs of
// equal pixels; the same result as lodepng_compute_color_stats except for stats->numpixels.
unsigned compute_color_stats_fast(LodePNGColorStats* stats, const uint8_t* pixels,
                                  unsigned width, unsigned height, const LodePNGColorMode& raw);
