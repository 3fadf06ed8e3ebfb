// The strong levels' second look at a small palette image: its palette (PLTE and tRNS) weighs most
// on tiny images, where truecolour or grey often comes out smaller under the strong back end even
// when the search's quick trials put the palette first, or never tried the other type.
#pragma once
#include <cstdint>
#include <vector>

#include "libs/png_encoder/png_encoder.h"

struct Job;

// Level 4 and the default, palette streams of images up to 4096 pixels.
[[nodiscard]] bool truecolour_check_applies(const Job& job, const std::vector<uint8_t>& png);

// Encodes the pixels the palette stream png shows in their truecolour form (grey at its exact
// depth, grey with alpha, RGB or RGBA, with a colour key where one names every invisible pixel)
// through the final candidates, with main_state's back end; replaces png when that is smaller.
// Returns whether it did.
bool truecolour_check(std::vector<uint8_t>& png, const EncoderState& main_state, const PaletteOrderParams& tuning,
                      const Job& job);
