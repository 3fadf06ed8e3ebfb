/*
 * Reorders a palette in place so that colours which often touch in the image get nearby indices.
 * The pixels are first turned into palette indices and their left and upper contacts are tallied
 * in an n x n matrix. A seed pair is then chosen, the other colours join greedily by their weight
 * to those already placed, and a swap search may shorten the weighted distances further. The
 * palette is rewritten only at the end, from the finished order.
 */
#include "libs/data/lodepng/cooccurrence_order.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "libs/data/lodepng/colour_lookup.h"
#include "libs/data/lodepng/cooccurrence_windows.h"

namespace {

using Matrix = std::vector<uint32_t>;  // n x n, row-major

// Stands both for a neighbour outside the image and for a colour the lookup does not find; either
// way nothing is counted.
constexpr uint16_t kNone = ColourIndex::kAbsent;

// How a pixel X and its left (L) and upper (U) neighbours add to the matrix.
enum class Counting { kWeighted, kUp, kLeft, kUpThenLeft, kLeftThenUp, kUpInto, kLeftInto,
                      kUpOutLeftIn, kLeftOutUpOut };

// Several sub modes share one counting, and a value outside 0 to 11 falls to the default.
Counting counting_of(int sub_mode) {
  switch (sub_mode) {
    case 0: return Counting::kWeighted;
    case 1: return Counting::kUp;
    case 2: return Counting::kLeft;
    case 3: case 5: case 6: return Counting::kUpThenLeft;
    case 4: case 7: case 8: return Counting::kLeftThenUp;
    case 9: return Counting::kUpInto;
    case 10: return Counting::kLeftInto;
    case 11: return Counting::kUpOutLeftIn;
    default: return Counting::kLeftOutUpOut;
  }
}

template <Counting kMode>
inline void count_pixel(uint32_t* m, size_t n, uint16_t x, uint16_t l, uint16_t u) {
  // A neighbour of the pixel's own colour is dropped like a missing one, so the matrix diagonal
  // stays zero.
  const bool ld = l != kNone && l != x;
  const bool ud = u != kNone && u != x;
  auto add = [&](uint16_t row, uint16_t col, uint32_t v) { m[size_t{row} * n + col] += v; };
  auto pair = [&](uint16_t other) {
    add(x, other, 1);
    add(other, x, 1);
  };
  if constexpr (kMode == Counting::kWeighted) {
    if (ld) { add(x, l, 1); add(l, x, 2); }
    if (ud) { add(x, u, 1); add(u, x, 2); }
    // With x = 7, l = 3 and u = 5, m[3][7] and m[5][7] each end up 3 higher, while m[7][3] and
    // m[7][5] rise by 1. The matrix is therefore not symmetric in this mode.
    if (ld && ud) { add(l, x, 1); add(u, x, 1); }
  } else if constexpr (kMode == Counting::kUp) {
    if (ud) pair(u);
  } else if constexpr (kMode == Counting::kLeft) {
    if (ld) pair(l);
  } else if constexpr (kMode == Counting::kUpThenLeft) {
    // The first neighbour gates the second: a left contact counts only where the upper one differs
    // too. The modes below nest their tests in the same way.
    if (ud) { pair(u); if (ld) pair(l); }
  } else if constexpr (kMode == Counting::kLeftThenUp) {
    if (ld) { pair(l); if (ud) pair(u); }
  } else if constexpr (kMode == Counting::kUpInto) {
    if (ud) { add(u, x, 1); if (ld) add(l, x, 1); }
  } else if constexpr (kMode == Counting::kLeftInto) {
    if (ld) { add(l, x, 1); if (ud) add(u, x, 1); }
  } else if constexpr (kMode == Counting::kUpOutLeftIn) {
    if (ud) { add(x, u, 1); if (ld) add(l, x, 1); }
  } else {
    if (ld) { add(x, l, 1); if (ud) add(x, u, 1); }
  }
}

// Palette index of every pixel of one row; a run of one colour needs a single lookup.
void index_row(const uint8_t* rgba, unsigned width, const ColourIndex& lookup, uint16_t* out) {
  uint32_t last_colour = 0;
  uint16_t last_index = kNone;
  // Needed because 0 may be a real packed colour: without the flag, a first pixel of that value
  // would take kNone with no lookup.
  bool have_last = false;
  for (unsigned x = 0; x < width; ++x) {
    const uint32_t c = pack_colour(rgba + 4 * size_t{x});
    if (!have_last || c != last_colour) {
      last_colour = c;
      last_index = lookup.find(c);
      have_last = true;
    }
    out[x] = last_index;
  }
}

template <Counting kMode>
void count_image(const uint8_t* raw, unsigned width, unsigned height, const ColourIndex& lookup,
                 Matrix& m, size_t n) {
  // Filled with kNone so that the first row has no upper neighbours.
  std::vector<uint16_t> above(width, kNone), current(width);
  for (unsigned y = 0; y < height; ++y) {
    index_row(raw + size_t{y} * width * 4, width, lookup, current.data());
    uint16_t left = kNone;
    for (unsigned x = 0; x < width; ++x) {
      const uint16_t xi = current[x];
      if (xi != kNone) count_pixel<kMode>(m.data(), n, xi, left, above[x]);
      // Set even when xi is kNone, so a pixel after an unknown colour has no left neighbour rather
      // than one from further back.
      left = xi;
    }
    above.swap(current);
  }
}

void count_pairs(const uint8_t* raw, unsigned width, unsigned height, const ColourIndex& lookup,
                 Matrix& m, size_t n, int sub_mode) {
  // Choosing the mode once here makes it a compile-time constant inside the pixel loop.
  switch (counting_of(sub_mode)) {
    case Counting::kWeighted: return count_image<Counting::kWeighted>(raw, width, height, lookup, m, n);
    case Counting::kUp: return count_image<Counting::kUp>(raw, width, height, lookup, m, n);
    case Counting::kLeft: return count_image<Counting::kLeft>(raw, width, height, lookup, m, n);
    case Counting::kUpThenLeft: return count_image<Counting::kUpThenLeft>(raw, width, height, lookup, m, n);
    case Counting::kLeftThenUp: return count_image<Counting::kLeftThenUp>(raw, width, height, lookup, m, n);
    case Counting::kUpInto: return count_image<Counting::kUpInto>(raw, width, height, lookup, m, n);
    case Counting::kLeftInto: return count_image<Counting::kLeftInto>(raw, width, height, lookup, m, n);
    case Counting::kUpOutLeftIn: return count_image<Counting::kUpOutLeftIn>(raw, width, height, lookup, m, n);
    case Counting::kLeftOutUpOut: return count_image<Counting::kLeftOutUpOut>(raw, width, height, lookup, m, n);
  }
}

// The colours in the order they are taken: seed pair first, then greedily the candidate most bound
// to the colours already taken.
class Candidates {
 public:
  // Every colour outside the seed pair becomes a candidate, even one with no contacts, so the
  // final order is a full permutation.
  Candidates(const Matrix& m, size_t n, size_t a, size_t b) : m_(m), n_(n) {
    for (size_t c = 0; c < n; ++c) {
      if (c == a || c == b) continue;
      colour_.push_back(c);
      weight_.push_back(uint64_t{m[c * n + a]} + m[c * n + b]);
    }
  }
  bool empty() const { return colour_.empty(); }
  // Must not be called when empty. Ties go to the candidate that comes first in the list.
  size_t take() {
    size_t best = 0;
    for (size_t i = 1; i < colour_.size(); ++i)
      if (weight_[i] > weight_[best]) best = i;
    const size_t c = colour_[best];
    // The last candidate fills the gap: taking 3 from {2, 3, 4, 5} leaves {2, 5, 4}. Both vectors
    // must move together, as they are matched by position.
    colour_[best] = colour_.back();
    weight_[best] = weight_.back();
    colour_.pop_back();
    weight_.pop_back();
    const uint32_t* row = m_.data() + c * n_;
    for (size_t i = 0; i < colour_.size(); ++i) weight_[i] += row[colour_[i]];
    return c;
  }

