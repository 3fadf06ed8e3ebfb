// Separable Lanczos-3 resampling of 8-bit images (reduction only).
#pragma once
#include <cstdint>
#include <vector>

// Resamples source (source_width x source_height, channels bytes per pixel, rows without gaps)
// into destination, which is resized to destination_width x destination_height x channels.
void resample(const std::vector<uint8_t>& source, uint32_t source_width, uint32_t source_height,
              std::vector<uint8_t>& destination, uint32_t destination_width,
              uint32_t destination_height, unsigned channels);
