#include "libs/png_encoder/palette_order/cooccurrence_order.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "libs/png_encoder/colour/colour_lookup.h"
#include "libs/png_encoder/palette_order/cooccurrence_windows.h"

namespace {

using Matrix = std::vector<uint32_t>;  // n x n, row-major

constexpr uint16_t kNone = ColourIndex::kAbsent;

// How a pixel X and its left (L) and upper (U) neighbours add to the matrix.
enum class Counting { kWeighted, kUp, kLeft, kUpThenLeft, kLeftThenUp, kUpInto, kLeftInto,
                      kUpOutLeftIn, kLeftOutUpOut };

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
    if (ld && ud) { add(l, x, 1); add(u, x, 1); }
  } else if constexpr (kMode == Counting::kUp) {
    if (ud) pair(u);
  } else if constexpr (kMode == Counting::kLeft) {
    if (ld) pair(l);
  } else if constexpr (kMode == Counting::kUpThenLeft) {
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
  std::vector<uint16_t> above(width, kNone), current(width);
  for (unsigned y = 0; y < height; ++y) {
    index_row(raw + size_t{y} * width * 4, width, lookup, current.data());
    uint16_t left = kNone;
    for (unsigned x = 0; x < width; ++x) {
      const uint16_t xi = current[x];
      if (xi != kNone) count_pixel<kMode>(m.data(), n, xi, left, above[x]);
      left = xi;
    }
    above.swap(current);
  }
}

void count_pairs(const uint8_t* raw, unsigned width, unsigned height, const ColourIndex& lookup,
                 Matrix& m, size_t n, int sub_mode) {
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
  Candidates(const Matrix& m, size_t n, size_t a, size_t b) : m_(m), n_(n) {
    for (size_t c = 0; c < n; ++c) {
      if (c == a || c == b) continue;
      colour_.push_back(c);
      weight_.push_back(uint64_t{m[c * n + a]} + m[c * n + b]);
    }
  }
  bool empty() const { return colour_.empty(); }
  size_t take() {
    size_t best = 0;
    for (size_t i = 1; i < colour_.size(); ++i)
      if (weight_[i] > weight_[best]) best = i;
    const size_t c = colour_[best];
    colour_[best] = colour_.back();
    weight_[best] = weight_.back();
    colour_.pop_back();
    weight_.pop_back();
    const uint32_t* row = m_.data() + c * n_;
    for (size_t i = 0; i < colour_.size(); ++i) weight_[i] += row[colour_[i]];
    return c;
  }

 private:
  const Matrix& m_;
  size_t n_;
  std::vector<size_t> colour_;
  std::vector<uint64_t> weight_;
};

// The linear arrangement: each colour goes where the pull of its neighbours, plus the pairs the
// insertion separates, costs least. For every placed colour the pairs it closes with earlier
// colours (into) and opens to later ones (out) are kept up to date, so that a placement costs
// time linear in the sequence length.
class LinearSequence {
 public:
  LinearSequence(const Matrix& m, size_t n, size_t a, size_t b) : m_(m), n_(n) {
    seq_ = {a, b};
    into_ = {0, m[a * n + b]};
    out_ = {m[a * n + b], 0};
    seq_.reserve(n);
    into_.reserve(n);
    out_.reserve(n);
  }

