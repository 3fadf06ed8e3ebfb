// The palette order of an unfiltered 8-bit palette image's final encode: one that shortens the
// dynamic blocks' headers (see header_order.h), read off a quick encode of the same rows.
#pragma once
#include <cstdint>
#include <vector>

#include "libs/png_encoder/png_encoder.h"

struct Job;

// The strong levels, rows written unfiltered by main_state, time left before the file's limit.
[[nodiscard]] bool unfiltered_palette_order_applies(const Job& job, const EncoderState& main_state);

// Encodes the image quickly with main_state's settings; when that writes 8-bit palette rows, installs
// the reordered palette in main_state as the one to write (the encoder's own colour choice off).
// Leaves main_state as it was otherwise. Returns true when it installed a palette.
bool order_unfiltered_palette(const std::vector<uint8_t>& image, EncoderState& main_state,
                              const PaletteOrderParams& tuning, const Job& job);
