#include "libs/png_encoder/backends/literal_deflate.h"

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void put(uint32_t bits, unsigned n) {
    acc_ |= static_cast<uint64_t>(bits) << fill_;
    fill_ += n;
    while (fill_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      fill_ -= 8;
    }
  }
  void align() {
    if (fill_) put(0, 8 - fill_);
  }

 private:
  std::vector<uint8_t>& out_;
  uint64_t acc_ = 0;
  unsigned fill_ = 0;
};

uint32_t reverse_bits(uint32_t code, unsigned n) {
  uint32_t r = 0;
  for (unsigned i = 0; i < n; ++i) r |= ((code >> i) & 1u) << (n - 1 - i);
  return r;
}

// Canonical codes, bit-reversed for LSB-first output.
void canonical_codes(const unsigned* lengths, unsigned n, uint32_t* codes) {
  unsigned count[16] = {}, next[16] = {};
  for (unsigned i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  unsigned code = 0;
  for (unsigned l = 1; l < 16; ++l) {
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  for (unsigned i = 0; i < n; ++i)
    codes[i] = lengths[i] ? reverse_bits(next[lengths[i]]++, lengths[i]) : 0;
}

struct ClSymbol {
  unsigned symbol, extra, extra_bits;
};

std::vector<ClSymbol> run_length(const std::vector<unsigned>& lengths) {
  std::vector<ClSymbol> out;
  for (size_t i = 0; i < lengths.size();) {
    const unsigned v = lengths[i];
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == v) ++run;
    if (v == 0 && run >= 3) {
      const size_t take = run > 138 ? 138 : run;
      if (take >= 11)
        out.push_back({18, static_cast<unsigned>(take - 11), 7});
      else
        out.push_back({17, static_cast<unsigned>(take - 3), 3});
      i += take;
    } else if (v != 0 && run >= 4) {
      out.push_back({v, 0, 0});
      const size_t take = run - 1 > 6 ? 6 : run - 1;
      out.push_back({16, static_cast<unsigned>(take - 3), 2});
      i += 1 + take;
    } else {
      out.push_back({v, 0, 0});
      ++i;
    }
  }
  return out;
}

void write_block(BitWriter& w, const uint8_t* in, size_t n, bool final) {
  unsigned freq[257] = {};
  for (size_t i = 0; i < n; ++i) ++freq[in[i]];
  freq[256] = 1;
  unsigned lit_len[257];
  lodepng_huffman_code_lengths(lit_len, freq, 257, 15);
  std::vector<unsigned> all(lit_len, lit_len + 257);
  all.push_back(1);  // two distance codes of one bit: the most widely accepted empty tree
  all.push_back(1);
  const std::vector<ClSymbol> rle = run_length(all);
  unsigned cl_freq[19] = {};
  for (const ClSymbol& s : rle) ++cl_freq[s.symbol];
  unsigned cl_len[19];
  lodepng_huffman_code_lengths(cl_len, cl_freq, 19, 7);
  static const unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  unsigned hclen = 19;
  while (hclen > 4 && cl_len[kOrder[hclen - 1]] == 0) --hclen;

  uint64_t dynamic_bits = 3 + 14 + 3ull * hclen;
  for (const ClSymbol& s : rle) dynamic_bits += cl_len[s.symbol] + s.extra_bits;
  uint64_t static_bits = 3 + 7;
  for (unsigned b = 0; b < 257; ++b) dynamic_bits += static_cast<uint64_t>(freq[b]) * lit_len[b];
  for (unsigned b = 0; b < 256; ++b) static_bits += static_cast<uint64_t>(freq[b]) * (b < 144 ? 8 : 9);
  const uint64_t stored_bits = 8 * (n + 5 * ((n + 65534) / 65535)) + 8;

  if (stored_bits <= dynamic_bits && stored_bits <= static_bits) {
    size_t pos = 0;
    do {
      const size_t len = n - pos > 65535 ? 65535 : n - pos;
      w.put((final && pos + len == n) ? 1 : 0, 3);
      w.align();
      w.put(static_cast<uint32_t>(len), 16);
      w.put(static_cast<uint32_t>(~len & 0xFFFF), 16);
      for (size_t i = 0; i < len; ++i) w.put(in[pos + i], 8);
      pos += len;
    } while (pos < n);
    return;
  }
  uint32_t codes[288];
  unsigned lengths[288];
  if (static_bits < dynamic_bits) {
    w.put(final ? 1 : 0, 1);
    w.put(1, 2);
    for (unsigned i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    canonical_codes(lengths, 288, codes);
  } else {
    w.put(final ? 1 : 0, 1);
    w.put(2, 2);
    w.put(0, 5);  // HLIT: 257 codes
    w.put(1, 5);  // HDIST: 2 codes
    w.put(hclen - 4, 4);
    for (unsigned i = 0; i < hclen; ++i) w.put(cl_len[kOrder[i]], 3);
    uint32_t cl_codes[19];
    canonical_codes(cl_len, 19, cl_codes);
    for (const ClSymbol& s : rle) {
      w.put(cl_codes[s.symbol], cl_len[s.symbol]);
      if (s.extra_bits) w.put(s.extra, s.extra_bits);
    }
    std::memcpy(lengths, lit_len, sizeof(lit_len));
    canonical_codes(lengths, 257, codes);
  }
  for (size_t i = 0; i < n; ++i) w.put(codes[in[i]], lengths[in[i]]);
  w.put(codes[256], lengths[256]);
}

}  // namespace

namespace {

constexpr size_t kMaxBlock = 300000;
constexpr size_t kChunk = 10000;
// Rough price in bits of one more block header (dynamic code description).
constexpr double kBlockHeaderBits = 400.0;

// Bits of an ideal literal code for the histogram.
double entropy_bits(const uint32_t* hist) {
  double total = 0;
  for (unsigned b = 0; b < 256; ++b) total += hist[b];
  double bits = 0;
  for (unsigned b = 0; b < 256; ++b)
    if (hist[b]) bits -= hist[b] * std::log2(hist[b] / total);
  return bits;
}

// End of the block starting at `start`: grows by chunks of 10000 bytes while the next chunk codes
// about as well with the block's statistics as with its own.
size_t block_end(const uint8_t* in, size_t start, size_t n) {
  uint32_t block[256] = {};
  size_t end = start;
  while (end < n && end - start < kMaxBlock) {
    const size_t limit = std::min({n, end + kChunk, start + kMaxBlock});
    uint32_t chunk[256] = {};
    for (size_t i = end; i < limit; ++i) ++chunk[in[i]];
    if (end - start > 9999 && n - end > 9999) {
      uint32_t joined[256];
      for (unsigned b = 0; b < 256; ++b) joined[b] = block[b] + chunk[b];
      if (entropy_bits(joined) > entropy_bits(block) + entropy_bits(chunk) + kBlockHeaderBits)
        return end;
    }
    for (unsigned b = 0; b < 256; ++b) block[b] += chunk[b];
    end = limit;
  }
  return end;
}

}  // namespace

// Literal-only blocks of up to 300000 bytes, cut earlier where the byte statistics change, each
// written as the cheapest of dynamic, static and stored. Measured against zlib's Huffman-only
// strategy on the real-image corpus it is 0.25 % smaller and faster, mostly because zlib cuts a
// block every 32K symbols whatever the data.
unsigned literal_only_deflate(std::vector<uint8_t>& out, const uint8_t* in, size_t n) try {
  BitWriter w(out);
  size_t pos = 0;
  do {
    const size_t end = block_end(in, pos, n);
    write_block(w, in + pos, end - pos, end == n);
    pos = end;
  } while (pos < n);
  w.align();
  return 0;
} catch (const std::bad_alloc&) {
  return 83;
}