  void insert(size_t c) {
    const size_t len = seq_.size(), n = n_;
    const uint32_t* row_c = m_.data() + c * n;
    int64_t total_w = 0, total_jw = 0;
    for (size_t j = 0; j < len; ++j) {
      const int64_t w = row_c[seq_[j]];
      total_w += w;
      total_jw += static_cast<int64_t>(j) * w;
    }
    int64_t left_w = 0, left_jw = 0, separated = 0, best_cost = 0;
    size_t best_i = 0;
    for (size_t i = 0; i <= len; ++i) {
      const int64_t ii = static_cast<int64_t>(i);
      const int64_t right_w = total_w - left_w, right_jw = total_jw - left_jw;
      const int64_t cost = ii * left_w - left_jw + (right_jw + right_w) - ii * right_w + separated;
      if (i == 0 || cost < best_cost) {
        best_cost = cost;
        best_i = i;
      }
      if (i == len) break;
      // Moving the insertion point past s_i: pairs ending at s_i join, pairs starting there leave.
      separated += out_[i] - into_[i];
      const int64_t w = row_c[seq_[i]];
      left_w += w;
      left_jw += ii * w;
    }
    int64_t c_into = 0, c_out = 0;
    for (size_t i = 0; i < len; ++i) {
      const size_t si = seq_[i];
      if (i < best_i) {
        out_[i] += m_[si * n + c];
        c_into += m_[si * n + c];
      } else {
        into_[i] += row_c[si];
        c_out += row_c[si];
      }
    }
    const auto at = static_cast<std::ptrdiff_t>(best_i);
    seq_.insert(seq_.begin() + at, c);
    into_.insert(into_.begin() + at, c_into);
    out_.insert(out_.begin() + at, c_out);
  }

  std::vector<size_t>& order() { return seq_; }

 private:
  const Matrix& m_;
  size_t n_;
  std::vector<size_t> seq_;
  std::vector<int64_t> into_;  // sum of m[earlier][this]
  std::vector<int64_t> out_;   // sum of m[this][later]
};

// Swaps entries at positions s and p (p - s below the window) while that shortens the weighted
// distances between neighbours. With D_a = M[x][y_a] - M[z][y_a] the test sum splits into
// (p - s) * (sum of D before s - sum of D after p) plus the few terms between s and p. A pass
// walks s upwards and swaps only at s or later, so the sums before s are kept per colour as the
// pass goes, and the sums after p follow from the row totals: a test costs O(window).
class SwapRefiner {
 public:
  SwapRefiner(std::vector<size_t>& slots, const Matrix& m, size_t n)
      : slots_(slots), m_(m), n_(n), by_position_(n * n), total_(n, 0), before_(n) {
    fill_by_position();
    for (size_t r = 0; r < n; ++r)
      for (size_t c = 0; c < n; ++c) total_[r] += m[r * n + c];
  }

  // Up to n passes over the positions. A pass depends only on the order it starts from, and the
  // swap test is not a descent on a fixed cost when the counts are one-sided, so passes can cycle;
  // once an order repeats, the order after the last pass follows from the cycle without running it.
  void run(size_t window) {
    const size_t n = n_;
    std::vector<uint64_t> hashes{order_hash()};
    std::vector<size_t> history(slots_);
    for (size_t pass = 0; pass < n; ++pass) {
      if (!run_pass(window)) break;
      const uint64_t h = order_hash();
      const size_t done = hashes.size();  // orders seen: before pass 0 .. after pass - 1
      for (size_t j = 0; j < done; ++j) {
        if (hashes[j] != h || !std::equal(slots_.begin(), slots_.end(), history.begin() + j * n))
          continue;
        // The order after this pass is the one after pass j - 1: the period is done - j.
        const size_t last = j + (n - j) % (done - j);
        std::copy(history.begin() + last * n, history.begin() + (last + 1) * n, slots_.begin());
        fill_by_position();
        return;
      }
      hashes.push_back(h);
      history.insert(history.end(), slots_.begin(), slots_.end());
    }
  }

 private:
  void fill_by_position() {
    const size_t n = n_;
    for (size_t a = 0; a < n; ++a)
      for (size_t r = 0; r < n; ++r) by_position_[a * n + r] = m_[r * n + slots_[a]];
  }

  uint64_t order_hash() const {
    uint64_t h = 1469598103934665603ull;
    for (size_t v : slots_) h = (h ^ v) * 1099511628211ull;
    return h;
  }

