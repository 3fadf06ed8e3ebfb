/*
 * Turns raw scanlines into filtered ones, each written to out as a filter type byte followed by
 * linebytes() bytes. filter_image validates the input, lets route_strategy pick the route, then
 * applies given types, hands over to filter_measured or chooses a type per row by score. Both
 * heuristics filter a row with all five types into a buffer that holds one row's candidates at a
 * time. The single pass writes each winner at once, while CostModel settles every type first and
 * filters again at the end.
 */
#include "libs/png_encoder/filters/filter_stage.h"

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "libs/png_encoder/filters/alpha_cleaning.h"
#include "libs/png_encoder/filters/filter_cost_tables.h"
#include "libs/png_encoder/filters/measured_filters.h"
#include "libs/png_encoder/filters/measured_plan.h"

namespace {

using filter_costs::base_cost;

// Zeroes every byte of fully transparent RGBA pixels (cleaning for filter type 0).
void zero_transparent_rgba(uint8_t* row, size_t n) {
  for (size_t i = 0; i + 4 <= n; i += 4)
    if (row[i + 3] == 0) std::memset(row + i, 0, 4);
}

// Treats bytes as signed residuals except for type 0, whose raw values are summed. The upper half
// maps through 255 - c, so 254 costs 1 while 255 and 0 both cost 0.
uint64_t score_min_sum(const uint8_t* c, size_t n, unsigned type) {
  uint64_t s = 0;
  if (type == 0) {
    for (size_t i = 0; i < n; ++i) s += c[i];
  } else {
    for (size_t i = 0; i < n; ++i) s += c[i] < 128 ? c[i] : 255 - c[i];
  }
  return s;
}

// Grows as the counts gather on fewer values, which is why larger wins: leaving the type byte
// aside, four equal bytes give 8 and four different ones 0.
uint64_t score_entropy(const uint8_t* c, size_t n, unsigned type) {
  uint32_t hist[256] = {};
  for (size_t i = 0; i < n; ++i) ++hist[c[i]];
  ++hist[type];
  uint64_t s = 0;
  for (unsigned v = 0; v < 256; ++v) s += filter_costs::ilog2i(hist[v]);
  return s;
}

uint64_t score_run_cost(const uint8_t* c, size_t n) {
  uint64_t s = 0;
  size_t i = 0;
  while (i < n) {
    size_t j = i + 1;
    while (j < n && c[j] == c[i]) ++j;
    const uint64_t len = j - i;
    // A run of ten zeros costs 2 * 2 + 8 = 12 rather than 20; runs shorter than three pay for
    // every byte.
    s += len >= 3 ? 2 * base_cost[c[i]] + (len - 2) : len * base_cost[c[i]];
    i = j;
  }
  return s;
}

uint64_t sum_costs(const uint32_t* k, const uint8_t* c, size_t n) {
  uint64_t s = 0;
  for (size_t i = 0; i < n; ++i) s += k[c[i]];
  return s;
}

// Strategies 7, 15, 21 and the cost model with cleaning: one pass, each row's five candidates
// scored; ties keep the lower type.
void filter_single_pass(uint8_t* out, const FilterInput& in) {
  const size_t n = in.linebytes();
  const unsigned bw = in.bytewidth();
  const bool clean = rgba_cleaning_active(in);
  const unsigned strategy = in.filter_strategy;
  const bool larger_better = strategy == 15;
  std::vector<uint8_t> cand(5 * n), cleaned(clean ? 5 * n : 0), above_copy(clean ? n : 0);
  const uint8_t* above = nullptr;
  for (unsigned y = 0; y < in.height; ++y) {
    const uint8_t* row = in.rows + static_cast<size_t>(y) * n;
    int best = -1;
    uint64_t best_score = 0;
    for (unsigned t = 0; t < 5; ++t) {
      const uint8_t* src = row;
      if (clean) {
        uint8_t* c = &cleaned[t * n];
        // Cleaning works in place and depends on the type, so each candidate starts from a fresh
        // copy of the input row.
        std::memcpy(c, row, n);
        if (t == 0)
          zero_transparent_rgba(c, n);
        else
          clean_transparent_rgba(c, above, n, t, in.predict_sub_paeth);
        src = c;
      }
      uint8_t* f = &cand[t * n];
      filter_row(f, src, above, n, bw, t);
      uint64_t score;
      switch (strategy) {
        case 7: score = score_min_sum(f, n, t); break;
        case 15: score = score_entropy(f, n, t); break;
        case 21: score = score_run_cost(f, n); break;
        default: score = sum_costs(base_cost.data(), f, n); break;
      }
      if (best < 0 || (larger_better ? score > best_score : score < best_score)) {
        best = static_cast<int>(t);
        best_score = score;
      }
    }
    uint8_t* dst = out + static_cast<size_t>(y) * (n + 1);
    dst[0] = static_cast<uint8_t>(best);
    std::memcpy(dst + 1, &cand[best * n], n);
    if (clean) {
      // The next row must predict from the pixels this row was really filtered from, not from
      // in.rows. The copy is needed because cleaned is overwritten for the next row.
      std::memcpy(above_copy.data(), &cleaned[best * n], n);
      above = above_copy.data();
    } else {
      above = row;
    }
  }
}

// The cost model without cleaning: two full passes (the second with costs learnt from the
// first's output), then a third pass that revisits close calls, keeping whichever of the last
// two gives the lower byte entropy.
class CostModel {
 public:
  explicit CostModel(const FilterInput& in)
      : in_(in), n_(in.linebytes()), bw_(in.bytewidth()), cand_(5 * n_) {}

