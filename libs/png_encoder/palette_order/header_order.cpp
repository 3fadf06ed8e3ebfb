#include "libs/png_encoder/palette_order/header_order.h"

#include <algorithm>

#include "libs/png_encoder/palette_order/short_path.h"

namespace {

// A change between a used and an unused index ends a run of zeros as well as one of lengths, and
// zeros run in the cheapest codes: such a step costs this many blocks' worth (measured on the bench
// set's unfiltered palette images: 1 gave a third of the saving of 3, 4 and 6 no more than 3).
constexpr uint32_t kUsedUnusedStep = 3;

StepCosts header_steps(size_t n, const std::vector<LiteralLengths>& blocks) {
  StepCosts step(n);
  for (size_t a = 0; a < n; ++a)
    for (size_t b = a + 1; b < n; ++b) {
      uint64_t c = 0;
      for (const LiteralLengths& block : blocks) {
        const uint8_t la = block[a], lb = block[b];
        if (la != lb) c += (la == 0 || lb == 0) ? kUsedUnusedStep : 1;
      }
      step.set(a, b, c);
    }
  return step;
}

}  // namespace

std::vector<uint8_t> order_for_block_headers(const uint8_t* palette, size_t n, const std::vector<LiteralLengths>& blocks) {
  n = std::min<size_t>(n, 256);
  std::vector<uint8_t> order;
  if (n == 0) return order;
  const StepCosts step = header_steps(n, blocks);
  // Entry 0 stays first: index 0 is also the filter type byte of every unfiltered row, so the
  // colour there decides which runs go on from one row into the next.
  order.push_back(0);
  std::vector<uint8_t> translucent, opaque;
  for (size_t i = 1; i < n; ++i) (palette[4 * i + 3] == 255 ? opaque : translucent).push_back(uint8_t(i));
  append_short_path(order, translucent, step);
  append_short_path(order, opaque, step);
  return order;
}
