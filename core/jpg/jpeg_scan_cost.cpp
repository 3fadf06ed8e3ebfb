#include "core/jpg/jpeg_scan_cost.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/jpg/jpeg_huffman_size.h"
#include "core/jpg/jpeg_standard_tables.h"

namespace {

constexpr uint32_t kMaxEobRun = 0x7FFF;
// An encoder flushes its end-of-band run before the buffered correction bits could overflow.
constexpr uint32_t kMaxBufferedCorrectionBits = 1000 - 64 + 1;

int bit_length(uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }

uint64_t sos_bytes(int components) { return 2 + 2 + 1 + 2 * uint64_t(components) + 3; }

// A DHT marker segment defining one table with this many symbols (an encoder writes one segment
// per table).
uint64_t table_bytes(unsigned symbols) { return 4 + 17 + uint64_t(symbols); }

// Histogram and extra-bit count of one scan's Huffman table.
struct SymbolCount {
  uint32_t frequencies[256] = {};
  uint64_t extra_bits = 0;
  void add(unsigned symbol, int extra) {
    ++frequencies[symbol];
    extra_bits += unsigned(extra);
  }
};

// Bits to bytes, with the padding to the next byte at the end of the scan.
uint64_t coded_bytes(uint64_t bits) { return (bits + 7) / 8; }

int absolute_shifted(int v, int al) { return (v < 0 ? -v : v) >> al; }

}  // namespace

ZigzagBlocks to_zigzag(const ComponentCoefficients& component, size_t max_blocks) {
  ZigzagBlocks out;
  out.width_in_blocks = component.width_in_blocks;
  out.h_samp = component.h_samp;
  out.v_samp = component.v_samp;
  const size_t all = size_t(component.width_in_blocks) * component.height_in_blocks;
  const uint32_t stride = all > max_blocks && max_blocks > 0 ? uint32_t((all + max_blocks - 1) / max_blocks) : 1;
  out.height_in_blocks = (component.height_in_blocks + stride - 1) / stride;
  out.sample_stride = stride;
  const size_t blocks = size_t(out.width_in_blocks) * out.height_in_blocks;
  out.coefficients.resize(blocks * 64);
  out.nonzero.assign(blocks, 0);
  size_t b = 0;
  for (uint32_t r = 0; r < component.height_in_blocks; r += stride) {
    const JBLOCKROW row = component.rows[r];
    for (uint32_t x = 0; x < out.width_in_blocks; ++x, ++b) {
      const JCOEF* natural = row[x];
      int16_t* zz = &out.coefficients[b * 64];
      for (int k = 0; k < 64; ++k) {
        zz[k] = natural[kZigzagToNatural[k]];
        if (zz[k] != 0) out.nonzero[b] |= uint64_t(1) << k;
      }
    }
  }
  return out;
}

