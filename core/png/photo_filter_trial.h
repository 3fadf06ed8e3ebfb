// A further row-filter trial for photographic images written as truecolour or grey: the cost
// model of the photographic branch against a running-stream measurement, both compressed with the
// same quick back end. The final encode repeats the measured row filters only when they came out
// strictly smaller.
#pragma once
#include <cstdint>
#include <vector>

#include "libs/png_encoder/png_encoder.h"

struct Job;

// Whether the trial runs for this image: strong levels (3 and up, "no level" included), images up
// to a few megapixels, non-palette output.
bool photo_filter_trial_applies(const Job& job);

// Runs the two encodes (as two parallel sections when fork_pays) on copies of main_state and
// the Job. When the measured filters win and the output has no alpha channel and no interlacing,
// row_filters receives one type per row and main_state repeats them (strategy 6); returns true
// then. Otherwise main_state and row_filters are left as they were.
bool photo_filter_trial(const std::vector<uint8_t>& image, EncoderState& main_state, const PaletteOrderParams& tuning,
                        const Job& job, std::vector<uint8_t>& row_filters);
