// Our own deflate encoder: an iterated optimal parse over matches found once per window, blocks cut
// where separate codes pay, each block written as the cheapest of dynamic, fixed or stored.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/deflate/block_split.h"
#include "libs/deflate/match_finder.h"

struct DeflateEffort {
  unsigned iterations = 6;  // parse passes per block after the two passes over the whole window
  unsigned patience = 2;    // passes in a row without a smaller block before a block is left
  unsigned threads = 1;       // windows compressed at once; the output does not depend on timing
  unsigned long_match = 258;  // from this longest match on, a position prices only full match lengths
  deflater::MatchSearch search;
  deflater::SplitSearch split;
};

// Appends a raw deflate stream of in[0, n) with its final block marked; `out` must end on a byte
// boundary. The output is a function of the input and the effort alone. Throws std::bad_alloc.
void deflate_encode(std::vector<uint8_t>& out, const uint8_t* in, size_t n, const DeflateEffort& effort);

// The effort of a strength number 1..9 (larger: longer chains, more passes).
DeflateEffort deflate_effort_for(unsigned strength, unsigned threads);
