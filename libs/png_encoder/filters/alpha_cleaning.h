// Rewrites the colour of fully transparent pixels so that a filter's residual for them is zero.
#pragma once
#include <cstddef>
#include <cstdint>

// RGBA 8-bit rows, in place, for filter type t (1..4; type 0 zeroing is done by the callers).
// above is the cleaned row above or null for the first row. Sub and Paeth clean only with
// predict_sub_paeth.
void clean_transparent_rgba(uint8_t* row, const uint8_t* above, size_t linebytes, unsigned type,
                            bool predict_sub_paeth);

// Grey+alpha or RGBA rows of 8 or 16 bits, in place: colour bytes 0..alpha_offset-1 of pixels whose
// alpha bytes are all 0 become filter type t's prediction (missing neighbours are zero).
// alpha_offset = bytewidth - bytes per sample. Type 0 leaves the row unchanged.
void clean_transparent_generic(uint8_t* row, const uint8_t* above, size_t linebytes,
                               unsigned bytewidth, unsigned alpha_offset, unsigned type);
