#include "libs/png_encoder/palette_order/header_order.h"

#include <algorithm>

namespace {

// A change between a used and an unused index ends a run of zeros as well as one of lengths, and
// zeros run in the cheapest codes: such a step costs this many blocks' worth (measured on the bench
// set's unfiltered palette images: 1 gave a third of the saving of 3, 4 and 6 no more than 3).
constexpr uint32_t kUsedUnusedStep = 3;
// Passes of the path's improvement; each usually leaves little for the next.
constexpr int kMostPasses = 50;

// Step costs between all entries, by index.
class Steps {
 public:
  Steps(size_t n, const std::vector<LiteralLengths>& blocks) : n_(n), cost_(n * n, 0) {
    for (size_t a = 0; a < n; ++a)
      for (size_t b = a + 1; b < n; ++b) {
        uint32_t c = 0;
        for (const LiteralLengths& block : blocks) {
          const uint8_t la = block[a], lb = block[b];
          if (la != lb) c += (la == 0 || lb == 0) ? kUsedUnusedStep : 1;
        }
        cost_[a * n + b] = cost_[b * n + a] = c;
      }
  }
  uint32_t operator()(size_t a, size_t b) const { return cost_[a * n_ + b]; }

 private:
  size_t n_;
  std::vector<uint32_t> cost_;
};

// Appends to path a short path through entries that starts at the one nearest to the path's last
// entry: nearest neighbour, then reversals of stretches after the start while one shortens it. Ties
// keep the earlier candidate, so the path depends only on the costs.
void append_path(std::vector<uint8_t>& path, std::vector<uint8_t> entries, const Steps& step) {
  if (entries.empty()) return;
  const size_t begin = path.size();
  while (!entries.empty()) {
    size_t best = 0;
    if (!path.empty())
      for (size_t q = 1; q < entries.size(); ++q)
        if (step(path.back(), entries[q]) < step(path.back(), entries[best])) best = q;
    path.push_back(entries[best]);
    entries.erase(entries.begin() + long(best));
  }
  // Reversing path[first .. last] replaces the steps into first and out of last.
  const size_t n = path.size();
  for (int pass = 0; pass < kMostPasses; ++pass) {
    bool shorter = false;
    for (size_t first = std::max<size_t>(begin, 1); first + 1 < n; ++first)
      for (size_t last = first + 1; last < n; ++last) {
        int64_t before = step(path[first - 1], path[first]);
        int64_t after = step(path[first - 1], path[last]);
        if (last + 1 < n) {
          before += step(path[last], path[last + 1]);
          after += step(path[first], path[last + 1]);
        }
        if (after < before) {
          std::reverse(path.begin() + long(first), path.begin() + long(last) + 1);
          shorter = true;
        }
      }
    if (!shorter) break;
  }
}

}  // namespace

std::vector<uint8_t> order_for_block_headers(const uint8_t* palette, size_t n, const std::vector<LiteralLengths>& blocks) {
  n = std::min<size_t>(n, 256);
  std::vector<uint8_t> order;
  if (n == 0) return order;
  const Steps step(n, blocks);
  // Entry 0 stays first: index 0 is also the filter type byte of every unfiltered row, so the
  // colour there decides which runs go on from one row into the next.
  order.push_back(0);
  std::vector<uint8_t> translucent, opaque;
  for (size_t i = 1; i < n; ++i) (palette[4 * i + 3] == 255 ? opaque : translucent).push_back(uint8_t(i));
  append_path(order, translucent, step);
  append_path(order, opaque, step);
  return order;
}
