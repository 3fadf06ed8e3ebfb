// The palette and colour-type trials of the lossless search: whether a truecolour or grey encoding
// beats the palette after all, and which palette order to write.
#pragma once
#include <cstdint>

#include "core/png/search_context.h"

struct Job;

// Runs one block of the trials (the stages from colour_type_entry to palette_modes) and returns
// the next stage.
SearchStage run_palette_stage(SearchStage stage, SearchContext& c);

// Palette images get one more level of effort, two on large images. A level that
// was not given (255) already means the strongest settings and stays.
void raise_png_level(Job& job);

// Sizes of the three palette trials 55 (or 4), 57 and 58; kNoResult where a trial did not run or
// failed.
struct PaletteTrialSizes {
  uint32_t size[3];
};

// spare_a receives the smallest of the three streams; ties go to the earlier trial.
void keep_smallest_trial(SearchContext& c, const PaletteTrialSizes& sizes);

// Which trial's palette-order record the search keeps. trns_length is the number
// of translucent entries of the palette last written.
void select_palette_order(SearchContext& c, const PaletteTrialSizes& sizes, unsigned trns_length);
