// Where a parse is better cut into several blocks, each with its own Huffman codes: a range is
// cut at the point where coding the two halves apart is cheapest, while that beats coding it whole.
#pragma once
#include <cstddef>
#include <vector>

#include "libs/deflate/lz_symbols.h"

namespace deflater {

struct SplitSearch {
  size_t min_symbols = 100;  // smallest block worth its own header
  unsigned candidates = 16;  // cut points tried per range, then as many again around the best
};

// Symbol indices where new blocks start (ascending, never 0 or symbols.size()).
std::vector<size_t> split_points(const LzSymbols& symbols, const SplitSearch& search);

}  // namespace deflater
