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
  // Passes per block after those: each priced by the counts of the pass before, or, when that pass
  // came out no smaller than its own predecessor, by the best parse's counts with some of them
  // shuffled (see perturbed_counts.h).
  unsigned perturbed_passes = 0;
  unsigned threads = 1;       // windows compressed at once; the output does not depend on timing
  unsigned long_match = 258;  // from this longest match on, a position prices only full match lengths
  deflater::MatchSearch search;
  deflater::SplitSearch split;
  // Steady-clock nanoseconds (0: none). Past it the encode stops refining: a parse pass under way
  // stops and its block keeps the best parse it had, a match search under way goes on with a short
  // chain, and windows not yet begun get a short search for the longest matches, one parse and no
  // refining passes.
  uint64_t deadline_ns = 0;
};

// Appends a raw deflate stream of in[0, n) with its final block marked; `out` must end on a byte
// boundary. Without a deadline the output is a function of the input and the effort alone; with
// one it is still a whole stream of the input, usually larger the less time it had. Throws std::bad_alloc.
void deflate_encode(std::vector<uint8_t>& out, const uint8_t* in, size_t n, const DeflateEffort& effort);

// The effort of a strength number 1..9 (larger: longer chains, more passes).
DeflateEffort deflate_effort_for(unsigned strength, unsigned threads);
