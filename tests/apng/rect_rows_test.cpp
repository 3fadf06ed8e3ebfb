/*
 * Tests how a rectangle of an image is turned into PNG scanlines. filter_rect_rows writes a filter
 * byte and the row's data to a sink, and the tests undo the filters with their own decoder or
 * compare exact bytes. copy_rect_rows must give the same data without filter bytes, both for
 * packed low-depth pixels and for whole-byte ones.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/apng/rect_rows.h"

namespace {

// Undoes the PNG row filters (as a decoder does), bpp bytes a pixel.
std::vector<uint8_t> unfilter(const std::vector<uint8_t>& rows, size_t row_bytes, unsigned bpp) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> up(row_bytes, 0);
  // A scanline is one filter byte plus row_bytes of data; an incomplete last line is ignored.
  for (size_t pos = 0; pos + row_bytes + 1 <= rows.size(); pos += row_bytes + 1) {
    const uint8_t type = rows[pos];
    std::vector<uint8_t> cur(rows.begin() + long(pos + 1), rows.begin() + long(pos + 1 + row_bytes));
    for (size_t i = 0; i < row_bytes; ++i) {
      // a is the byte one pixel to the left, b the one above and c the one above a; outside the
      // rectangle they count as 0. cur is restored in place from left to right, so a is already a
      // decoded value.
      const int a = i >= bpp ? cur[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
      int p = 0;
      if (type == 1) p = a;
      if (type == 2) p = b;
      if (type == 3) p = (a + b) / 2;
      if (type == 4) {
        const int q = a + b - c, pa = std::abs(q - a), pb = std::abs(q - b), pc = std::abs(q - c);
        // The Paeth predictor takes the neighbour closest to a + b - c, and ties must go to a,
        // then b, to match the PNG rule.
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      cur[i] = uint8_t(cur[i] + p);
    }
    out.insert(out.end(), cur.begin(), cur.end());
    // The next row predicts from decoded bytes, not from filtered ones.
    up = cur;
  }
  return out;
}

// A 12 x 6 image of bpp bytes a pixel (alpha last) with a transparent band of random colours.
std::vector<uint8_t> alpha_image(unsigned bpp) {
  std::vector<uint8_t> px;
  uint32_t seed = 99;
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 12; ++x) {
      // The fixed seed gives the same image on every run.
      seed = seed * 1103515245u + 12345u;
      const bool transparent = (x + y) % 5 < 2;
      const uint8_t colour[3] = {uint8_t(seed >> 24), uint8_t(x * 20), uint8_t(y * 30)};
      // bpp - 1 colour bytes precede the alpha: one for grey with alpha, three for RGBA.
      px.insert(px.end(), colour, colour + bpp - 1);
      px.push_back(transparent ? 0 : 255);
    }
  return px;
}

TEST(FilterRectRows, EveryRuleDecodesToTheVisiblePixels) {
  // Columns 2 to 10 and rows 1 to 5 of the 12 x 6 image, so a wrong offset or stride would read
  // other pixels.
  const FrameRect rect{2, 1, 9, 5};
  for (unsigned bpp : {2u, 4u}) {
    const std::vector<uint8_t> image = alpha_image(bpp);
    const size_t row_bytes = 9 * bpp;
    for (RowFilterRule rule : {RowFilterRule::kMinSum, RowFilterRule::kEntropy}) {
      for (bool free : {false, true}) {
        SCOPED_TRACE(std::to_string(bpp) + " " + std::to_string(int(rule)) + (free ? " free" : ""));
        std::vector<uint8_t> rows;
        VectorRowSink sink(rows);
        filter_rect_rows(image.data(), 12, bpp, rect, RowFilterFlags{true, false}, sink, RowPacking{}, rule, free);
        ASSERT_EQ(rows.size(), 5u * (row_bytes + 1));
        const std::vector<uint8_t> decoded = unfilter(rows, row_bytes, bpp);
        for (uint32_t y = 0; y < 5; ++y)
          for (uint32_t x = 0; x < 9; ++x) {
            const uint8_t* want = &image[((rect.y + y) * 12 + rect.x + x) * bpp];
            const uint8_t* got = &decoded[(y * 9 + x) * bpp];
            // Alpha has to survive even where the colour of a hidden pixel may change.
            ASSERT_EQ(got[bpp - 1], want[bpp - 1]);
            if (want[bpp - 1] == 0 && free) {
              // The colour of a hidden pixel is whatever the filter predicted: zero residuals.
              const size_t at = y * (row_bytes + 1) + 1 + x * bpp;
              // The loop stops before the alpha byte, whose residual need not be zero.
              for (unsigned k = 0; k + 1 < bpp; ++k) EXPECT_EQ(rows[at + k], 0) << x << "," << y;
            } else {
              EXPECT_EQ(std::vector<uint8_t>(got, got + bpp), std::vector<uint8_t>(want, want + bpp)) << x << "," << y;
            }
          }
      }
    }
  }
}

TEST(FilterRectRows, PacksPixelsBelowEightBitsFromAnyColumn) {
  // One-byte pixels; the rectangle starts at column 3, so packing starts mid-image.
  const std::vector<uint8_t> palette_row = {0, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 0};
  const std::vector<uint8_t> grey_row = {0, 0, 0, 85, 255, 170, 0, 85, 0, 0, 0, 0};
  struct Case {
    const std::vector<uint8_t>* row;
    // The bit depth, then the distance between neighbouring levels: {2, 85} turns the byte 170
    // into level 2, and {1, 1} keeps palette indices as they are.
    RowPacking packing;
    std::vector<uint8_t> expected;  // filter byte, packed bytes
  } cases[] = {
      {&palette_row, {1, 1}, {0, 0b10110000}},             // 1 0 1 1 0, padded with zeros
      {&grey_row, {2, 85}, {0, 0b01111000, 0b01000000}},  // levels 1 3 2 0 1
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rows;
    VectorRowSink sink(rows);
    filter_rect_rows(c.row->data(), 12, 1, FrameRect{3, 0, 5, 1}, RowFilterFlags{}, sink, c.packing);
    EXPECT_EQ(rows, c.expected);
    // The filter byte counts as well: five 1-bit pixels need 1 + 1 bytes, and five 2-bit pixels
    // are 10 bits, so 1 + 2.
    EXPECT_EQ(scanline_bytes(5, 1, c.packing.bit_depth), c.expected.size());
    // The same bytes without the filter byte, as the still encoder's filter stage takes them.
    std::vector<uint8_t> copied;
    copy_rect_rows(c.row->data(), 12, 1, FrameRect{3, 0, 5, 1}, c.packing, copied);
    EXPECT_EQ(copied, std::vector<uint8_t>(c.expected.begin() + 1, c.expected.end()));
  }
}

TEST(CopyRectRows, IsTheUnfilteredScanlinesWithoutTheirFilterBytes) {
  const FrameRect rect{2, 1, 9, 5};
  for (unsigned bpp : {2u, 4u}) {
    const std::vector<uint8_t> image = alpha_image(bpp);
    std::vector<uint8_t> rows;
    VectorRowSink sink(rows);
    filter_rect_rows(image.data(), 12, bpp, rect, RowFilterFlags{}, sink);
    std::vector<uint8_t> expected;
    // With the filter byte included, a line is 1 + 9 * 2 = 19 or 1 + 9 * 4 = 37 bytes; the loop
    // below skips the first byte of each.
    const size_t line = scanline_bytes(rect.width, bpp, 8);
    for (size_t pos = 0; pos < rows.size(); pos += line)
      expected.insert(expected.end(), rows.begin() + long(pos + 1), rows.begin() + long(pos + line));
    std::vector<uint8_t> copied;
    copy_rect_rows(image.data(), 12, bpp, rect, RowPacking{}, copied);
    EXPECT_EQ(copied, expected) << bpp;
  }
}

}  // namespace
