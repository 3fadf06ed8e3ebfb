/*
 * Overwrites random counts of a histogram in place, so a later draw can copy a count that was
 * itself replaced.
 */
#include "libs/deflate/perturbed_counts.h"

namespace deflater {

uint32_t CountShuffler::next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

void CountShuffler::perturb(Histogram& hist) {
  for (int i = 0; i < kLitLenSymbols; ++i)
    if ((next() >> 4) % 3 == 0) hist.litlen[i] = hist.litlen[next() % kLitLenSymbols];
  for (int i = 0; i < kDistSymbols; ++i)
    if ((next() >> 4) % 3 == 0) hist.dist[i] = hist.dist[next() % kDistSymbols];
  // Set last, because the loop over the literals may have overwritten it.
  hist.litlen[kEndOfBlock] = 1;
}

}  // namespace deflater
