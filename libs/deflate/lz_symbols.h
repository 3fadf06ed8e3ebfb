// A parse as a list of symbols, and the symbol counts that price it.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "libs/deflate/deflate_tables.h"

namespace deflater {

// A literal byte (distance 0, value in `length`) or a match of `length` bytes at `distance`.
struct LzSymbol {
  uint16_t length;
  uint16_t distance;
};

// Both fields hold their whole range: a literal byte or a length up to 258, a distance up to 32768.
static_assert(kMaxMatch <= 0xFFFF && kWindow <= 0xFFFF, "LzSymbol fields are 16 bits");
static_assert(sizeof(LzSymbol) == 4, "a parse holds one LzSymbol per symbol: keep it packed");

using LzSymbols = std::vector<LzSymbol>;

struct Histogram {
  uint32_t litlen[kLitLenSymbols];
  uint32_t dist[kDistSymbols];

  Histogram() { clear(); }
  void clear() {
    std::memset(litlen, 0, sizeof(litlen));
    std::memset(dist, 0, sizeof(dist));
  }
  void add(const LzSymbol& s) {
    if (s.distance == 0) {
      ++litlen[s.length];
    } else {
      ++litlen[257 + length_code(s.length)];
      ++dist[distance_code(s.distance)];
    }
  }
  void add(const LzSymbol* s, size_t count) {
    for (size_t i = 0; i < count; ++i) add(s[i]);
  }
  void add(const Histogram& o) {
    for (int i = 0; i < kLitLenSymbols; ++i) litlen[i] += o.litlen[i];
    for (int i = 0; i < kDistSymbols; ++i) dist[i] += o.dist[i];
  }
  void subtract(const Histogram& o) {
    for (int i = 0; i < kLitLenSymbols; ++i) litlen[i] -= o.litlen[i];
    for (int i = 0; i < kDistSymbols; ++i) dist[i] -= o.dist[i];
  }
};

// Input bytes a symbol covers.
inline size_t symbol_bytes(const LzSymbol& s) { return s.distance ? s.length : 1; }

}  // namespace deflater
