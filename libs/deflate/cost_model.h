// Bit prices of literals, lengths and distances that the parse minimises.
#pragma once
#include "libs/deflate/lz_symbols.h"

namespace deflater {

struct CostModel {
  double literal[256];
  double length[kMaxMatch + 1];  // code and extra bits of each match length
  double distance[kDistSymbols];  // code and extra bits of each distance code
};

// Prices of the fixed Huffman code: the first pass's estimate before any statistics exist.
void fixed_costs(CostModel& model);
// Prices from the symbol counts of an earlier parse (information content of each symbol);
// unseen symbols cost a little more than a symbol seen once.
void costs_from_histogram(const Histogram& hist, CostModel& model);
// Prices from the code lengths a block of these counts would get: the exact cost of a symbol the
// parse keeps, where the information content only approximates it.
void costs_from_code_lengths(const Histogram& hist, CostModel& model);
// Prices from given code lengths (0: the symbol has no code and costs more than the longest).
void costs_from_lengths(const uint8_t* litlen_lengths, const uint8_t* dist_lengths, CostModel& model);

}  // namespace deflater
