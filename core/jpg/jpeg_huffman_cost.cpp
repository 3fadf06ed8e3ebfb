/*
 * Counts the Huffman symbols that quantised blocks produce and prices symbols in bits, either from
 * a real table or from such counts.
 */
#include "core/jpg/jpeg_huffman_cost.h"

#include <algorithm>
#include <cmath>

#include "core/jpg/jpeg_tables.h"

namespace jpegenc {

void count_block_symbols(const int16_t coef[64], int& last_dc, SymbolCounts& counts) {
  const int diff = coef[0] - last_dc;
  last_dc = coef[0];
  ++counts.dc[magnitude_bits(diff)];
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int v = coef[kZigZag[k]];
    if (v == 0) {
      ++run;
      continue;
    }
    // A run of 20 zeros before the value 5 gives one 0xF0, then run 4 and size 3, symbol 0x43.
    // Trailing zeros never reach this loop and cost a single end-of-block symbol.
    while (run > 15) {
      ++counts.ac[0xF0];
      run -= 16;
    }
    ++counts.ac[(run << 4) | magnitude_bits(v)];
    run = 0;
  }
  if (run > 0) ++counts.ac[0x00];
}

void cost_from_table(const uint8_t bits[17], const uint8_t* values, float* lengths, int symbol_count) {
  for (int s = 0; s < symbol_count; ++s) lengths[s] = 17.0f;
  int index = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < bits[len]; ++i, ++index) {
      const int symbol = values[index];
      if (symbol < symbol_count) lengths[symbol] = static_cast<float>(len);
    }
  }
}

void cost_from_counts(const uint32_t* counts, int symbol_count, float* lengths) {
  double total = 0;
  for (int s = 0; s < symbol_count; ++s) total += counts[s];
  // An unseen symbol is priced as rarer than any seen one, so the trellis seldom creates it.
  const float unseen = static_cast<float>(std::min(16.0, std::log2(total + 2.0) + 1.0));
  for (int s = 0; s < symbol_count; ++s) {
    if (counts[s] == 0) {
      lengths[s] = unseen;
    } else {
      // 250 of 1000 occurrences cost 2 bits; a symbol that is the only one would cost 0 and is
      // raised to 1.
      const double ideal = -std::log2(counts[s] / total);
      lengths[s] = static_cast<float>(std::clamp(ideal, 1.0, 16.0));
    }
  }
}

}  // namespace jpegenc
