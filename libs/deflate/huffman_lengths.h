// Length-limited Huffman code lengths and the canonical codes built from them.
#pragma once
#include <cstdint>

namespace deflater {

// Optimal code lengths of at most `limit` bits for the n frequencies (package-merge); symbols of
// frequency 0 get length 0. A single used symbol gets length 1.
void huffman_lengths(const uint32_t* freq, int n, int limit, uint8_t* lengths);

// Canonical codes of the lengths, bit-reversed for a least-significant-bit-first writer.
void canonical_codes(const uint8_t* lengths, int n, uint16_t* codes);

}  // namespace deflater
