// Counts with some symbols' counts swapped for others', to price a parse pass away from the
// prices it settled in: the iterated parse stops where its own counts reproduce themselves, which
// is often not the smallest block within reach.
#pragma once
#include <cstdint>

#include "libs/deflate/lz_symbols.h"

namespace deflater {

// A small deterministic generator (xorshift), so that an encode's output never depends on
// anything but its input and effort.
class CountShuffler {
 public:
  // Replaces about a third of the literal/length and of the distance counts by the count of a
  // symbol drawn at random; the end-of-block symbol keeps a count of one.
  void perturb(Histogram& hist);

 private:
  uint32_t next();
  uint32_t state_ = 2463534242u;
};

}  // namespace deflater
