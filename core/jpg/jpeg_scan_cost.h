// Exact sizes of progressive JPEG scans with optimised Huffman tables, counted from the quantised
// coefficients without writing anything: the same symbols, end-of-band runs and correction bits
// that an encoder emits, measured per scan.
#pragma once
#include <cstdint>
#include <vector>

#include "core/jpg/jpeg_scan_search.h"

// One component's blocks in zigzag order, with the non-zero positions of every block. For a
// large component only evenly spaced block rows are taken, which keeps the search fast; the
// sizes measured on them then stand for the whole component in proportion.
struct ZigzagBlocks {
  uint32_t width_in_blocks = 0;
  uint32_t height_in_blocks = 0;
  int h_samp = 1;
  int v_samp = 1;
  uint32_t sample_stride = 1;  // every this many block rows were taken; sizes are scaled by it
  std::vector<int16_t> coefficients;  // 64 per block, raster order of blocks
  std::vector<uint64_t> nonzero;      // bit k set when zigzag position k is non-zero
};

ZigzagBlocks to_zigzag(const ComponentCoefficients& component, size_t max_blocks);

// Bytes of the first AC scans (at point transform al) of every band ss..se with se taken from
// ends (ascending), headers included, measured in one pass over the blocks: out[i] is the size
// for ends[i], UINT64_MAX where ends[i] < ss.
void ac_first_band_bytes(const ZigzagBlocks& c, int ss, int al, const std::vector<int>& ends,
                         std::vector<uint64_t>& out);
// The same for AC refinement scans sending bit al (ah = al + 1).
void ac_refine_band_bytes(const ZigzagBlocks& c, int ss, int al, const std::vector<int>& ends,
                          std::vector<uint64_t>& out);

// Bytes of the DC first scan(s) at point transform al over every block: one interleaved scan over
// all components when interleaved is true (MCU order, edge padding blocks included), else one
// scan each.
uint64_t dc_first_scan_bytes(const CoefficientImage& image, bool interleaved, int al);
// Bytes of the DC refinement scan(s): one bit per coded block.
uint64_t dc_refine_scan_bytes(const CoefficientImage& image, bool interleaved);

// Both DC codings from one walk over the blocks: plain = dc_first_scan_bytes at al 0, split = the
// first scan at al 1 and the refinement scan.
struct DcScanSizes {
  uint64_t plain = 0;
  uint64_t split = 0;
};
DcScanSizes dc_scan_sizes(const CoefficientImage& image, bool interleaved);