  // One pass; false when it swapped nothing.
  bool run_pass(size_t window) {
    const size_t n = n_;
    {
      bool swapped = false;
      std::fill(before_.begin(), before_.end(), 0);
      for (size_t s = 0; s + 1 < n; ++s) {
        const size_t end = std::min(n, s + window);
        for (size_t p = s + 1; p < end; ++p) {
          if (gain(s, p) < 0) {
            swap_positions(s, p);
            swapped = true;
          }
        }
        // Position s is final for this pass: its column joins the sums before the next s.
        const uint32_t* col = by_position_.data() + s * n;
        for (size_t r = 0; r < n; ++r) before_[r] += col[r];
      }
      return swapped;
    }
  }

  // M[r][entry at position a].
  int64_t at(size_t a, size_t r) const { return by_position_[a * n_ + r]; }

  int64_t gain(size_t s, size_t p) const {
    const size_t x = slots_[s], z = slots_[p];
    int64_t span_x = 0, span_z = 0, mid = 0;
    const int64_t is = static_cast<int64_t>(s), ip = static_cast<int64_t>(p);
    for (size_t a = s; a <= p; ++a) {
      const int64_t vx = at(a, x), vz = at(a, z);
      span_x += vx;
      span_z += vz;
      if (a != s && a != p) mid += (vx - vz) * (ip + is - 2 * static_cast<int64_t>(a));
    }
    const int64_t before = before_[x] - before_[z];
    const int64_t after = (total_[x] - before_[x] - span_x) - (total_[z] - before_[z] - span_z);
    return (ip - is) * (before - after) + mid;
  }

  void swap_positions(size_t s, size_t p) {
    std::swap(slots_[s], slots_[p]);
    std::swap_ranges(by_position_.begin() + static_cast<std::ptrdiff_t>(s * n_),
                     by_position_.begin() + static_cast<std::ptrdiff_t>((s + 1) * n_),
                     by_position_.begin() + static_cast<std::ptrdiff_t>(p * n_));
  }

  std::vector<size_t>& slots_;
  const Matrix& m_;
  size_t n_;
  // Position-major copy of the matrix columns, so that the running sums add contiguous rows.
  std::vector<uint32_t> by_position_;
  std::vector<int64_t> total_;   // row sums of M
  std::vector<int64_t> before_;  // per colour r: sum of M[r][entry at a] over positions a < s
};

void refine(std::vector<size_t>& slots, const Matrix& m, size_t n, int selector) {
  for (const RefinementWindows& w : kRefinementWindows) {
    if (w.selector != selector) continue;
    SwapRefiner refiner(slots, m, n);
    refiner.run(static_cast<size_t>(w.first));
    refiner.run(static_cast<size_t>(w.second));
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
  size_t b = a == 0 ? 1 : 0;
  for (size_t c = 0; c < n; ++c)
    if (c != a && m[a * n + c] > m[a * n + b]) b = c;

  Candidates candidates(m, n, a, b);
  std::vector<size_t> slots;
  size_t front = 0;
  if (linear) {
    LinearSequence sequence(m, n, a, b);
    while (!candidates.empty()) sequence.insert(candidates.take());
    slots.swap(sequence.order());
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
        const int64_t factor = static_cast<int64_t>(length + 1) - 2 * static_cast<int64_t>(k);
        pull += factor * row_c[slots[(front + k - 1) % n]];
      }
      if (pull >= 1) {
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
  for (size_t i = 0; i < n; ++i) order[i] = slots[(front + i) % n];
  return order;
}

}  // namespace

bool cooccurrence_order(const uint8_t* raw_rgba, unsigned width, unsigned height, uint8_t* palette,
                        size_t n, bool linear, int sub_mode, int refinement) {
  if (n < 2 || n > 256 || width == 0 || height == 0) return true;
  try {
    const ColourIndex lookup(palette, n);
    Matrix m(n * n, 0);
    count_pairs(raw_rgba, width, height, lookup, m, n, sub_mode);
    const std::vector<size_t> order = arrange(m, n, linear, refinement);
    std::vector<uint8_t> old(palette, palette + 4 * n);
    for (size_t i = 0; i < n; ++i) std::memcpy(palette + 4 * i, old.data() + 4 * order[i], 4);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