namespace {

// Symbol counts per coefficient position for one band start: which symbols a position emits does
// not depend on where the band ends, only whether the block ends the band with an end-of-band
// run does. So one pass collects the positions' symbols, and one small run state per candidate
// end counts the end-of-band runs.
struct PositionCounts {
  uint32_t frequencies[64][256];
  uint64_t extra_bits[64];
};

// End-of-band run states of the candidate band ends.
struct EobRuns {
  explicit EobRuns(size_t ends) : run(ends, 0), buffered(ends, 0), frequencies(ends * 16, 0), extra_bits(ends, 0) {}
  std::vector<uint32_t> run;
  std::vector<uint32_t> buffered;     // correction bits waiting (only drives the forced flush)
  std::vector<uint32_t> frequencies;  // run symbols n << 4 for n = 0..14, 16 per end
  std::vector<uint64_t> extra_bits;
  // Blocks with nothing to send in any band since the last one that had something: each adds one
  // to the run of every end, which is settled when the ends are next looked at.
  uint32_t pending = 0;
  void flush(size_t e) {
    if (run[e] == 0) return;
    int n = bit_length(run[e]) - 1;
    ++frequencies[e * 16 + size_t(n)];
    extra_bits[e] += unsigned(n);
    buffered[e] = 0;
    run[e] = 0;
  }
  // The pending blocks added to the runs of the ends from `from` on, one at a time as far as the
  // result goes: a run that reaches the longest one is sent and starts again.
  void settle(size_t from) {
    if (pending == 0) return;
    const int longest = bit_length(kMaxEobRun) - 1;
    for (size_t e = from; e < run.size(); ++e) {
      uint64_t r = uint64_t(run[e]) + pending;
      if (r >= kMaxEobRun) {
        const uint64_t sent = r / kMaxEobRun;
        frequencies[e * 16 + size_t(longest)] += uint32_t(sent);
        extra_bits[e] += sent * unsigned(longest);
        buffered[e] = 0;
        r %= kMaxEobRun;
      }
      run[e] = uint32_t(r);
    }
    pending = 0;
  }
};

// Adds up the positions ss..se for every end and measures the optimal tables.
void finish_bands(const PositionCounts& counts, EobRuns& runs, int ss, const std::vector<int>& ends,
                  std::vector<uint64_t>& out, uint32_t scale) {
  out.assign(ends.size(), UINT64_MAX);
  runs.settle(0);
  uint32_t cumulative[256] = {};
  uint64_t extra = 0;
  int k = ss;
  for (size_t e = 0; e < ends.size(); ++e) {
    if (ends[e] < ss) continue;
    for (; k <= ends[e]; ++k) {
      for (int sym = 0; sym < 256; ++sym) cumulative[sym] += counts.frequencies[k][sym];
      extra += counts.extra_bits[k];
    }
    runs.flush(e);
    uint32_t with_runs[256];
    std::copy(cumulative, cumulative + 256, with_runs);
    for (int n = 0; n < 15; ++n) with_runs[n << 4] += runs.frequencies[e * 16 + size_t(n)];
    HuffmanSize h = huffman_size(with_runs);
    out[e] = coded_bytes(h.bits + extra + runs.extra_bits[e]) * scale + sos_bytes(1) + table_bytes(h.symbols);
  }
}

// Positions ss..63 as a bit mask.
uint64_t from_position(int ss) { return ss >= 64 ? 0 : ~uint64_t(0) << ss; }
// Positions 0..se as a bit mask.
uint64_t up_to_position(int se) { return se >= 63 ? ~uint64_t(0) : (uint64_t(1) << (se + 1)) - 1; }
int highest_bit(uint64_t m) { return 63 - __builtin_clzll(m); }

// Updates the run state of every end for one block, from the positions that carry a symbol
// (coded) and the position of the block's first such symbol. Only the ends from `from` on (the
// first at or after ss, ends ascending) have a band.
void count_block_runs(EobRuns& runs, const std::vector<int>& ends, size_t from, int ss, uint64_t coded,
                      uint64_t corrections) {
  if (!coded && !corrections) {
    ++runs.pending;
    return;
  }
  runs.settle(from);
  const int first = coded ? __builtin_ctzll(coded) : 64;
  const size_t count = ends.size();
  const int* end = ends.data();
  uint32_t* run = runs.run.data();
  if (!corrections) {
    // A band that ends before the first symbol adds this block to its end-of-band run; one that
    // reaches it sends the run first, and then starts a new one unless its last position is coded.
    size_t e = from;
    for (; e < count && end[e] < first; ++e)
      if (++run[e] == kMaxEobRun) runs.flush(e);
    for (; e < count; ++e) {
      runs.flush(e);
      run[e] = ((coded >> end[e]) & 1) ? 0 : 1;
    }
    return;
  }
  for (size_t e = from; e < count; ++e) {
    const int se = end[e];
    if (se >= first) {
      runs.flush(e);
      if ((coded >> se) & 1) continue;  // the band ends on a coded value: no end-of-band
    }
    ++run[e];
    uint64_t since = coded & up_to_position(se);
    int last = since ? highest_bit(since) : ss - 1;
    runs.buffered[e] += unsigned(__builtin_popcountll(corrections & up_to_position(se) & from_position(last + 1)));
    if (run[e] == kMaxEobRun || runs.buffered[e] > kMaxBufferedCorrectionBits) runs.flush(e);
  }
}

// The first end at or after ss.
size_t first_end_from(const std::vector<int>& ends, int ss) {
  size_t e = 0;
  while (e < ends.size() && ends[e] < ss) ++e;
  return e;
}

// Counts for the positions ss..63, the only ones a band starting at ss reads.
std::unique_ptr<PositionCounts> new_counts(int ss) {
  auto counts = std::unique_ptr<PositionCounts>(new PositionCounts);
  std::fill(&counts->frequencies[ss][0], &counts->frequencies[0][0] + 64 * 256, 0u);
  std::fill(counts->extra_bits + ss, counts->extra_bits + 64, 0u);
  return counts;
}


}  // namespace

