#include "libs/deflate/block_writer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "libs/deflate/huffman_lengths.h"

namespace deflater {

namespace {

constexpr size_t kMaxStored = 65535;

// A dynamic block's codes and the run-length coded code-length sequence of its header.
struct DynamicCode {
  uint8_t litlen_lengths[kLitLenSymbols];
  uint8_t dist_lengths[kDistSymbols];
  uint8_t cl_lengths[kCodeLengthSymbols];
  int hlit = 257;
  int hdist = 1;
  int hclen = 4;
  std::vector<uint16_t> rle;  // symbol | extra value << 5
  size_t header_bits = 0;
};

constexpr int kRleExtraBits[3] = {2, 3, 7};

void push_rle(std::vector<uint16_t>& rle, uint32_t* cl_freq, int symbol, int extra = 0) {
  rle.push_back(uint16_t(symbol | (extra << 5)));
  ++cl_freq[symbol];
}

// The run-length coded code lengths of a header and the code that sends them.
struct HeaderCode {
  std::vector<uint16_t> rle;  // symbol | extra value << 5
  uint8_t cl_lengths[kCodeLengthSymbols];
  int hclen = 4;
  size_t bits = 0;
};

void header_for(const uint8_t* seq, int total, bool use16, bool use17, bool use18, HeaderCode& h) {
  uint32_t cl_freq[kCodeLengthSymbols] = {0};
  for (int i = 0; i < total;) {
    const uint8_t v = seq[i];
    int run = 1;
    while (i + run < total && seq[i + run] == v) ++run;
    i += run;
    if (v == 0) {
      while (use18 && run >= 11) {
        const int r = std::min(run, 138);
        push_rle(h.rle, cl_freq, 18, r - 11);
        run -= r;
      }
      while (use17 && run >= 3) {
        const int r = std::min(run, 10);
        push_rle(h.rle, cl_freq, 17, r - 3);
        run -= r;
      }
    } else if (use16 && run >= 4) {
      push_rle(h.rle, cl_freq, v);
      --run;
      while (run >= 3) {
        const int r = std::min(run, 6);
        push_rle(h.rle, cl_freq, 16, r - 3);
        run -= r;
      }
    }
    for (; run > 0; --run) push_rle(h.rle, cl_freq, v);
  }
  if (std::count_if(cl_freq, cl_freq + kCodeLengthSymbols, [](uint32_t f) { return f != 0; }) < 2) {
    // A one-symbol code-length code is incomplete; give it a partner that is never sent.
    if (!cl_freq[0]) cl_freq[0] = 1; else cl_freq[1] = 1;
  }
  huffman_lengths(cl_freq, kCodeLengthSymbols, kMaxCodeLengthCodeLength, h.cl_lengths);
  h.hclen = kCodeLengthSymbols;
  while (h.hclen > 4 && !h.cl_lengths[kCodeLengthOrder[h.hclen - 1]]) --h.hclen;
  size_t bits = 3 + 5 + 5 + 4 + 3 * size_t(h.hclen);
  for (const uint16_t r : h.rle) {
    const int s = r & 31;
    bits += h.cl_lengths[s];
    if (s >= 16) bits += size_t(kRleExtraBits[s - 16]);
  }
  h.bits = bits;
}

size_t data_bits(const Histogram& h, const uint8_t* litlen_lengths, const uint8_t* dist_lengths);

// Counts made flatter for the header's sake: runs of neighbouring symbols whose counts lie within
// `tolerance` of the run's mean all get that mean, so that their code lengths come out equal and
// the header's repeat codes send them cheaply. Used symbols stay used, unused ones unused.
void flatten_counts(const uint32_t* in, int n, double tolerance, uint32_t* out) {
  std::copy(in, in + n, out);
  if (tolerance <= 0.0) return;
  int start = 0;
  while (start < n) {
    const bool used = in[start] != 0;
    double sum = in[start];
    int end = start + 1;
    while (end < n && (in[end] != 0) == used) {
      const double mean = sum / double(end - start);
      if (used && std::abs(double(in[end]) - mean) > tolerance * mean) break;
      sum += in[end];
      ++end;
    }
    if (used && end - start >= 3) {
      const uint32_t mean = std::max<uint32_t>(1, uint32_t(sum / double(end - start) + 0.5));
      std::fill(out + start, out + end, mean);
    }
    start = end;
  }
}

void code_lengths(const uint32_t* litlen, const uint32_t* dist, DynamicCode& code) {
  huffman_lengths(litlen, kLitLenSymbols, kMaxCodeLength, code.litlen_lengths);
  huffman_lengths(dist, kDistSymbols, kMaxCodeLength, code.dist_lengths);
  code.hlit = kLitLenSymbols;
  while (code.hlit > 257 && !code.litlen_lengths[code.hlit - 1]) --code.hlit;
  code.hdist = kDistSymbols;
  while (code.hdist > 1 && !code.dist_lengths[code.hdist - 1]) --code.hdist;

  uint8_t seq[kLitLenSymbols + kDistSymbols];
  const int total = code.hlit + code.hdist;
  std::copy(code.litlen_lengths, code.litlen_lengths + code.hlit, seq);
  std::copy(code.dist_lengths, code.dist_lengths + code.hdist, seq + code.hlit);
  // Each repeat symbol may help or hurt the code-length code; all eight mixes are tried.
  HeaderCode best;
  for (unsigned use = 0; use < 8; ++use) {
    HeaderCode h;
    header_for(seq, total, (use & 1) != 0, (use & 2) != 0, (use & 4) != 0, h);
    if (use == 0 || h.bits < best.bits) best = std::move(h);
  }
  code.rle = std::move(best.rle);
  std::copy(best.cl_lengths, best.cl_lengths + kCodeLengthSymbols, code.cl_lengths);
  code.hclen = best.hclen;
  code.header_bits = best.bits;
}

// Counts raised to a floor of total >> shift (shift 0: no floor), and short gaps of unused
// symbols between used ones filled with it: the rare symbols then share one code length, and a
// gap takes that length instead of breaking the run, so the header sends them as a few repeat
// codes. Unused symbols outside such gaps stay unused.
constexpr int kLongestFilledGap = 8;

void floor_counts(const uint32_t* in, int n, unsigned shift, uint32_t* out) {
  std::copy(in, in + n, out);
  if (shift == 0) return;
  uint64_t total = 0;
  for (int i = 0; i < n; ++i) total += in[i];
  const uint32_t floor = std::max<uint32_t>(1, uint32_t(total >> shift));
  int last_used = -1;
  for (int i = 0; i < n; ++i) {
    if (!in[i]) continue;
    out[i] = std::max(in[i], floor);
    if (last_used >= 0 && i - last_used - 1 <= kLongestFilledGap) std::fill(out + last_used + 1, out + i, floor);
    last_used = i;
  }
}

// Shifts of the floored counts and tolerances of the flattened counts whose combinations are
// tried beside the exact counts. Flatter codes cost data bits and save header bits: on small
// blocks the header is a tenth of the block or more.
constexpr unsigned kFloorShifts[] = {0, 6, 7, 8, 9, 10, 11, 12};
constexpr double kFlatten[] = {0.0, 0.1, 0.25, 0.5, 1.0};
// Blocks whose data outweighs the header this many times over keep the optimal code: the header
// is too small a share there for a flatter code to pay back its search.
constexpr size_t kFlatterHeaderShare = 64;

// The code of a block: the optimal lengths of its counts or, when `flatter` is set, whichever of
// the flatter variants gives the fewest bits for header and data together.
void build_dynamic(const Histogram& hist, DynamicCode& code, bool flatter = false) {
  uint32_t litlen[kLitLenSymbols];
  uint32_t dist[kDistSymbols];
  std::copy(hist.litlen, hist.litlen + kLitLenSymbols, litlen);
  std::copy(hist.dist, hist.dist + kDistSymbols, dist);
  litlen[kEndOfBlock] = 1;
  // Two used symbols per code keep every code complete, which every inflater accepts.
  if (std::count_if(litlen, litlen + kLitLenSymbols, [](uint32_t f) { return f != 0; }) < 2)
    litlen[0] = 1;
  int used_dist = int(std::count_if(dist, dist + kDistSymbols, [](uint32_t f) { return f != 0; }));
  if (used_dist < 2) {
    if (!dist[0]) dist[0] = 1; else dist[1] = 1;
  }
  code_lengths(litlen, dist, code);
  if (!flatter) return;
  const size_t exact_data = data_bits(hist, code.litlen_lengths, code.dist_lengths);
  if (exact_data > kFlatterHeaderShare * code.header_bits) return;
  size_t best = code.header_bits + exact_data;
  uint32_t flat_litlen[kLitLenSymbols];
  uint32_t flat_dist[kDistSymbols];
  DynamicCode flat;
  auto consider = [&]() {
    code_lengths(flat_litlen, flat_dist, flat);
    const size_t bits = flat.header_bits + data_bits(hist, flat.litlen_lengths, flat.dist_lengths);
    if (bits < best) {
      best = bits;
      code = flat;
    }
  };
  uint32_t floored_litlen[kLitLenSymbols];
  uint32_t floored_dist[kDistSymbols];
  for (const unsigned shift : kFloorShifts) {
    floor_counts(litlen, kLitLenSymbols, shift, floored_litlen);
    floor_counts(dist, kDistSymbols, shift, floored_dist);
    for (const double tolerance : kFlatten) {
      if (shift == 0 && tolerance == 0.0) continue;  // the exact counts
      flatten_counts(floored_litlen, kLitLenSymbols, tolerance, flat_litlen);
      flatten_counts(floored_dist, kDistSymbols, tolerance, flat_dist);
      consider();
    }
  }
}

size_t data_bits(const Histogram& h, const uint8_t* litlen_lengths, const uint8_t* dist_lengths) {
  size_t bits = litlen_lengths[kEndOfBlock];
  for (int i = 0; i < kLitLenSymbols; ++i) {
    if (i == kEndOfBlock || !h.litlen[i]) continue;
    size_t per = litlen_lengths[i];
    if (i > kEndOfBlock) per += kLengthExtra[i - 257];
    bits += per * h.litlen[i];
  }
  for (int i = 0; i < kDistSymbols; ++i) bits += size_t(dist_lengths[i] + kDistExtra[i]) * h.dist[i];
  return bits;
}

struct FixedLengths {
  uint8_t litlen[288];
  uint8_t dist[kDistSymbols];
  FixedLengths() {
    for (int i = 0; i < 288; ++i) litlen[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    for (int i = 0; i < kDistSymbols; ++i) dist[i] = 5;
  }
};

const FixedLengths& fixed_lengths() {
  static const FixedLengths table;
  return table;
}

void write_symbols(BitWriter& out, const LzSymbol* symbols, size_t count, const uint8_t* litlen_lengths,
                   const uint16_t* litlen_codes, const uint8_t* dist_lengths, const uint16_t* dist_codes) {
  for (size_t i = 0; i < count; ++i) {
    const LzSymbol& s = symbols[i];
    if (!s.distance) {
      out.put(litlen_codes[s.length], litlen_lengths[s.length]);
      continue;
    }
    const int lc = length_code(s.length);
    out.put(litlen_codes[257 + lc], litlen_lengths[257 + lc]);
    if (kLengthExtra[lc]) out.put(uint32_t(s.length - kLengthBase[lc]), kLengthExtra[lc]);
    const int dc = distance_code(s.distance);
    out.put(dist_codes[dc], dist_lengths[dc]);
    if (kDistExtra[dc]) out.put(uint32_t(s.distance - kDistBase[dc]), kDistExtra[dc]);
  }
  out.put(litlen_codes[kEndOfBlock], litlen_lengths[kEndOfBlock]);
}

void write_stored(BitWriter& out, const uint8_t* data, size_t bytes, bool final) {
  size_t done = 0;
  do {
    const size_t part = std::min(kMaxStored, bytes - done);
    const bool last = done + part == bytes;
    out.put(final && last ? 1 : 0, 3);
    out.align();
    out.put(uint32_t(part), 16);
    out.put(uint32_t(~part & 0xFFFFu), 16);
    out.put_bytes(data + done, part);
    done += part;
  } while (done < bytes);
}

}  // namespace

size_t dynamic_block_bits(const Histogram& h) {
  DynamicCode code;
  build_dynamic(h, code);
  return code.header_bits + data_bits(h, code.litlen_lengths, code.dist_lengths);
}

size_t written_block_bits(const Histogram& h, size_t bytes, uint8_t* litlen_lengths, uint8_t* dist_lengths) {
  DynamicCode code;
  build_dynamic(h, code, true);
  std::copy(code.litlen_lengths, code.litlen_lengths + kLitLenSymbols, litlen_lengths);
  std::copy(code.dist_lengths, code.dist_lengths + kDistSymbols, dist_lengths);
  const size_t dynamic = code.header_bits + data_bits(h, code.litlen_lengths, code.dist_lengths);
  return std::min({dynamic, fixed_block_bits(h), stored_block_bits(bytes)});
}

size_t fixed_block_bits(const Histogram& h) {
  const FixedLengths& f = fixed_lengths();
  return 3 + data_bits(h, f.litlen, f.dist);
}

size_t stored_block_bits(size_t bytes) {
  const size_t blocks = bytes == 0 ? 1 : (bytes + kMaxStored - 1) / kMaxStored;
  return blocks * (3 + 7 + 32) + bytes * 8;
}

size_t best_block_bits(const Histogram& h, size_t bytes) {
  return std::min({dynamic_block_bits(h), fixed_block_bits(h), stored_block_bits(bytes)});
}

bool write_block(BitWriter& out, const LzSymbol* symbols, size_t count, const uint8_t* data,
                 size_t bytes, bool final) {
  Histogram h;
  h.add(symbols, count);
  DynamicCode code;
  build_dynamic(h, code, true);
  const size_t dynamic = code.header_bits + data_bits(h, code.litlen_lengths, code.dist_lengths);
  const size_t fixed = fixed_block_bits(h);
  const size_t stored = stored_block_bits(bytes);
  if (stored < dynamic && stored < fixed) {
    write_stored(out, data, bytes, final);
    return true;
  }
  if (fixed <= dynamic) {
    const FixedLengths& f = fixed_lengths();
    uint16_t litlen_codes[288];
    uint16_t dist_codes[kDistSymbols];
    canonical_codes(f.litlen, 288, litlen_codes);
    canonical_codes(f.dist, kDistSymbols, dist_codes);
    out.put(final ? 1 : 0, 1);
    out.put(1, 2);
    write_symbols(out, symbols, count, f.litlen, litlen_codes, f.dist, dist_codes);
    return false;
  }
  uint16_t litlen_codes[kLitLenSymbols];
  uint16_t dist_codes[kDistSymbols];
  uint16_t cl_codes[kCodeLengthSymbols];
  canonical_codes(code.litlen_lengths, kLitLenSymbols, litlen_codes);
  canonical_codes(code.dist_lengths, kDistSymbols, dist_codes);
  canonical_codes(code.cl_lengths, kCodeLengthSymbols, cl_codes);
  out.put(final ? 1 : 0, 1);
  out.put(2, 2);
  out.put(uint32_t(code.hlit - 257), 5);
  out.put(uint32_t(code.hdist - 1), 5);
  out.put(uint32_t(code.hclen - 4), 4);
  for (int i = 0; i < code.hclen; ++i) out.put(code.cl_lengths[kCodeLengthOrder[i]], 3);
  for (const uint16_t r : code.rle) {
    const int s = r & 31;
    out.put(cl_codes[s], code.cl_lengths[s]);
    if (s >= 16) out.put(uint32_t(r >> 5), kRleExtraBits[s - 16]);
  }
  write_symbols(out, symbols, count, code.litlen_lengths, litlen_codes, code.dist_lengths, dist_codes);
  return false;
}

}  // namespace deflater
