#include "libs/deflate/optimal_parse.h"

#include <algorithm>
#include <limits>

#include "libs/deflate/deadline.h"

namespace deflater {

namespace {

// Relaxes the edges leaving positions [from, to) of the range: a literal, and each match at
// every length it allows (or only its full length inside long repeats).
void relax_positions(const uint8_t* data, size_t finder_start, const MatchFinder& finder, size_t begin, size_t n,
                     size_t from, size_t to, const CostModel& model, unsigned long_match, const double* dist_price,
                     double* cost, LzSymbol* step) {
  for (size_t j = from; j < to; ++j) {
    const double here = cost[j];
    const size_t pos = begin + j;
    const uint8_t byte = data[pos];
    const double lit = here + model.literal[byte];
    if (lit < cost[j + 1]) {
      cost[j + 1] = lit;
      step[j + 1] = {byte, 0};
    }
    const uint32_t* m = finder.begin(pos - finder_start);
    const uint32_t* m_end = finder.end(pos - finder_start);
    if (m == m_end) continue;
    const unsigned limit = unsigned(std::min<size_t>(n - j, kMaxMatch));
    // Inside long repeats every length of every match would be priced at every position; there
    // only the full lengths are, which keeps the pass linear and loses next to nothing.
    if (match_length(m_end[-1]) >= long_match) {
      for (; m != m_end; ++m) {
        const unsigned len = std::min(match_length(*m), limit);
        if (len < unsigned(kMinMatch)) continue;
        const unsigned distance = match_distance(*m);
        const double v = here + dist_price[distance_code(int(distance))] + model.length[len];
        if (v < cost[j + len]) {
          cost[j + len] = v;
          step[j + len] = {uint16_t(len), uint16_t(distance)};
        }
      }
      continue;
    }
    unsigned shorter = kMinMatch - 1;
    for (; m != m_end && shorter < limit; ++m) {
      const unsigned len = std::min(match_length(*m), limit);
      const unsigned distance = match_distance(*m);
      const double base = here + dist_price[distance_code(int(distance))];
      double* c = cost + j;
      for (unsigned l = shorter + 1; l <= len; ++l) {
        const double v = base + model.length[l];
        if (v < c[l]) {
          c[l] = v;
          step[j + l] = {uint16_t(l), uint16_t(distance)};
        }
      }
      shorter = len;
    }
  }
}

}  // namespace

double OptimalParser::parse(const uint8_t* data, size_t finder_start, const MatchFinder& finder,
                            size_t begin, size_t end, const CostModel& model, unsigned long_match, LzSymbols& symbols,
                            uint64_t deadline_ns) {
  const size_t n = end - begin;
  cost_.assign(n + 1, 1e300);
  step_.resize(n + 1);
  cost_[0] = 0;
  double dist_price[kDistSymbols];
  std::copy(model.distance, model.distance + kDistSymbols, dist_price);
  // The clock is read between stretches of positions, never inside the hot loop.
  for (size_t from = 0; from < n; from += kClockStride) {
    if (past_deadline(deadline_ns)) return std::numeric_limits<double>::infinity();
    relax_positions(data, finder_start, finder, begin, n, from, std::min(n, from + kClockStride), model, long_match,
                    dist_price, cost_.data(), step_.data());
  }
  symbols.clear();
  size_t j = n;
  while (j > 0) {
    const LzSymbol s = step_[j];
    symbols.push_back(s);
    j -= symbol_bytes(s);
  }
  std::reverse(symbols.begin(), symbols.end());
  return cost_[n];
}

}  // namespace deflater
