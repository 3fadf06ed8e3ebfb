/*
 * Walks a raw deflate stream block by block without producing output, and collects the literal
 * code lengths of each dynamic block. One bit reader carries the position through the whole walk.
 * Two Huffman tables are rebuilt for each compressed block and used to step over its symbols,
 * since only decoding them shows where the next block begins. A failed read or an invalid code
 * returns false up to the entry point, which turns a failed allocation into false as well.
 */
#include "libs/png_encoder/palette_order/block_code_lengths.h"

#include <algorithm>
#include <new>

namespace {

constexpr unsigned kLitLenCodes = 288;  // 286 and 287 take part in the fixed code only
constexpr unsigned kDistCodes = 32;
constexpr unsigned kLiterals = 256;
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kMostLitLen = 286;
constexpr unsigned kMostDist = 30;

constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Least significant bit first, as deflate packs its bits. Bits past the end read as zero, and
// taking them fails.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size), bits_(size * 8) {}

  // The next 25 bits or more (zero past the end), without taking them.
  uint32_t window() const {
    const size_t byte = pos_ >> 3;
    uint32_t v = 0;
    // Four bytes less at most 7 bits already taken leave 25; the longest request here is 16.
    for (unsigned i = 0; i < 4 && byte + i < size_; ++i) v |= uint32_t{data_[byte + i]} << (8 * i);
    return v >> (pos_ & 7);
  }
  bool skip(unsigned n) {
    // pos_ never passes bits_, so the subtraction cannot wrap.
    if (bits_ - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  bool take(unsigned n, unsigned* out) {
    *out = window() & ((1u << n) - 1);
    return skip(n);
  }
  bool skip_bytes(size_t n) {
    // Dividing what is left avoids 8 * n, which could overflow.
    if ((bits_ - pos_) / 8 < n) return false;
    pos_ += 8 * n;
    return true;
  }
  void align() { pos_ = pos_ + 7 < bits_ ? (pos_ + 7) & ~size_t{7} : bits_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t bits_;
  size_t pos_ = 0;
};

// A canonical Huffman code as a table indexed by the next kBits bits of the stream. Entries hold
// the symbol and its code length; length 0 marks bits that start no code.
template <unsigned kBits>
class HuffmanTable {
 public:
  HuffmanTable() : entry_(size_t{1} << kBits, 0) {}

  // False when the lengths ask for more codes than exist (an incomplete code is accepted: its
  // unused bit patterns fail to decode).
  bool build(const uint8_t* lengths, unsigned count) {
    unsigned per_length[16] = {};
    for (unsigned s = 0; s < count; ++s) ++per_length[lengths[s]];
    per_length[0] = 0;
    int left = 1;
    for (unsigned l = 1; l <= kBits; ++l) {
      // left counts the codes of length l still free. Three codes of length 1 give 2 - 3 = -1, too
      // many.
      left = 2 * left - int(per_length[l]);
      if (left < 0) return false;
    }
    unsigned next[16] = {};
    for (unsigned l = 1, code = 0; l <= kBits; ++l) {
      // Lengths 2, 1, 2 for symbols 0, 1, 2 give next[1] = 0 and next[2] = (0 + 1) << 1 = 2, so
      // the codes are 10, 0 and 11.
      code = (code + per_length[l - 1]) << 1;
      next[l] = code;
    }
    std::fill(entry_.begin(), entry_.end(), uint16_t{0});
    for (unsigned s = 0; s < count; ++s) {
      const unsigned l = lengths[s];
      if (l == 0) continue;
      const unsigned code = next[l]++;
      unsigned reversed = 0;
      // A code is sent from its top bit, but the first bit read is the lowest of the table index.
      for (unsigned b = 0; b < l; ++b) reversed |= ((code >> b) & 1u) << (l - 1 - b);
      const uint16_t e = uint16_t(s | (l << 12));
      // The bits above the code belong to whatever follows it, so every value of them gets the
      // entry: code 10 reverses to 01 and fills indexes 1, 5, 9 and so on.
      for (size_t i = reversed; i < entry_.size(); i += size_t{1} << l) entry_[i] = e;
    }
    return true;
  }

  bool decode(BitReader& r, unsigned* symbol) const {
    const uint16_t e = entry_[r.window() & ((1u << kBits) - 1)];
    const unsigned length = e >> 12;
    *symbol = e & 0xFFFu;
    // The zeros past the end may look like a code; skip refuses one that needs more bits than are
    // left.
    return length != 0 && r.skip(length);
  }

 private:
  std::vector<uint16_t> entry_;
};

using CodeTable = HuffmanTable<15>;

// Reads the code lengths of a dynamic header into lengths (literal/length codes, then distance
// codes) and their counts.
bool read_dynamic_header(BitReader& r, uint8_t* lengths, unsigned* litlen_count, unsigned* dist_count) {
  unsigned hlit, hdist, hclen;
  if (!r.take(5, &hlit) || !r.take(5, &hdist) || !r.take(4, &hclen)) return false;
  *litlen_count = hlit + 257;
  *dist_count = hdist + 1;
  // The fields can reach 288 and 32. Refusing more than 286 and 30 also keeps total within the
  // caller's array.
  if (*litlen_count > kMostLitLen || *dist_count > kMostDist) return false;
  uint8_t code_lengths[19] = {};
  // Lengths that are not sent stay 0, meaning no code.
  for (unsigned i = 0; i < hclen + 4; ++i) {
    unsigned v;
    if (!r.take(3, &v)) return false;
    code_lengths[kCodeLengthOrder[i]] = uint8_t(v);
  }
  HuffmanTable<7> code_length_code;
  if (!code_length_code.build(code_lengths, 19)) return false;
  const unsigned total = *litlen_count + *dist_count;
  unsigned n = 0;
  // Both sets of lengths form one sequence, so a repeat may run from the literal/length codes into
  // the distance codes.
  while (n < total) {
    unsigned sym, repeat;
    if (!code_length_code.decode(r, &sym)) return false;
    if (sym < 16) {
      lengths[n++] = uint8_t(sym);
      continue;
    }
    uint8_t value = 0;
    if (sym == 16) {
      if (n == 0 || !r.take(2, &repeat)) return false;
      value = lengths[n - 1];
      repeat += 3;
    } else if (sym == 17) {
      if (!r.take(3, &repeat)) return false;
      repeat += 3;
    } else {
      if (!r.take(7, &repeat)) return false;
      // Extra bits of 5 give 16 zeros.
      repeat += 11;
    }
    if (repeat > total - n) return false;
    for (unsigned i = 0; i < repeat; ++i) lengths[n++] = value;
  }
  // Without an end-of-block code the coded data could never finish.
  return lengths[kEndOfBlock] != 0;
}

// Walks the coded data of a block up to its end-of-block code.
bool skip_coded_data(BitReader& r, const CodeTable& litlen, const CodeTable& dist) {
  for (;;) {
    unsigned sym, extra;
    if (!litlen.decode(r, &sym)) return false;
    if (sym < kLiterals) continue;
    if (sym == kEndOfBlock) return true;
    // Extra bits are taken only to move past them: symbol 265 reads entry 8, one bit. Symbols 286
    // and 287 have no entry, so they are refused before the lookup.
    if (sym >= kMostLitLen || !r.take(kLengthExtra[sym - 257], &extra)) return false;
    if (!dist.decode(r, &sym) || sym >= kMostDist || !r.take(kDistExtra[sym], &extra)) return false;
  }
}

bool walk(const uint8_t* data, size_t size, std::vector<LiteralLengths>& blocks) {
  BitReader r(data, size);
  CodeTable litlen, dist;
  for (;;) {
    unsigned final, type;
    if (!r.take(1, &final) || !r.take(2, &type)) return false;
    if (type == 0) {
      r.align();
      unsigned len, nlen;
      if (!r.take(16, &len) || !r.take(16, &nlen) || (len ^ 0xFFFFu) != nlen || !r.skip_bytes(len)) return false;
    } else if (type == 1) {
      uint8_t lengths[kLitLenCodes + kDistCodes];
      for (unsigned i = 0; i < kLitLenCodes; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
      for (unsigned i = 0; i < kDistCodes; ++i) lengths[kLitLenCodes + i] = 5;
      if (!litlen.build(lengths, kLitLenCodes) || !dist.build(lengths + kLitLenCodes, kDistCodes) ||
          !skip_coded_data(r, litlen, dist))
        return false;
    } else if (type == 2) {
      uint8_t lengths[kMostLitLen + kMostDist] = {};
      unsigned litlen_count, dist_count;
      if (!read_dynamic_header(r, lengths, &litlen_count, &dist_count)) return false;
      if (!litlen.build(lengths, litlen_count) || !dist.build(lengths + litlen_count, dist_count)) return false;
      LiteralLengths literal;
      for (unsigned i = 0; i < kLiterals; ++i) literal[i] = lengths[i];
      // Added before the coded data is walked, so a block whose data turns out broken still has
      // its entry.
      blocks.push_back(literal);
      if (!skip_coded_data(r, litlen, dist)) return false;
    } else {
      return false;
    }
    if (final) return true;
  }
}

}  // namespace

bool read_literal_code_lengths(const uint8_t* data, size_t size, std::vector<LiteralLengths>& blocks) {
  blocks.clear();
  try {
    return walk(data, size, blocks);
  } catch (const std::bad_alloc&) {
    return false;
  }
}