  void run(uint8_t* out) {
    const unsigned h = in_.height;
    std::vector<uint8_t> choice(h), ambiguous(h);
    uint64_t hist[256] = {};
    uint32_t k[256];
    for (unsigned b = 0; b < 256; ++b) k[b] = base_cost[b];
    pass(k, choice, ambiguous, hist);
    costs_from_histogram(hist, k);
    // From here hist counts only the second pass; the third edits it row by row.
    std::fill(hist, hist + 256, 0);
    pass(k, choice, ambiguous, hist);
    const double e2 = entropy(hist);
    costs_from_histogram(hist, k);
    std::vector<uint8_t> third(choice);
    int prev = -1;
    uint64_t sums[5];
    for (unsigned y = 0; y < h; ++y) {
      if (ambiguous[y]) {
        filter_candidates(y);
        int best = 0;
        for (unsigned t = 0; t < 5; ++t) {
          sums[t] = sum_costs(k, cand(t), n_);
          if (sums[t] < sums[best]) best = static_cast<int>(t);
        }
        int c = best;
        // Stays with the previous row's type unless best is cheaper by more than 0.4 %: with best
        // at 1000, a previous type at 1004 or less is kept.
        if (prev >= 0 && prev != best && !(sums[best] + sums[best] / 250 < sums[prev])) c = prev;
        if (c != third[y]) {
          // Swapping one row's counts keeps hist equal to the whole third choice, ready for e3.
          add_histogram(hist, cand(third[y]), -1);
          add_histogram(hist, cand(c), +1);
          third[y] = static_cast<uint8_t>(c);
        }
      }
      prev = third[y];
    }
    const double e3 = entropy(hist);
    // Both entropies cover the same number of bytes, so they compare directly; a tie goes to the
    // third pass.
    const std::vector<uint8_t>& final_choice = e2 < e3 ? choice : third;
    for (unsigned y = 0; y < h; ++y) {
      uint8_t* dst = out + static_cast<size_t>(y) * (n_ + 1);
      dst[0] = final_choice[y];
      filter_row(dst + 1, row(y), above(y), n_, bw_, final_choice[y]);
    }
  }

 private:
  const uint8_t* row(unsigned y) const { return in_.rows + static_cast<size_t>(y) * n_; }
  const uint8_t* above(unsigned y) const { return y ? row(y - 1) : nullptr; }
  uint8_t* cand(unsigned t) { return &cand_[t * n_]; }

  void filter_candidates(unsigned y) {
    for (unsigned t = 0; t < 5; ++t) filter_row(cand(t), row(y), above(y), n_, bw_, t);
  }

  void add_histogram(uint64_t* hist, const uint8_t* c, int sign) {
    // A sign of -1 becomes 2^64 - 1, and adding that wraps round to a subtraction; the row was
    // counted before, so no count drops below zero.
    for (size_t i = 0; i < n_; ++i) hist[c[i]] += static_cast<uint64_t>(static_cast<int64_t>(sign));
  }

  // Sums until the running sum exceeds limit; returns false when pruned.
  bool bounded_sum(const uint32_t* k, const uint8_t* c, uint64_t limit, uint64_t* out) const {
    uint64_t s = 0;
    size_t i = 0;
    while (i < n_) {
      const size_t end = i + 256 < n_ ? i + 256 : n_;
      for (; i < end; ++i) s += k[c[i]];
      // Costs are never negative, so a sum past the limit cannot come back under it.
      if (s > limit) return false;
    }
    *out = s;
    return true;
  }