void ac_first_band_bytes(const ZigzagBlocks& c, int ss, int al, const std::vector<int>& ends,
                         std::vector<uint64_t>& out) {
  auto counts = new_counts(ss);
  EobRuns runs(ends.size());
  const size_t from = first_end_from(ends, ss);
  const uint64_t band = from_position(ss);
  const size_t blocks = c.nonzero.size();
  for (size_t b = 0; b < blocks; ++b) {
    const int16_t* zz = &c.coefficients[b * 64];
    uint64_t coded = 0;
    int previous = ss - 1;
    for (uint64_t m = c.nonzero[b] & band; m; m &= m - 1) {
      const int k = __builtin_ctzll(m);
      const int a = absolute_shifted(zz[k], al);
      if (a == 0) continue;
      int r = k - previous - 1;
      for (; r > 15; r -= 16) ++counts->frequencies[k][0xF0];
      const int n = bit_length(uint32_t(a));
      ++counts->frequencies[k][unsigned(r << 4) + unsigned(n)];
      counts->extra_bits[k] += unsigned(n);
      coded |= uint64_t(1) << k;
      previous = k;
    }
    count_block_runs(runs, ends, from, ss, coded, 0);
  }
  finish_bands(*counts, runs, ss, ends, out, c.sample_stride);
}

void ac_refine_band_bytes(const ZigzagBlocks& c, int ss, int al, const std::vector<int>& ends,
                          std::vector<uint64_t>& out) {
  auto counts = new_counts(ss);
  EobRuns runs(ends.size());
  const size_t from = first_end_from(ends, ss);
  const uint64_t band = from_position(ss);
  const size_t blocks = c.nonzero.size();
  for (size_t b = 0; b < blocks; ++b) {
    const int16_t* zz = &c.coefficients[b * 64];
    uint64_t newly = 0;
    uint64_t corrections = 0;
    for (uint64_t m = c.nonzero[b] & band; m; m &= m - 1) {
      const int k = __builtin_ctzll(m);
      const int a = absolute_shifted(zz[k], al);
      if (a == 1) newly |= uint64_t(1) << k;
      else if (a > 1) corrections |= uint64_t(1) << k;
    }
    const int last_newly = newly ? highest_bit(newly) : ss - 1;
    // Zero runs count the positions that are zero at this bit; a correction bit does not end a
    // run. Long runs before a correction bit are only sent when a newly non-zero value follows
    // inside the band, so they are counted with that value's position.
    int previous = ss - 1;
    uint32_t pending_zrl = 0;
    int zeros = 0;
    for (uint64_t m = (newly | corrections); m; m &= m - 1) {
      const int k = __builtin_ctzll(m);
      zeros += k - previous - 1;
      previous = k;
      ++counts->extra_bits[k];
      if ((corrections >> k) & 1) {
        for (; zeros > 15 && k <= last_newly; zeros -= 16) ++pending_zrl;
        continue;
      }
      for (; zeros > 15; zeros -= 16) ++pending_zrl;
      counts->frequencies[k][0xF0] += pending_zrl;
      pending_zrl = 0;
      ++counts->frequencies[k][unsigned(zeros << 4) + 1];
      zeros = 0;
    }
    count_block_runs(runs, ends, from, ss, newly, corrections);
  }
  finish_bands(*counts, runs, ss, ends, out, c.sample_stride);
}

