// Whether a 16-bit animation can be written at 8 bits without changing a single sample: every
// sample of every frame (default image included) and every tRNS key sample has equal high and low
// bytes, so dropping the low byte is exact.
#pragma once
#include <cstdint>
#include <vector>

// False also when the file cannot be read that far (bad data, interlaced, not 16-bit).
bool sixteen_bit_samples_exact(const std::vector<uint8_t>& file);
