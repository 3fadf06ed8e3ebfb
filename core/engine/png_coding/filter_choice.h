// Where the Job meets the encoder state for one trial: the row-filter strategy and the colour type
// the encoder reports.
#pragma once
#include "libs/png_encoder/png_encoder.h"

struct Job;

// Job.filter_strategy = code; the encoder's strategy = the code's translation.
void apply_filter_code(unsigned code, EncoderState& state, Job& job);
// Picks the filter code the image calls for and installs it.
void choose_filter_strategy(EncoderState& state, Job& job);
// Pass 0 reads the PNG-side colour type of the state, pass 1 the colour type the last encode chose.
void note_color_type(unsigned pass, const EncoderState& state, Job& job);
