// The two steps every match search repeats: hashing the next three bytes and measuring how far
// two positions agree.
#pragma once
#include <cstdint>
#include <cstring>

namespace deflater {

// A multiplicative hash of the three bytes at p, in `Bits` bits.
template <int Bits>
inline uint32_t hash3(const uint8_t* p) {
  const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  return (v * 2654435761u) >> (32 - Bits);
}

// Common prefix length of a and b, at most limit; eight bytes a step.
inline unsigned common_length(const uint8_t* a, const uint8_t* b, unsigned limit) {
  unsigned n = 0;
  while (n + 8 <= limit) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (const uint64_t d = x ^ y) return n + unsigned(__builtin_ctzll(d) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace deflater
