/*
 * Folds runs of frames with equal pixels into the last of each run, adding the delays as exact
 * fractions.
 */
#include <cstring>

#include "core/apng/frame_set.h"

namespace {

uint64_t gcd(uint64_t a, uint64_t b) {
  while (b != 0) {
    const uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

bool combine_delays(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t& num, uint16_t& den) {
  const uint64_t bb = b == 0 ? 100 : b;
  const uint64_t dd = d == 0 ? 100 : d;
  uint64_t n;
  uint64_t m;
  if (bb == dd) {
    n = uint64_t(a) + c;
    m = dd;
  } else {
    // Cross-multiplied and reduced: 1/10 plus 1/15 gives 25/150, then 1/6. The 64-bit terms cannot
    // overflow with 16-bit inputs.
    n = uint64_t(a) * dd + bb * c;
    m = bb * dd;
    const uint64_t g = gcd(n, m);
    if (g > 1) {
      n /= g;
      m /= g;
    }
  }
  if (n > 0xFFFF || m > 0xFFFF) return false;
  num = uint16_t(n);
  den = uint16_t(m);
  return true;
}

void merge_duplicate_frames(std::vector<FrameImage>& frames, size_t start) {
  size_t k = start;
  while (k + 1 < frames.size()) {
    const FrameImage& a = frames[k];
    FrameImage& b = frames[k + 1];
    uint16_t num = 0;
    uint16_t den = 0;
    // A merge whose delay cannot be written exactly would change the timing, so it is not done.
    if (a.pixels == b.pixels &&
        combine_delays(a.delay_num, a.delay_den, b.delay_num, b.delay_den, num, den)) {
      // Stored before the erase, which shifts b down to index k. Since k stays put, the merged
      // frame is compared with its next neighbour too: three equal frames of 1/10 end as one of
      // 3/10.
      b.delay_num = num;
      b.delay_den = den;
      frames.erase(frames.begin() + long(k));
    } else {
      ++k;
    }
  }
}
