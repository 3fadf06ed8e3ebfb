// The fixed tables of the deflate format: length and distance codes, their extra bits, and the
// order in which a dynamic header sends the code-length code.
#pragma once
#include <cstdint>

namespace deflater {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kWindow = 32768;
constexpr int kLitLenSymbols = 286;  // 0..255 literals, 256 end of block, 257..285 lengths
constexpr int kDistSymbols = 30;
constexpr int kCodeLengthSymbols = 19;
constexpr int kEndOfBlock = 256;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// Length code index (0..28) of every match length 0..258 (0 for lengths below 3), built once at
// compile time: the parse and the histograms look it up for every match.
struct LengthCodeTable {
  uint8_t code[kMaxMatch + 1];
  constexpr LengthCodeTable() : code() {
    int c = 0;
    for (int length = kMinMatch; length <= kMaxMatch; ++length) {
      while (c < 28 && kLengthBase[c + 1] <= length) ++c;
      code[length] = uint8_t(c);
    }
  }
};
inline constexpr LengthCodeTable kLengthCodes{};

// Length code index (0..28) of a match length 3..258.
inline int length_code(int length) { return kLengthCodes.code[length]; }

// Distance code (0..29) of a distance 1..32768, from the position of the highest bit.
inline int distance_code(int distance) {
  const unsigned x = unsigned(distance - 1);
  if (x < 4) return int(x);
  const int msb = 31 - __builtin_clz(x);
  return 2 * msb + int((x >> (msb - 1)) & 1u);
}

// Code-length limits of a dynamic block.
constexpr int kMaxCodeLength = 15;
constexpr int kMaxCodeLengthCodeLength = 7;

}  // namespace deflater