namespace {

// Calls visit(component, DC value or nothing for an edge padding block) in the order a scan codes.
template <typename Visit>
void for_each_dc_block(const CoefficientImage& image, bool interleaved, Visit visit) {
  if (!interleaved || image.count == 1) {
    for (int c = 0; c < image.count; ++c) {
      const ComponentCoefficients& z = image.components[c];
      for (uint32_t by = 0; by < z.height_in_blocks; ++by)
        for (uint32_t bx = 0; bx < z.width_in_blocks; ++bx) visit(c, true, z.rows[by][bx][0]);
    }
    return;
  }
  for (uint32_t my = 0; my < image.mcu_rows; ++my)
    for (uint32_t mx = 0; mx < image.mcus_per_row; ++mx)
      for (int c = 0; c < image.count; ++c) {
        const ComponentCoefficients& z = image.components[c];
        for (int v = 0; v < z.v_samp; ++v)
          for (int h = 0; h < z.h_samp; ++h) {
            uint32_t by = my * uint32_t(z.v_samp) + uint32_t(v);
            uint32_t bx = mx * uint32_t(z.h_samp) + uint32_t(h);
            bool real = by < z.height_in_blocks && bx < z.width_in_blocks;
            visit(c, real, real ? z.rows[by][bx][0] : JCOEF(0));
          }
      }
}

}  // namespace

namespace {

// Component 0 has its own table; the others share one (as luminance and chrominance do).
struct DcTables {
  SymbolCount tables[2];
  int last[MAX_COMPONENTS] = {};
  void add(int c, bool real, int value) {
    // A padding block repeats the previous value, so its difference is zero.
    if (!real) value = last[c];
    const int diff = value - last[c];
    last[c] = value;
    const int n = bit_length(uint32_t(std::abs(diff)));
    tables[c == 0 ? 0 : 1].add(unsigned(n), n);
  }
};

uint64_t header_bytes(const CoefficientImage& image, bool interleaved) {
  return interleaved ? sos_bytes(image.count) : size_t(image.count) * sos_bytes(1);
}

uint64_t first_scan_bytes(const CoefficientImage& image, bool interleaved, const DcTables& dc) {
  uint64_t bytes = 0;
  uint64_t bits = 0;
  for (const SymbolCount& t : dc.tables) {
    HuffmanSize h = huffman_size(t.frequencies);
    if (h.symbols == 0) continue;
    bits += h.bits + t.extra_bits;
    bytes += table_bytes(h.symbols);
  }
  return bytes + coded_bytes(bits) + header_bytes(image, interleaved);
}

}  // namespace

uint64_t dc_first_scan_bytes(const CoefficientImage& image, bool interleaved, int al) {
  DcTables dc;
  for_each_dc_block(image, interleaved, [&](int c, bool real, JCOEF v) { dc.add(c, real, int(v) >> al); });
  return first_scan_bytes(image, interleaved, dc);
}

uint64_t dc_refine_scan_bytes(const CoefficientImage& image, bool interleaved) {
  uint64_t bits = 0;
  for_each_dc_block(image, interleaved, [&](int, bool, JCOEF) { ++bits; });
  return coded_bytes(bits) + header_bytes(image, interleaved);
}

DcScanSizes dc_scan_sizes(const CoefficientImage& image, bool interleaved) {
  // One walk over the blocks serves both codings.
  DcTables plain, top;
  uint64_t blocks = 0;
  for_each_dc_block(image, interleaved, [&](int c, bool real, JCOEF v) {
    plain.add(c, real, int(v));
    top.add(c, real, int(v) >> 1);
    ++blocks;
  });
  DcScanSizes sizes;
  sizes.plain = first_scan_bytes(image, interleaved, plain);
  sizes.split = first_scan_bytes(image, interleaved, top) + coded_bytes(blocks) + header_bytes(image, interleaved);
  return sizes;
}
