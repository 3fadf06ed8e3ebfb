// The filter stage: chooses a PNG filter type per row and writes the filtered rows.
#pragma once
#include <cstdint>

#include "libs/png_encoder/filters/row_filters.h"

// Writes height rows of (1 + linebytes) bytes into out: filter type then filtered row.
// Status: 0, 31 (colour type above 6 or 0 bits per pixel), 83, 88 (strategy not available).
unsigned filter_image(uint8_t* out, const FilterInput& in);
