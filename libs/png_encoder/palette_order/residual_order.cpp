#include "libs/png_encoder/palette_order/residual_order.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "libs/png_encoder/colour/colour_lookup.h"
#include "libs/png_encoder/filters/filter_cost_tables.h"
#include "libs/png_encoder/palette_order/cooccurrence_order.h"

namespace {

// The arrangement the swaps start from: linear, a pair counted with the left neighbour and, when
// that differs, the upper one too, with the strongest refinement.
constexpr int kStartSubMode = 4;
constexpr int kStartRefinement = 24;
// Swaps reach this many positions; passes stop when one swaps nothing or after kMostPasses. On the
// bench set's quantised images a window of 8 came out as small as 16 or 32 at half the time of 16
// (60 to 130 ms a 256-colour image there), and 4 passes or a window of 4 lost 0.02-0.06 %.
constexpr size_t kSwapWindow = 8;
constexpr int kMostPasses = 8;

struct Neighbour {
  uint16_t entry;
  uint32_t into;   // pixels of this entry whose left or upper neighbour is the other entry
  uint32_t out_of; // pixels of the other entry whose left or upper neighbour is this entry
};

class ResidualSwaps {
 public:
  ResidualSwaps(const uint8_t* raw_rgba, unsigned width, unsigned height, const uint8_t* palette, size_t n)
      : n_(n), position_(n), slot_(n), neighbours_(n) {
    std::vector<uint32_t> pairs(n * n, 0);  // [from][to]
    const ColourIndex lookup(palette, n);
    std::vector<uint16_t> above(width, ColourIndex::kAbsent), row(width);
    for (unsigned y = 0; y < height; ++y) {
      for (unsigned x = 0; x < width; ++x) row[x] = lookup.find(pack_colour(raw_rgba + 4 * (size_t{y} * width + x)));
      for (unsigned x = 0; x < width; ++x) {
        const uint16_t here = row[x];
        if (here == ColourIndex::kAbsent) continue;
        if (x > 0 && row[x - 1] != ColourIndex::kAbsent) ++pairs[size_t{row[x - 1]} * n + here];
        if (above[x] != ColourIndex::kAbsent) ++pairs[size_t{above[x]} * n + here];
      }
      above.swap(row);
    }
    for (size_t i = 0; i < n; ++i) {
      position_[i] = i;
      slot_[i] = i;
      self_ += pairs[i * n + i];
      for (size_t j = 0; j < n; ++j)
        if (j != i && (pairs[j * n + i] || pairs[i * n + j]))
          neighbours_[i].push_back({uint16_t(j), pairs[j * n + i], pairs[i * n + j]});
    }
    histogram_[0] = self_;
    for (size_t i = 0; i < n; ++i)
      for (const Neighbour& nb : neighbours_[i]) histogram_[residual(nb.entry, i)] += nb.into;
  }

  void run() {
    for (int pass = 0; pass < kMostPasses; ++pass) {
      bool swapped = false;
      for (size_t p = 0; p + 1 < n_; ++p)
        for (size_t q = p + 1; q < n_ && q <= p + kSwapWindow; ++q)
          if (gain(p, q) > 0) {
            apply(p, q);
            swapped = true;
          }
      if (!swapped) break;
    }
  }

  // Entry at each position.
  const std::vector<size_t>& order() const { return slot_; }

 private:
  uint8_t residual(size_t from, size_t to) const { return uint8_t(position_[to] - position_[from]); }

  // The histogram changes of swapping the entries at positions p and q, into change_ (bins in
  // touched_).
  void collect(size_t p, size_t q) {
    touched_.clear();
    auto move = [&](uint8_t from_bin, uint8_t to_bin, int64_t count) {
      if (count == 0 || from_bin == to_bin) return;
      for (uint8_t b : {from_bin, to_bin})
        if (!marked_[b]) {
          marked_[b] = true;
          touched_.push_back(b);
        }
      change_[from_bin] -= count;
      change_[to_bin] += count;
    };
    const size_t x = slot_[p], z = slot_[q];
    for (const size_t e : {x, z}) {
      const size_t new_pos = e == x ? q : p;
      for (const Neighbour& nb : neighbours_[e]) {
        const size_t other = nb.entry;
        size_t other_new = position_[other];
        if (other == x) other_new = q;
        if (other == z) other_new = p;
        // Pairs between x and z are visited from both sides: each side moves only its "into" pairs.
        move(uint8_t(position_[e] - position_[other]), uint8_t(new_pos - other_new), nb.into);
        if (other != x && other != z)
          move(uint8_t(position_[other] - position_[e]), uint8_t(other_new - new_pos), nb.out_of);
      }
    }
  }

  // How much the swap raises the sum of ilog2i over the histogram (the counts' information content
  // falls by as much).
  int64_t gain(size_t p, size_t q) {
    collect(p, q);
    int64_t g = 0;
    for (const uint8_t b : touched_) {
      const uint64_t before = histogram_[b];
      const uint64_t after = uint64_t(int64_t(before) + change_[b]);
      g += int64_t(filter_costs::ilog2i(after)) - int64_t(filter_costs::ilog2i(before));
      change_[b] = 0;
      marked_[b] = false;
    }
    return g;
  }

  void apply(size_t p, size_t q) {
    collect(p, q);
    for (const uint8_t b : touched_) {
      histogram_[b] = uint64_t(int64_t(histogram_[b]) + change_[b]);
      change_[b] = 0;
      marked_[b] = false;
    }
    std::swap(slot_[p], slot_[q]);
    position_[slot_[p]] = p;
    position_[slot_[q]] = q;
  }

  size_t n_;
  std::vector<size_t> position_;  // of each entry
  std::vector<size_t> slot_;      // entry at each position
  std::vector<std::vector<Neighbour>> neighbours_;
  uint64_t self_ = 0;
  uint64_t histogram_[256] = {};
  int64_t change_[256] = {};
  bool marked_[256] = {};
  std::vector<uint8_t> touched_;
};

}  // namespace

bool order_palette_for_residuals(const uint8_t* raw_rgba, unsigned width, unsigned height, uint8_t* palette,
                                 size_t n) {
  if (n < 3 || n > 256 || width == 0 || height == 0) return true;
  try {
    std::vector<uint8_t> start(palette, palette + 4 * n);
    if (!cooccurrence_order(raw_rgba, width, height, start.data(), n, true, kStartSubMode, kStartRefinement)) return false;
    ResidualSwaps swaps(raw_rgba, width, height, start.data(), n);
    swaps.run();
    const std::vector<size_t>& order = swaps.order();
    for (size_t i = 0; i < n; ++i) std::memcpy(palette + 4 * i, start.data() + 4 * order[i], 4);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
