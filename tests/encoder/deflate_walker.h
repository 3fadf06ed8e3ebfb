// A small independent reader of raw deflate streams for tests: lists the blocks and whether they
// use back-references (lengths/distances), without trusting the engine's code. Also counts where
// each block's bits go (header, literals, matches), for the benches.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace deflate_walker {

// Reads a raw deflate stream without producing its output and records what each block holds. walk
// takes the type bits through Reader, then either skips a stored block or builds two Code tables
// and lets walk_huffman count symbols until the end-of-block code. One Reader serves all steps, so
// its bit position carries over from block to block, and differences of it give the bit counts.
// walk returns false at the first error, with the blocks completed before it still in the vector.
struct Block {
  unsigned type = 0;  // 0 stored, 1 fixed, 2 dynamic
  bool final = false;
  size_t literals = 0;
  size_t matches = 0;
  // Bits spent on the block header (type bits, code tables or stored lengths and padding), on
  // literals (stored bytes count as literals), on matches (length and distance codes with their
  // extra bits) and on the end-of-block code.
  size_t header_bits = 0;
  size_t literal_bits = 0;
  size_t match_bits = 0;
  // Stays 0 for stored blocks, which have no such code; the four counts add up to the block's full
  // length in bits.
  size_t end_bits = 0;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Takes the lowest bit of each byte first: with 0x05, bits(1) gives 1 and then bits(2) gives 2.
  // With n of 0 it succeeds and gives 0, which symbols without extra bits rely on.
  bool bits(unsigned n, unsigned* out) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i) {
      if (pos_ >= size_ * 8) return false;
      v |= ((data_[pos_ >> 3] >> (pos_ & 7)) & 1u) << i;
      ++pos_;
    }
    *out = v;
    return true;
  }
  void align() { pos_ = (pos_ + 7) & ~size_t{7}; }
  size_t byte_pos() const { return pos_ / 8; }
  // Does not check the end, so the caller must test in_range afterwards.
  void skip_bytes(size_t n) { pos_ += n * 8; }
  bool in_range() const { return pos_ <= size_ * 8; }
  size_t bit_pos() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Canonical Huffman code: counts per length and symbols in code order.
struct Code {
  std::vector<unsigned> count = std::vector<unsigned>(16, 0);
  std::vector<unsigned> symbol;
  // Must run once on a fresh Code, since it adds to count. Lengths {2, 1, 3, 3} give symbol {1, 0,
  // 2, 3}: shorter codes first, equal lengths in symbol order.
  bool build(const std::vector<unsigned>& lengths) {
    for (unsigned l : lengths) ++count[l];
    count[0] = 0;
    std::vector<unsigned> offs(16, 0);
    for (unsigned l = 1; l < 16; ++l) offs[l] = offs[l - 1] + count[l - 1];
    symbol.assign(lengths.size(), 0);
    for (unsigned s = 0; s < lengths.size(); ++s)
      if (lengths[s]) symbol[offs[lengths[s]]++] = s;
    return true;
  }
  // Adds one bit at a time; first is the lowest code of the current length and index its slot in
  // symbol. With lengths {2, 1, 3, 3}, bits 1 and 0 make code 2, first is 2 and index 1, so the
  // result is symbol[1] = 0.
  bool decode(Reader& r, unsigned* out) const {
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len < 16; ++len) {
      unsigned bit;
      if (!r.bits(1, &bit)) return false;
      code |= static_cast<int>(bit);
      const int c = static_cast<int>(count[len]);
      if (code - c < first) {
        *out = symbol[index + (code - first)];
        return true;
      }
      index += c;
      first += c;
      first <<= 1;
      code <<= 1;
    }
    return false;
  }
};

inline bool walk_huffman(Reader& r, const Code& lit, const Code& dist, Block& b) {
  static const unsigned kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const unsigned kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  for (;;) {
    unsigned sym, extra;
    const size_t start = r.bit_pos();
    if (!lit.decode(r, &sym)) return false;
    if (sym < 256) {
      ++b.literals;
      b.literal_bits += r.bit_pos() - start;
    } else if (sym == 256) {
      b.end_bits += r.bit_pos() - start;
      return true;
    } else {
      // The fixed code also has symbols 286 and 287, so the range test must come before the table
      // lookup.
      if (sym > 285 || !r.bits(kLenExtra[sym - 257], &extra)) return false;
      unsigned d;
      if (!dist.decode(r, &d) || d > 29 || !r.bits(kDistExtra[d], &extra)) return false;
      ++b.matches;
      b.match_bits += r.bit_pos() - start;
    }
  }
}

// Lists the blocks of a raw deflate stream; false when the stream is malformed or truncated.
inline bool walk(const uint8_t* data, size_t size, std::vector<Block>& blocks) {
  Reader r(data, size);
  for (;;) {
    Block b;
    unsigned final, type;
    const size_t start = r.bit_pos();
    if (!r.bits(1, &final) || !r.bits(2, &type)) return false;
    b.final = final != 0;
    b.type = type;
    if (type == 0) {
      // The length field starts on a byte boundary. The padding counts as header, so a stored
      // block that itself starts on a byte has 3 + 5 + 32 = 40 header bits.
      r.align();
      unsigned len, nlen;
      if (!r.bits(16, &len) || !r.bits(16, &nlen) || (len ^ 0xFFFFu) != nlen) return false;
      b.header_bits = r.bit_pos() - start;
      r.skip_bytes(len);
      if (!r.in_range()) return false;
      b.literals = len;
      b.literal_bits = size_t{len} * 8;
    } else if (type == 1) {
      std::vector<unsigned> l(288), d(30, 5);
      for (unsigned i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
      Code lit, dist;
      lit.build(l);
      dist.build(d);
      b.header_bits = r.bit_pos() - start;
      if (!walk_huffman(r, lit, dist, b)) return false;
    } else if (type == 2) {
      unsigned hlit, hdist, hclen;
      if (!r.bits(5, &hlit) || !r.bits(5, &hdist) || !r.bits(4, &hclen)) return false;
      static const unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      std::vector<unsigned> cl(19, 0);
      for (unsigned i = 0; i < hclen + 4; ++i)
        if (!r.bits(3, &cl[kOrder[i]])) return false;
      Code clc;
      clc.build(cl);
      std::vector<unsigned> lengths;
      // Literal and distance lengths form one sequence, since a repeat may run across the border
      // between them; they are split only afterwards.
      while (lengths.size() < hlit + 257 + hdist + 1) {
        unsigned sym, rep;
        if (!clc.decode(r, &sym)) return false;
        if (sym < 16) {
          lengths.push_back(sym);
        } else if (sym == 16) {
          if (lengths.empty() || !r.bits(2, &rep)) return false;
          lengths.insert(lengths.end(), rep + 3, lengths.back());
        } else if (sym == 17) {
          if (!r.bits(3, &rep)) return false;
          lengths.insert(lengths.end(), rep + 3, 0);
        } else {
          // Only symbol 18 is left here: it stands for 11 to 138 zeros, where 17 gives 3 to 10.
          if (!r.bits(7, &rep)) return false;
          lengths.insert(lengths.end(), rep + 11, 0);
        }
      }
      Code lit, dist;
      lit.build(std::vector<unsigned>(lengths.begin(), lengths.begin() + hlit + 257));
      dist.build(std::vector<unsigned>(lengths.begin() + hlit + 257, lengths.end()));
      b.header_bits = r.bit_pos() - start;
      if (!walk_huffman(r, lit, dist, b)) return false;
    } else {
      return false;
    }
    blocks.push_back(b);
    if (b.final) return true;
  }
}

}  // namespace deflate_walker
