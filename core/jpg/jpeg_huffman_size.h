// Size of the optimal JPEG Huffman coding of a symbol histogram: code lengths limited to 16 bits
// with one code point left unused (a code of all ones is not allowed), as optimised tables are
// built by the JPEG standard's procedure.
#pragma once
#include <cstdint>

struct HuffmanSize {
  uint64_t bits = 0;     // coded bits of all symbols (extra bits not included)
  unsigned symbols = 0;  // symbols present, which the table definition lists
};

HuffmanSize huffman_size(const uint32_t frequencies[256]);
