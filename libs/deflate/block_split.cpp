/*
 * Chooses block boundaries by recursive bisection over the symbols of a parse. Each range gets a
 * coarse and then a fine scan ranked by entropy, and the winning cut is kept only if the exact
 * sizes of its two sides add up to less than the whole. The pieces are then split in the same way.
 */
#include "libs/deflate/block_split.h"

#include <algorithm>
#include <cmath>

#include "libs/deflate/block_writer.h"

namespace deflater {

namespace {

// Quick price of a block: the information content of its symbols plus their extra bits; enough to
// rank cut points, whose winner is then checked with exact block sizes.
double entropy_bits(const Histogram& h) {
  double bits = 0;
  auto part = [&bits](const uint32_t* f, int n) {
    double total = 0;
    for (int i = 0; i < n; ++i) total += f[i];
    // An unused alphabet adds nothing, and leaving here avoids log2(0).
    if (total <= 0) return;
    const double lt = std::log2(total);
    // Counts 3 and 1 give lt = 2 and about 3 * 0.415 + 1 * 2 = 3.25 bits.
    for (int i = 0; i < n; ++i)
      if (f[i]) bits += f[i] * (lt - std::log2(double(f[i])));
  };
  part(h.litlen, kLitLenSymbols);
  part(h.dist, kDistSymbols);
  for (int i = 0; i < 29; ++i) bits += double(h.litlen[257 + i]) * kLengthExtra[i];
  for (int i = 0; i < kDistSymbols; ++i) bits += double(h.dist[i]) * kDistExtra[i];
  return bits;
}

struct Splitter {
  const LzSymbols& symbols;
  const std::vector<size_t>& bytes_before;  // input bytes before each symbol
  const SplitSearch& search;
  std::vector<size_t> points;

  size_t exact(const Histogram& h, size_t a, size_t b) const {
    return best_block_bits(h, bytes_before[b] - bytes_before[a]);
  }

  // Best cut among evenly spaced candidates in (lo, hi), all inside [a, b) with room for blocks.
  size_t best_cut(size_t a, size_t b, size_t lo, size_t hi, const Histogram& whole, double& best) const {
    const unsigned k = search.candidates;
    std::vector<size_t> cuts;
    for (unsigned i = 1; i <= k; ++i) {
      const size_t c = lo + (hi - lo) * i / (k + 1);
      if (c > lo && c < hi && (cuts.empty() || cuts.back() != c)) cuts.push_back(c);
    }
    size_t best_at = 0;
    Histogram left;
    size_t at = a;
    for (const size_t c : cuts) {
      // Cuts ascend, so left only grows by the symbols since the previous cut, and right is the
      // remainder of whole.
      left.add(symbols.data() + at, c - at);
      at = c;
      Histogram right = whole;
      right.subtract(left);
      const double v = entropy_bits(left) + entropy_bits(right);
      if (v < best) {
        best = v;
        best_at = c;
      }
    }
    return best_at;
  }

  void split(size_t a, size_t b) {
    const size_t m = search.min_symbols;
    if (b - a < 2 * m) return;
    Histogram whole;
    whole.add(symbols.data() + a, b - a);
    double best = 1e300;
    const size_t lo = a + m;
    const size_t hi = b - m;
    // best_cut excludes both bounds, so widening them by one admits lo and hi themselves: a range
    // of 200 symbols with m = 100 can still be cut at 100.
    size_t cut = best_cut(a, b, lo - 1, hi + 1, whole, best);
    if (!cut) return;
    const size_t step = std::max<size_t>((hi - lo) / (search.candidates + 1), 1);
    // Searches one coarse step either side of the winner. Since best carries over, a result of 0
    // means the coarse cut stands.
    const size_t fine = best_cut(a, b, std::max(lo - 1, cut - std::min(cut, step)), std::min(hi + 1, cut + step),
                                 whole, best);
    if (fine) cut = fine;
    Histogram left;
    left.add(symbols.data() + a, cut - a);
    Histogram right = whole;
    right.subtract(left);
    // A tie keeps the block whole.
    if (exact(left, a, cut) + exact(right, cut, b) >= exact(whole, a, b)) return;
    // Recording the cut between the two recursive calls keeps points ascending.
    split(a, cut);
    points.push_back(cut);
    split(cut, b);
  }
};

}  // namespace

std::vector<size_t> split_points(const LzSymbols& symbols, const SplitSearch& search) {
  // Prefix sums with one extra entry, so the input bytes of any range [a, b) are a single
  // subtraction.
  std::vector<size_t> bytes_before(symbols.size() + 1, 0);
  for (size_t i = 0; i < symbols.size(); ++i) bytes_before[i + 1] = bytes_before[i] + symbol_bytes(symbols[i]);
  Splitter s{symbols, bytes_before, search, {}};
  s.split(0, symbols.size());
  return s.points;
}

}  // namespace deflater
