// The three entries: encode_pixels' buffer rules, decode_png, and reading back row filters.
#include <gtest/gtest.h>

#include <vector>

#include "libs/png_encoder/encoder_entries.h"
#include "tests/encoder/encoder_test_util.h"

namespace {

using encoder_test::make_image;
using testsupport::Image;

// Opaque pixels with red rising by column and green by row. Keep h at 20 or less: 19 * 13 is 247,
// but 20 * 13 is 260 and would carry into the red bits.
Image gradient(uint32_t w, uint32_t h) {
  return make_image(w, h, [](uint32_t x, uint32_t y) {
    return (x * 9) << 24 | (y * 13) << 16 | ((x * y) & 255) << 8 | 0xFFu;
  });
}

TEST(EncodePixels, ShortBufferGives84AndLeavesOutput) {
  Image img = gradient(6, 5);
  // 6 x 5 RGBA pixels need 120 bytes, so 119 is the largest buffer that is still too short.
  img.rgba.pop_back();
  EncoderState state;
  std::vector<uint8_t> out = {1, 2, 3};
  EXPECT_EQ(encode_pixels(out, img.rgba, 6, 5, state, PaletteOrderParams{}), 84u);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(EncodePixels, AppendsAfterExistingBytes) {
  const Image img = gradient(6, 5);
  EncoderState state;
  std::vector<uint8_t> fresh, appended = {7, 7};
  ASSERT_EQ(encode_pixels(fresh, img.rgba, 6, 5, state, PaletteOrderParams{}), 0u);
  // The same state serves both calls, so the comparison also requires that the first encode leaves
  // nothing behind in it that alters the second.
  ASSERT_EQ(encode_pixels(appended, img.rgba, 6, 5, state, PaletteOrderParams{}), 0u);
  ASSERT_EQ(appended.size(), fresh.size() + 2);
  EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), appended.begin() + 2));
}

// A raw format of fewer bits per pixel needs a shorter buffer.
TEST(EncodePixels, SizeRuleFollowsTheRawFormat) {
  EncoderState state;
  state.info_raw.colortype = LCT_GREY;
  state.info_raw.bitdepth = 1;
  // Pixels are packed without padding between rows: 20 bits round up to 3 bytes, while rows padded
  // to whole bytes would need 4. Two bytes hold only 16 bits and are refused below.
  const std::vector<uint8_t> bits = {0xAA, 0x55, 0xF0};  // 5 x 4 pixels = 20 bits
  std::vector<uint8_t> out;
  ASSERT_EQ(encode_pixels(out, bits, 5, 4, state, PaletteOrderParams{}), 0u);
  EXPECT_EQ(encode_pixels(out, std::vector<uint8_t>(2), 5, 4, state, PaletteOrderParams{}), 84u);
}

TEST(DecodePng, AppendsPixelsAndRecordsTheFormat) {
  // A checkerboard of opaque black and white has two colours, so the automatic conversion can
  // store it as a 1-bit palette.
  const Image img = make_image(9, 9, [](uint32_t x, uint32_t y) {
    return (x + y) % 2 ? 0x000000FFu : 0xFFFFFFFFu;
  });
  EncoderState enc;
  std::vector<uint8_t> png;
  ASSERT_EQ(encoder_test::encode_rgba(img, enc, png), 0u);
  EncoderState dec;
  std::vector<uint8_t> pixels = {5};
  unsigned w = 0, h = 0;
  ASSERT_EQ(decode_png(pixels, png, dec, w, h), 0u);
  EXPECT_EQ(w, 9u);
  EXPECT_EQ(h, 9u);
  ASSERT_EQ(pixels.size(), 1 + img.rgba.size());
  EXPECT_TRUE(std::equal(img.rgba.begin(), img.rgba.end(), pixels.begin() + 1));
  // The file's own format is reported through info_png, although the pixels come back as RGBA.
  EXPECT_EQ(dec.info_png.color.colortype, LCT_PALETTE);
  EXPECT_EQ(dec.info_png.color.bitdepth, 1u);
}

