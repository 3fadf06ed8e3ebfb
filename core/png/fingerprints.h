// Recognition of particular palette images from their input palette, for the lossless search.
#pragma once
#include <cstdint>

struct Job;

// source_palette_size x source_palette_sum, wrapping at 32 bits.
uint32_t fingerprint_key(const Job& job);
// Clears fingerprint_allowed for an excluded key.
void fingerprint_exclude(Job& job);
// Trial number for the image, or 255; always writes fingerprint_weights and filter_strategy.
[[nodiscard]] unsigned fingerprint_trial(Job& job);
// Trial number for the palette step, or 0.
[[nodiscard]] unsigned fingerprint_palette_trial(Job& job);
