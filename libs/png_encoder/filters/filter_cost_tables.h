// Constant cost tables of the heuristic filter strategies.
#pragma once
#include <array>
#include <cstdint>

namespace filter_costs {

// Estimated cost of a residual byte: small magnitudes (either sign) are cheap after deflate.
constexpr uint32_t base_cost_of(unsigned b) {
  if (b == 0) return 2;
  if (b == 1 || b == 255) return 4;
  const unsigned d = b < 128 ? b : 256 - b;
  return d < 4 ? 6 : d < 8 ? 8 : d < 16 ? 10 : d < 32 ? 12 : d < 64 ? 14 : 16;
}

constexpr std::array<uint32_t, 256> make_base_cost() {
  std::array<uint32_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) t[b] = base_cost_of(b);
  return t;
}

constexpr std::array<uint32_t, 256> base_cost = make_base_cost();

// ilog2i(n) = n * k + 2 * (n - 2^k), k = floor(log2 n); 0 for n = 0. An integer stand-in for
// n * log2(n) used by the entropy strategy.
constexpr uint64_t ilog2i(uint64_t n) {
  if (n == 0) return 0;
  unsigned k = 0;
  while ((n >> (k + 1)) != 0) ++k;
  return n * k + 2 * (n - (uint64_t{1} << k));
}

}  // namespace filter_costs
