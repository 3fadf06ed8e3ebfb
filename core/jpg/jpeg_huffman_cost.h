// The bit-cost model the trellis quantiser weighs coefficients against: code lengths of the DC
// size categories and of the AC run/size symbols, taken from a Huffman table or estimated from
// symbol counts of an earlier pass.
#pragma once
#include <cstdint>

namespace jpegenc {

struct SymbolCounts {
  uint32_t dc[16] = {};   // DC difference size categories 0..11
  uint32_t ac[256] = {};  // AC symbols (run << 4 | size), 0x00 EOB, 0xF0 ZRL
};

struct HuffmanCost {
  float dc[16];   // code length of each DC category, without the extra bits
  float ac[256];  // code length of each AC symbol, without the extra bits
};

// Number of magnitude bits of a coefficient value (its JPEG size category).
inline int magnitude_bits(int value) {
  unsigned v = static_cast<unsigned>(value < 0 ? -value : value);
  int bits = 0;
  while (v) {
    ++bits;
    v >>= 1;
  }
  return bits;
}

// Adds the symbols one block (natural order) produces; last_dc carries the DC predictor.
void count_block_symbols(const int16_t coef[64], int& last_dc, SymbolCounts& counts);

// Code lengths of a Huffman table given as libjpeg keeps it (bits[1..16] counts per length, then
// the symbol values); symbols the table lacks cost the longest code length plus one.
void cost_from_table(const uint8_t bits[17], const uint8_t* values, float* lengths, int symbol_count);

// Estimated code lengths (ideal, -log2 of the frequency, 1..16 bits) for optimised tables.
void cost_from_counts(const uint32_t* counts, int symbol_count, float* lengths);

}  // namespace jpegenc
