/*
 * Builds a path greedily by nearest next entry, then shortens it with reversals until a pass finds
 * none or the pass limit is reached.
 */
#include "libs/png_encoder/palette_order/short_path.h"

#include <algorithm>

namespace {

// Passes of the path's improvement; each usually leaves little for the next.
constexpr int kMostPasses = 50;

}  // namespace

void append_short_path(std::vector<uint8_t>& path, std::vector<uint8_t> entries, const StepCosts& step) {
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
    // first never goes below begin, so entries already in path keep their places, nor below 1,
    // since path[first - 1] is read.
    for (size_t first = std::max<size_t>(begin, 1); first + 1 < n; ++first)
      for (size_t last = first + 1; last < n; ++last) {
        uint64_t before = step(path[first - 1], path[first]);
        uint64_t after = step(path[first - 1], path[last]);
        // Costs are symmetric, so the steps inside the stretch cancel out; a stretch that ends the
        // path has no outgoing step to count.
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
