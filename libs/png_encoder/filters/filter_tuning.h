// The per-image zlib tuning handed to the filter stage, found by fingerprint.
#pragma once
#include <cstddef>
#include <cstdint>

#include "libs/png_encoder/filters/row_filters.h"

// Reads the pixels as RGBA 8-bit quadruples (never past raw_size bytes) and looks their sum over
// the first 30 % of rows up in the fingerprint table; kind 0 when nothing matches.
FilterTuning lookup_filter_tuning(const uint8_t* pixels, size_t raw_size, unsigned width,
                                  unsigned height);
