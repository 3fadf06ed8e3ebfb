// RGBA 8-bit pixels to palette indices, the conversion every palette encode needs.
#pragma once
#include <lodepng.h>

#include <cstddef>
#include <cstdint>

// Writes count indices at palette.bitdepth bits each (MSB first, no row padding), the layout of
// the kit's converter. Duplicate palette colours map to their last entry, as in the kit. Returns
// false, with out unspecified, when a pixel's colour is not in the palette.
bool rgba_to_palette_indices(uint8_t* out, const uint8_t* rgba, size_t count,
                             const LodePNGColorMode& palette);
