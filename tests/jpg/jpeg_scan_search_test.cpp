/*
 * Checks the size estimates and the scan search against what libjpeg does with the same
 * coefficients. make_view reads a JPEG and lays a CoefficientImage over its blocks; the cost
 * functions measure scans from that view, and expect_close compares them with the scans of a
 * transcoded file. The Huffman tests use small frequency tables whose totals can be worked out by
 * hand. The search test turns each script it gets into ScanSpec entries, transcodes with it and
 * reads the coefficients back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/jpg/jpeg_huffman_size.h"
#include "core/jpg/jpeg_scan_cost.h"
#include "core/jpg/jpeg_scan_search.h"
#include "support/jpeg_support.h"
#include "support/test_support.h"

namespace {

using testsupport::JpegCoefficients;
using testsupport::ScanSpec;

// The coefficient view the search takes, over blocks read by the test's own libjpeg reader.
struct View {
  // The fields form a chain of pointers: image points into rows, and the entries of rows point
  // into coefficients. Neither of the first two may be resized while image is in use.
  JpegCoefficients coefficients;
  std::vector<std::vector<JBLOCKROW>> rows;
  CoefficientImage image;
};

bool make_view(const std::vector<uint8_t>& jpeg, View& v) {
  if (!testsupport::read_jpeg_coefficients(jpeg, v.coefficients)) return false;
  v.image.count = int(v.coefficients.components.size());
  int max_h = 1, max_v = 1;
  for (auto& c : v.coefficients.components) {
    max_h = std::max(max_h, c.h_samp);
    max_v = std::max(max_v, c.v_samp);
  }
  // Rounds up so that a partial MCU at the right or bottom edge counts as a whole one: with max_h
  // 2, a width of 227 gives (227 + 15) / 16 = 15.
  v.image.mcus_per_row = (v.coefficients.width + 8 * max_h - 1) / (8 * max_h);
  v.image.mcu_rows = (v.coefficients.height + 8 * max_v - 1) / (8 * max_v);
  // The outer vector gets its full size first, and each row list is complete before its data() is
  // taken below. A push_back after that could move the list and leave out.rows dangling.
  v.rows.resize(v.coefficients.components.size());
  for (size_t c = 0; c < v.coefficients.components.size(); ++c) {
    auto& comp = v.coefficients.components[c];
    // The blocks lie in one flat array, 64 coefficients each, row after row: with 10 blocks per
    // row, row 2 starts at coefficient 2 * 10 * 64 = 1280.
    for (uint32_t r = 0; r < comp.height_in_blocks; ++r)
      v.rows[c].push_back(reinterpret_cast<JBLOCKROW>(comp.blocks.data() + size_t(r) * comp.width_in_blocks * 64));
    ComponentCoefficients& out = v.image.components[c];
    out.rows = v.rows[c].data();
    out.width_in_blocks = comp.width_in_blocks;
    out.height_in_blocks = comp.height_in_blocks;
    out.h_samp = comp.h_samp;
    out.v_samp = comp.v_samp;
  }
  return true;
}

// The measured size of a scan must be what libjpeg writes for it, up to the stuffed zero bytes
// (which depend on the coded bytes themselves) and rare tie-breaks in the Huffman tables.
void expect_close(uint64_t estimate, const testsupport::ScanBytes& actual, const std::string& what) {
  long long written = (long long)(actual.total - actual.stuffed);
  // Half a percent, but at least 2 bytes so that short scans have some slack: 10000 written bytes
  // allow 50, while 300 allow 2 because 300 / 200 is only 1.
  long long tolerance = std::max(2LL, written / 200);
  // The difference is taken in signed numbers, because an estimate below the written size would
  // wrap around in unsigned ones.
  EXPECT_LE(std::llabs((long long)estimate - written), tolerance) << what << ": estimate " << estimate
                                                                  << " written " << written;
}

TEST(JpegScanCost, MatchesWhatLibjpegWritesForEveryKindOfScan) {
  for (const char* file : {"jpeg/photo/flower.jpg", "jpeg/edge/hopper.jpg", "jpeg/edge/testorig.jpg"}) {
    std::vector<uint8_t> jpeg = testsupport::read_bytes(testsupport::corpus_path(file));
    View v;
    ASSERT_TRUE(make_view(jpeg, v)) << file;
    // The script below names components 0, 1 and 2, so it only fits an image with three.
    ASSERT_EQ(v.image.count, 3);
    // DC in two steps; luma in three bands at depth 2 with two refinements; chroma in one band
    // at depth 1 with one refinement split in two bands.
    std::vector<ScanSpec> script = {
        {3, {0, 1, 2}, 0, 0, 0, 1},
        {1, {0}, 1, 2, 0, 2},      {1, {0}, 3, 9, 0, 2},      {1, {0}, 10, 63, 0, 2},
        {1, {1}, 1, 63, 0, 1},     {1, {2}, 1, 63, 0, 1},
        {1, {0}, 1, 63, 2, 1},     {1, {0}, 1, 20, 1, 0},     {1, {0}, 21, 63, 1, 0},
        {1, {1}, 1, 5, 1, 0},      {1, {1}, 6, 63, 1, 0},     {1, {2}, 1, 63, 1, 0},
        {3, {0, 1, 2}, 0, 0, 1, 0},
    };
    std::vector<uint8_t> out = testsupport::transcode_with_script(jpeg, script);
    ASSERT_FALSE(out.empty());
    std::vector<testsupport::ScanBytes> written = testsupport::scan_bytes(out);
    // The checks below pair written[i] with script[i], which needs exactly one measured scan per
    // entry.
    ASSERT_EQ(written.size(), script.size());

    std::vector<ZigzagBlocks> z;
    for (int c = 0; c < 3; ++c) z.push_back(to_zigzag(v.image.components[c], SIZE_MAX));
    // The DC scans interleave all components, so they are measured on the whole image and not on
    // the zigzag blocks of one component.
    expect_close(dc_first_scan_bytes(v.image, true, 1), written[0], std::string(file) + " DC first");
    expect_close(dc_refine_scan_bytes(v.image, true), written.back(), std::string(file) + " DC refine");
    std::vector<uint64_t> sizes;
    // The first and last entries are the DC scans checked above; of the 13 scans the loop takes 1
    // to 11, each with a single component.
    for (size_t i = 1; i + 1 < script.size(); ++i) {
      const ScanSpec& s = script[i];
      const ZigzagBlocks& comp = z[size_t(s.index[0])];
      // Ah 0 marks the first pass over a band, any other value a refinement. Only one band end is
      // asked for, so the answer is sizes[0].
      if (s.ah == 0) ac_first_band_bytes(comp, s.ss, s.al, {s.se}, sizes);
      else ac_refine_band_bytes(comp, s.ss, s.al, {s.se}, sizes);
      expect_close(sizes[0], written[i], std::string(file) + " scan " + std::to_string(i));
    }
  }
}

TEST(JpegScanCost, OnePassGivesTheSizeOfEveryBandEnd) {
  std::vector<uint8_t> jpeg = testsupport::read_bytes(testsupport::corpus_path("jpeg/photo/flower.jpg"));
  View v;
  ASSERT_TRUE(make_view(jpeg, v));
  ZigzagBlocks z = to_zigzag(v.image.components[0], SIZE_MAX);
  // The bands below start at 3, so the end 2 at index 0 is the case without a valid band.
  const std::vector<int> ends = {2, 5, 9, 20, 63};
  for (int al : {0, 1}) {
    std::vector<uint64_t> all, one;
    ac_first_band_bytes(z, 3, al, ends, all);
    for (size_t e = 0; e < ends.size(); ++e) {
      ac_first_band_bytes(z, 3, al, {ends[e]}, one);
      EXPECT_EQ(all[e], one[0]) << ends[e];
    }
    ac_refine_band_bytes(z, 3, al, ends, all);
    for (size_t e = 0; e < ends.size(); ++e) {
      ac_refine_band_bytes(z, 3, al, {ends[e]}, one);
      EXPECT_EQ(all[e], one[0]) << ends[e];
    }
    // all was last filled by the refinement call, so this looks at the refinement's answer for end
    // 2.
    EXPECT_EQ(all[0], UINT64_MAX) << "a band cannot end before it starts";
  }
}

TEST(JpegHuffmanSize, SmallAlphabets) {
  uint32_t f[256] = {};
  EXPECT_EQ(huffman_size(f).symbols, 0u);
  f[7] = 9;  // one symbol and the reserved point: one bit each
  EXPECT_EQ(huffman_size(f).bits, 9u);
  f[3] = 4;  // lengths 1, 2 and the reserved 2
  // The reserved point counts as the rarest symbol, so the symbol with 4 uses shares the longest
  // length with it: 9 + 8 = 17 bits.
  EXPECT_EQ(huffman_size(f).bits, 9u * 1 + 4u * 2);
  EXPECT_EQ(huffman_size(f).symbols, 2u);
}

TEST(JpegHuffmanSize, LengthsStayWithinSixteenBits) {
  // Fibonacci weights make an unrestricted code far deeper than 16 bits.
  uint32_t f[256] = {};
  uint32_t a = 1, b = 1;
  for (int s = 0; s < 30; ++s) {
    // The weights run 1, 1, 2, 3, 5 and so on up to 832040 for s = 29, which fits easily in 32
    // bits.
    f[s] = a;
    uint32_t next = a + b;
    a = b;
    b = next;
  }
  HuffmanSize h = huffman_size(f);
  uint64_t total = 0, weighted_max = 0;
  for (int s = 0; s < 30; ++s) {
    total += f[s];
    weighted_max += uint64_t(f[s]) * 16;
  }
  EXPECT_LE(h.bits, weighted_max);
  EXPECT_GE(h.bits, total);  // at least one bit per symbol
  // Equal weights over 256 symbols: 255 codes of 8 bits and one of 9 with the reserved point.
  uint32_t flat[256];
  for (auto& x : flat) x = 1000;
  // 256 codes of 8 bits would use up the whole code space, so one of them is split into two of 9
  // bits, for the last symbol and the reserved point: 2040000 + 9000 = 2049000 bits.
  EXPECT_EQ(huffman_size(flat).bits, 255u * 8 * 1000 + 9u * 1000);
}

TEST(JpegScanSearch, BuildsAValidScriptThatKeepsTheCoefficients) {
  for (const char* file : {"jpeg/photo/flower.jpg", "jpeg/edge/hopper_gray.jpg", "jpeg/edge/pil_sample_cmyk.jpg"}) {
    std::vector<uint8_t> jpeg = testsupport::read_bytes(testsupport::corpus_path(file));
    View v;
    ASSERT_TRUE(make_view(jpeg, v));
    for (unsigned level : {3u, 4u}) {
      ScanScript script;
      search_scan_script(v.image, level, &script);
      ASSERT_GT(script.count, 0) << file;
      std::vector<ScanSpec> specs;
      for (int i = 0; i < script.count; ++i) {
        const jpeg_scan_info& s = script.scans[i];
        ScanSpec spec{s.comps_in_scan, {0, 0, 0, 0}, s.Ss, s.Se, s.Ah, s.Al};
        // Only the first comps_in_scan slots are copied, and the others stay 0. A libjpeg scan
        // holds at most four components, which is the size of the index list.
        for (int c = 0; c < s.comps_in_scan; ++c) spec.index[c] = s.component_index[c];
        specs.push_back(spec);
      }
      // libjpeg checks the script (every coefficient bit sent exactly once, in order).
      std::vector<uint8_t> out = testsupport::transcode_with_script(jpeg, specs);
      ASSERT_FALSE(out.empty()) << file << " level " << level;
      JpegCoefficients again;
      ASSERT_TRUE(testsupport::read_jpeg_coefficients(out, again));
      for (size_t c = 0; c < again.components.size(); ++c)
        EXPECT_EQ(again.components[c].blocks, v.coefficients.components[c].blocks) << file;
    }
  }
}

}  // namespace
