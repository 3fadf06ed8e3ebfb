// The final encode of the quick effort levels: a few row-filter strategies on the settings the
// search chose, ranked with a fast back end; only the best are compressed with the final one.
#pragma once
#include <cstdint>
#include <vector>

#include "libs/png_encoder/png_encoder.h"

struct Job;

// Whether the ranked final encode replaces the single one: levels 0 to 2, images up to the size
// the search still filters adaptively.
bool quick_final_applies(const Job& job);

// Ranks the level's strategies (and the one main_state holds) and compresses the winners with the
// final back end. out receives the smallest stream, main_state the settings that wrote it. Returns
// its size, or kNoResult with the status of the failed encode in *status.
uint32_t quick_final_encode(std::vector<uint8_t>& out, const std::vector<uint8_t>& image, EncoderState& main_state,
                            const PaletteOrderParams& tuning, Job& job, unsigned* status);

// The single final encode of the quick levels under a time limit (images the ranking leaves out):
// a quick stream first, then the final back end, which cannot stop early, only when it is expected
// to end before the limit; the smaller stream is kept. Returns as encode_candidate does.
uint32_t limited_final_encode(std::vector<uint8_t>& out, const std::vector<uint8_t>& image, EncoderState& main_state,
                              const PaletteOrderParams& tuning, Job& job, unsigned* status);