 private:
  // Held by reference, so the matrix must outlive this object.
  const Matrix& m_;
  size_t n_;
  std::vector<size_t> colour_;
  std::vector<uint64_t> weight_;
};

// Inserts c into the sequence where the pull of its neighbours, plus the pairs the insertion
// separates, costs least.
void insert_linear(std::vector<size_t>& seq, size_t c, const Matrix& m, size_t n) {
  const size_t len = seq.size();
  const uint32_t* row_c = m.data() + c * n;
  int64_t total_w = 0, total_jw = 0;
  for (size_t j = 0; j < len; ++j) {
    const int64_t w = row_c[seq[j]];
    total_w += w;
    total_jw += static_cast<int64_t>(j) * w;
  }
  int64_t left_w = 0, left_jw = 0, separated = 0;
  int64_t best_cost = 0;
  size_t best_i = 0;
  for (size_t i = 0; i <= len; ++i) {
    const int64_t ii = static_cast<int64_t>(i);
    const int64_t right_w = total_w - left_w, right_jw = total_jw - left_jw;
    // Colours before i lie i - j away from c; those from i on shift by one and lie j + 1 - i away.
    // The running sums give both totals without a loop. For row weights {5, 1} and m[s0][s1] = 3
    // the costs at i = 0, 1, 2 are 7, 6 + 3 = 9 and 11, so c goes in front.
    const int64_t cost = ii * left_w - left_jw + (right_jw + right_w) - ii * right_w + separated;
    if (i == 0 || cost < best_cost) {
      best_cost = cost;
      best_i = i;
    }
    if (i == len) break;
    // Moving the insertion point past s_i: pairs ending at s_i join, pairs starting at s_i leave.
    const size_t si = seq[i];
    int64_t into = 0, out = 0;
    for (size_t a = 0; a < i; ++a) into += m[seq[a] * n + si];
    const uint32_t* row_si = m.data() + si * n;
    for (size_t b = i + 1; b < len; ++b) out += row_si[seq[b]];
    // Holds the weight of pairs lying on both sides of the insertion point, each stretched by one.
    // Once the point passes s_i, its pairs with later colours straddle it and its pairs with
    // earlier ones no longer do.
    separated += out - into;
    const int64_t w = row_c[si];
    left_w += w;
    left_jw += ii * w;
  }
  seq.insert(seq.begin() + static_cast<std::ptrdiff_t>(best_i), c);
}

// Swaps entries at positions s and p (p - s below the window) while that shortens the weighted
// distances between neighbours; cols[c * n + a] mirrors m[c][slots[a]] for contiguous sums.
void refine_window(std::vector<size_t>& slots, std::vector<int64_t>& cols, size_t n,
                   size_t window) {
  // Stops after n passes at the latest, or sooner once a pass makes no swap.
  for (size_t pass = 0; pass < n; ++pass) {
    bool swapped = false;
    for (size_t s = 0; s + 1 < n; ++s) {
      const size_t end = std::min(n, s + window);
      for (size_t p = s + 1; p < end; ++p) {
        const int64_t* px = cols.data() + slots[s] * n;
        const int64_t* pz = cols.data() + slots[p] * n;
        const int64_t is = static_cast<int64_t>(s), ip = static_cast<int64_t>(p);
        int64_t gain = 0;
        for (size_t a = 0; a < n; ++a) {
          const int64_t ia = static_cast<int64_t>(a);
          // The change in distance for the colour moving from s to p; the other colour changes by
          // the opposite amount, hence the difference of weights. For s = 0, p = 1, a = 2 the
          // factor is 1 - 2 = -1, so weights 4 and 1 give -3, a shortening.
          gain += (px[a] - pz[a]) * (std::llabs(ip - ia) - std::llabs(is - ia));
        }
        // Positions s and p themselves are left out of the sum.
        gain -= (px[s] - pz[s]) * (ip - is);
        gain -= (px[p] - pz[p]) * (-(ip - is));
        if (gain < 0) {
          std::swap(slots[s], slots[p]);
          // Columns follow positions, so they must be swapped in every row or later gains would
          // use the wrong colours.
          for (size_t r = 0; r < n; ++r) std::swap(cols[r * n + s], cols[r * n + p]);
          swapped = true;
        }
      }
    }
    if (!swapped) break;
  }
}

// A selector that matches no table entry leaves the slots as they are.
void refine(std::vector<size_t>& slots, const Matrix& m, size_t n, int selector) {
  for (const RefinementWindows& w : kRefinementWindows) {
    if (w.selector != selector) continue;
    std::vector<int64_t> cols(n * n);
    for (size_t r = 0; r < n; ++r)
      for (size_t a = 0; a < n; ++a) cols[r * n + a] = m[r * n + slots[a]];
    refine_window(slots, cols, n, static_cast<size_t>(w.first));
    // Continues from the result of the first window, as cols still mirrors the slots.
    refine_window(slots, cols, n, static_cast<size_t>(w.second));
  }
}

std::vector<size_t> arrange(const Matrix& m, size_t n, bool linear, int refinement) {
  // Seed: the colour with most contacts and its strongest partner.
  size_t a = 0;
  uint64_t best_sum = 0;
  for (size_t r = 0; r < n; ++r) {
    uint64_t sum = 0;
    for (size_t c = 0; c < n; ++c) sum += m[r * n + c];
    if (r == 0 || sum > best_sum) {
      best_sum = sum;
      a = r;
    }
  }
  // Any index other than a will do as a start, which relies on n being at least 2.
  size_t b = a == 0 ? 1 : 0;
  for (size_t c = 0; c < n; ++c)
    if (c != a && m[a * n + c] > m[a * n + b]) b = c;

  Candidates candidates(m, n, a, b);
  std::vector<size_t> slots;
  size_t front = 0;
  if (linear) {
    slots = {a, b};
    slots.reserve(n);
    while (!candidates.empty()) insert_linear(slots, candidates.take(), m, n);
  } else {
    // A circular buffer: colours put in front move the front backwards.
    slots.assign(n, 0);
    slots[0] = a;
    slots[1] = b;
    size_t back = 1, length = 2;
    while (!candidates.empty()) {
      const size_t c = candidates.take();
      const uint32_t* row_c = m.data() + c * n;
      int64_t pull = 0;
      for (size_t k = 1; k <= length; ++k) {
        // Positive for the front half, negative for the back half: length 3 gives 2, 0, -2.
        // Weights {5, 1, 2} pull 10 - 4 = 6, so c goes in front; a pull of 0 sends it to the back.
        const int64_t factor = static_cast<int64_t>(length + 1) - 2 * static_cast<int64_t>(k);
        pull += factor * row_c[slots[(front + k - 1) % n]];
      }
      if (pull >= 1) {
        // Adding n first keeps the unsigned value from wrapping: front 0 with n = 5 becomes 4.
        front = (front + n - 1) % n;
        slots[front] = c;
      } else {
        back = (back + 1) % n;
        slots[back] = c;
      }
      ++length;
    }
  }
  refine(slots, m, n, refinement);
  std::vector<size_t> order(n);
  // Unrolls the circular buffer from its front; in linear mode front is 0 and this is a plain
  // copy.
  for (size_t i = 0; i < n; ++i) order[i] = slots[(front + i) % n];
  return order;
}

}  // namespace

bool cooccurrence_order(const uint8_t* raw_rgba, unsigned width, unsigned height, uint8_t* palette,
                        size_t n, bool linear, int sub_mode, int refinement) {
  // Sizes outside this range count as success and leave the palette unchanged.
  if (n < 2 || n > 256 || width == 0 || height == 0) return true;
  try {
    const ColourIndex lookup(palette, n);
    Matrix m(n * n, 0);
    count_pairs(raw_rgba, width, height, lookup, m, n, sub_mode);
    const std::vector<size_t> order = arrange(m, n, linear, refinement);
    // A copy is needed because entries are overwritten while others are still to be read. It is
    // also the last allocation, so running out of memory returns false before any entry is
    // rewritten.
    std::vector<uint8_t> old(palette, palette + 4 * n);
    // order[i] is the old index of new entry i: {2, 0, 1} puts old entry 2 first.
    for (size_t i = 0; i < n; ++i) std::memcpy(palette + 4 * i, old.data() + 4 * order[i], 4);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
