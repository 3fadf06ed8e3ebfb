// Deflate-measured row-filter strategies: candidates are compressed and the smallest wins.
#pragma once
#include <cstdint>

#include "libs/png_encoder/filters/row_filters.h"
#include "libs/png_encoder/filters/measured_plan.h"

// The single entry of the measured strategies, called by filter_image after it has validated the
// format (colour type and bits per pixel), handled height 0, and routed the strategy number with
// route_strategy(). Contract:
//  - out has room for in.height rows of (1 + in.linebytes()) bytes; write every row (type byte
//    0..4, then the filtered row) on success.
//  - plan says the method, the zlib stream kind and the zlib tuning to apply to every measurement;
//    in.tuning is the encoder's untouched FilterTuning.
//  - cleaning: rgba_cleaning_active(in) for the zlib methods, generic_cleaning_active(in) for the
//    libdeflate ones (helpers in alpha_cleaning.h); filter with filter_row().
//  - returns 0, 83 on allocation failure, or 88 when the method is not available.
[[nodiscard]] unsigned filter_measured(uint8_t* out, const FilterInput& in, const MeasuredPlan& plan);