  void pass(const uint32_t* k, std::vector<uint8_t>& choice, std::vector<uint8_t>& ambiguous,
            uint64_t* hist) {
    static constexpr unsigned kOrder[5] = {2, 4, 1, 3, 0};
    int prev = -1;
    for (unsigned y = 0; y < in_.height; ++y) {
      filter_candidates(y);
      uint64_t sums[5] = {};
      bool valid[5] = {};
      int best = -1;
      uint64_t best_sum = 0;
      for (unsigned i = 0; i < 5; ++i) {
        const unsigned t = kOrder[i];
        // The first type sets the limit for the others. The previous row's type is summed in full
        // because the comparison with sums[prev] below needs it.
        if (i == 0 || static_cast<int>(t) == prev) {
          sums[t] = sum_costs(k, cand(t), n_);
          valid[t] = true;
        } else {
          valid[t] = bounded_sum(k, cand(t), best_sum + best_sum * 30 / 1000, &sums[t]);
        }
        if (!valid[t]) continue;
        // kOrder is not ascending, so a tie has to prefer the lower type explicitly.
        if (best < 0 || sums[t] < best_sum || (sums[t] == best_sum && static_cast<int>(t) < best)) {
          best = static_cast<int>(t);
          best_sum = sums[t];
        }
      }
      // best_sum only falls during the loop, so a pruned type, more than 3 % over an earlier best,
      // cannot lie within this margin.
      const uint64_t margin = best_sum * 30 / 1000;
      bool close = false;
      for (unsigned t = 0; t < 5; ++t)
        if (valid[t] && static_cast<int>(t) != best && sums[t] - best_sum <= margin) close = true;
      ambiguous[y] = close;
      int c = best;
      if (prev >= 0 && prev != best && sums[prev] <= best_sum + best_sum / 250) c = prev;
      choice[y] = static_cast<uint8_t>(c);
      add_histogram(hist, cand(c), +1);
      prev = c;
    }
  }

  void costs_from_histogram(const uint64_t* hist, uint32_t* k) const {
    // The 256 matches the + 1 given to each byte value, so the shares sum to one and log2 never
    // sees 0.
    const double total = static_cast<double>(in_.height) * static_cast<double>(n_) + 256.0;
    for (unsigned b = 0; b < 256; ++b) {
      // Costs are in eighths of a bit: a share of 1/4 has v = -2 and costs 16.
      const double v = std::log2((static_cast<double>(hist[b]) + 1.0) / total);
      if (v > -0.125)
        k[b] = 1;
      else if (v < -500)
        k[b] = 4000;
      else
        k[b] = static_cast<uint32_t>(-8.0 * v + 0.5);
    }
  }

  static double entropy(const uint64_t* hist) {
    double total = 0;
    for (unsigned b = 0; b < 256; ++b) total += static_cast<double>(hist[b]);
    if (total == 0) return 0;
    // Total bits for all counted bytes, not bits per byte; values that do not occur are skipped,
    // as log2(0) is not finite.
    double e = 0;
    for (unsigned b = 0; b < 256; ++b)
      if (hist[b]) e -= static_cast<double>(hist[b]) * std::log2(static_cast<double>(hist[b]) / total);
    return e;
  }

  const FilterInput& in_;
  size_t n_;
  unsigned bw_;
  std::vector<uint8_t> cand_;
};

}  // namespace

unsigned filter_image(uint8_t* out, const FilterInput& in) {
  if (in.color_type > LCT_RGBA || in.bpp() == 0) return 31;
  MeasuredPlan plan;
  // Routing comes before the height test, so an invalid strategy gives 88 even for an empty image.
  const FilterRoute route = route_strategy(in.filter_strategy, in.tuning, &plan);
  if (route == FilterRoute::invalid) return 88;
  if (in.height == 0) return 0;
  const size_t n = in.linebytes();
  const unsigned bw = in.bytewidth();
  try {
    switch (route) {
      case FilterRoute::fixed:
      case FilterRoute::predefined:
        if (route == FilterRoute::predefined) {
          if (!in.predefined_filters) return 88;
          // The types are all checked before the first row is written, so a bad list leaves out
          // untouched.
          for (unsigned y = 0; y < in.height; ++y)
            if (in.predefined_filters[y] > 4) return 88;
        }
        for (unsigned y = 0; y < in.height; ++y) {
          const unsigned t =
              route == FilterRoute::fixed ? in.filter_strategy : in.predefined_filters[y];
          uint8_t* dst = out + static_cast<size_t>(y) * (n + 1);
          dst[0] = static_cast<uint8_t>(t);
          filter_row(dst + 1, in.rows + static_cast<size_t>(y) * n,
                     y ? in.rows + static_cast<size_t>(y - 1) * n : nullptr, n, bw, t);
        }
        return 0;
      case FilterRoute::heuristic:
        if (in.filter_strategy == 8 && !rgba_cleaning_active(in))
          CostModel(in).run(out);
        else
          filter_single_pass(out, in);
        return 0;
      case FilterRoute::measured:
        return filter_measured(out, in, plan);
      case FilterRoute::invalid:
        break;
    }
  } catch (const std::bad_alloc&) {
    return 83;
  }
  return 88;
}