TEST(DecodePng, ReportsTheInflateHookStatus) {
  const Image img = gradient(20, 20);
  EncoderState enc;
  std::vector<uint8_t> png;
  ASSERT_EQ(encoder_test::encode_rgba(img, enc, png), 0u);
  // Flip a bit of the Adler-32 trailer (last 4 bytes of IDAT data) and fix the chunk CRC.
  size_t pos = 8;
  // Skips the 8-byte signature and walks the chunks. Two letters are enough to find IDAT, since
  // IHDR and IEND differ from it in the second one.
  while (!(png[pos + 4] == 'I' && png[pos + 5] == 'D')) {
    // A chunk takes 12 bytes besides its data: length, type and CRC. IHDR with 13 data bytes moves
    // pos from 8 to 33.
    pos += 12 + (png[pos] << 24 | png[pos + 1] << 16 | png[pos + 2] << 8 | png[pos + 3]);
  }
  const size_t len = png[pos] << 24 | png[pos + 1] << 16 | png[pos + 2] << 8 | png[pos + 3];
  // This is the last data byte of the chunk found, so it hits the trailer only while the image
  // data sits in a single IDAT.
  png[pos + 8 + len - 1] ^= 1;
  // With a stale CRC the decoder would report the chunk error and never reach the Adler-32 check.
  lodepng_chunk_generate_crc(&png[pos]);
  EncoderState dec;
  std::vector<uint8_t> pixels;
  unsigned w = 0, h = 0;
  EXPECT_EQ(decode_png(pixels, png, dec, w, h), 58u);
  EXPECT_TRUE(pixels.empty());
}

// The state keeps only a pointer to types, so the list must outlive the encode and hold an entry
// for each row that is filtered.
std::vector<uint8_t> encode_with_filters(const Image& img, const std::vector<uint8_t>& types,
                                         unsigned interlace) {
  EncoderState state;
  state.filter_strategy = 6;
  state.predefined_filters = types.data();
  state.info_png.interlace_method = interlace;
  state.encoder.auto_convert = 0;  // keep RGBA so that every row has its own filter
  std::vector<uint8_t> png;
  EXPECT_EQ(encoder_test::encode_rgba(img, state, png), 0u);
  return png;
}

TEST(ExtractRowFilters, PlainImageGivesEveryRowsType) {
  // All five types occur, and the order is not monotonic, so a reader that returns row numbers or
  // a constant fails.
  const std::vector<uint8_t> types = {0, 1, 2, 3, 4, 4, 3, 2, 1, 0};
  const std::vector<uint8_t> png = encode_with_filters(gradient(7, 10), types, 0);
  std::vector<uint8_t> got;
  ASSERT_EQ(extract_row_filters(png, 10, got), 0u);
  EXPECT_EQ(got, types);
}

// Rows come from the sixth (even rows) and seventh (odd rows) Adam7 passes.
TEST(ExtractRowFilters, InterlacedImageUsesTheLastTwoPasses) {
  // One type throughout keeps the result independent of how rows within a pass map to list
  // entries. In an 8 x 8 image the two passes supply four rows each.
  const std::vector<uint8_t> types(8, 3);
  const std::vector<uint8_t> png = encode_with_filters(gradient(8, 8), types, 1);
  std::vector<uint8_t> got;
  ASSERT_EQ(extract_row_filters(png, 8, got), 0u);
  EXPECT_EQ(got, std::vector<uint8_t>(8, 3));
}

// One pixel wide: the sixth pass is empty, so even rows get type 0.
TEST(ExtractRowFilters, ThinInterlacedImageFillsMissingRowsWithZero) {
  const std::vector<uint8_t> types(8, 2);
  // The sixth pass starts at column 1, which a one-pixel image lacks. The seventh covers rows 1, 3
  // and 5 and brings their type 2.
  const std::vector<uint8_t> png = encode_with_filters(gradient(1, 6), types, 1);
  std::vector<uint8_t> got;
  ASSERT_EQ(extract_row_filters(png, 6, got), 0u);
  EXPECT_EQ(got, (std::vector<uint8_t>{0, 2, 0, 2, 0, 2}));
}

TEST(ExtractRowFilters, CorruptDataFailsWithoutTouchingTheOutput) {
  std::vector<uint8_t> png = encode_with_filters(gradient(7, 10), std::vector<uint8_t>(10, 1), 0);
  // Overwrite the deflate data just after the zlib header.
  size_t pos = 8;
  while (!(png[pos + 4] == 'I' && png[pos + 5] == 'D')) {
    pos += 12 + (png[pos] << 24 | png[pos + 1] << 16 | png[pos + 2] << 8 | png[pos + 3]);
  }
  // The data starts at pos + 8 and the zlib header takes two bytes, hence pos + 10. The chunk CRC
  // is not renewed, so the test asks only for some non-zero status.
  for (size_t i = 0; i < 6; ++i) png[pos + 10 + i] = 0xFF;
  std::vector<uint8_t> got = {9};
  EXPECT_NE(extract_row_filters(png, 10, got), 0u);
  EXPECT_EQ(got, std::vector<uint8_t>{9});
  // Signature and IHDR end at byte 33, so 40 bytes stop inside the header of the next chunk.
  std::vector<uint8_t> truncated(png.begin(), png.begin() + 40);
  EXPECT_NE(extract_row_filters(truncated, 10, got), 0u);
  EXPECT_EQ(got, std::vector<uint8_t>{9});
}

}  // namespace
