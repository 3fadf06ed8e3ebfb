// Settings that prepare one trial encode of the lossless search: palette-order presets by trial
// number, the search's filter codes and their translation into encoder strategy numbers, and the
// colour type the search works with.
#pragma once
#include <cstdint>

#include "libs/png_encoder/palette_order/palette_order.h"

struct Job;

// Writes the palette-order preset of a trial number (0..255) into params; fields the preset does
// not name keep their values, since the search reuses one record from trial to trial.
void set_trial_tuning(unsigned trial, PaletteOrderParams& params, const Job& job);

// The encoder's row-filter strategy number for a filter code of the search.
unsigned translate_filter_code(unsigned code);

// The filter code the image calls for (palette, grey, truecolour by level, colour count, hint).
unsigned choose_filter_code(const Job& job);

// Job.color_type = the given PNG colour type when it is 0, 2, 3 or 4, else 6.
void record_color_type(unsigned png_color_type, Job& job);
