// The encode flow: colour choice limits, fingerprint tuning, chunk set, zlib framing, statuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "libs/png_encoder/filters/filter_tuning.h"
#include "libs/png_encoder/png_encoder.h"
#include "tests/encoder/encoder_test_util.h"

namespace {

using encoder_test::make_image;
using testsupport::Image;

// An 8-byte signature, then chunk length and type (4 each), width and height (4 each) put the bit
// depth at byte 24 and the colour type at 25. Neither helper checks the size, so png must hold a
// whole header.
unsigned ihdr_color_type(const std::vector<uint8_t>& png) { return png[25]; }
unsigned ihdr_bit_depth(const std::vector<uint8_t>& png) { return png[24]; }

// The void return is what lets the ASSERT macros be used here, so the file bytes come back through
// png and the chosen format through state.
void encode_ok(const Image& img, EncoderState& state, std::vector<uint8_t>& png) {
  ASSERT_EQ(encoder_test::encode_rgba(img, state, png), 0u);
  Image back;
  ASSERT_TRUE(testsupport::decode_png(png, back));
  EXPECT_TRUE(testsupport::same_visible_pixels(img, back));
}

TEST(ColorChoice, NineTwoColourPixelsGetNoPalette) {
  // Colours are packed with red in the top byte and alpha in the lowest.
  const Image img = make_image(3, 3, [](uint32_t x, uint32_t y) {
    return (x + y) % 2 ? 0xFF0000FFu : 0x0000FFFFu;
  });
  EncoderState state;
  std::vector<uint8_t> png;
  encode_ok(img, state, png);
  EXPECT_EQ(ihdr_color_type(png), 2u);
  EXPECT_EQ(state.chosen_format.colortype, LCT_RGB);
  // One pixel more (N = 10) is enough for a palette.
  const Image wider = make_image(5, 2, [](uint32_t x, uint32_t y) {
    return (x + y) % 2 ? 0xFF0000FFu : 0x0000FFFFu;
  });
  // The state of the first encode is used again, so this also shows that its RGB choice does not
  // carry over.
  encode_ok(wider, state, png);
  EXPECT_EQ(ihdr_color_type(png), 3u);
  // Two palette entries need only one index bit.
  EXPECT_EQ(ihdr_bit_depth(png), 1u);
}

// 49 pixels with one fully transparent colour: an alpha channel instead of a key; at 64 pixels
// the palette wins.
TEST(ColorChoice, SmallImagesWithOneTransparentColourUseAlpha) {
  // Many colours so that no palette fits (N < 2n).
  const Image img = make_image(7, 7, [&](uint32_t x, uint32_t y) {
    // Column 0 gives 7 transparent pixels; the other 42 all differ, as blue holds x and green
    // holds y * 29. That makes 43 colours, and 49 < 86. No opaque pixel has blue 0x33, so the
    // transparent colour stays unique.
    return x == 0 ? 0x11223300u : (((x * 37 + y * 11) & 255) << 24) | ((y * 29) << 16) | (x << 8) | 0xFFu;
  });
  EncoderState state;
  std::vector<uint8_t> png;
  encode_ok(img, state, png);
  EXPECT_EQ(ihdr_color_type(png), 6u);
  EXPECT_FALSE(encoder_test::has_chunk(png, "tRNS"));
  // The same pattern on 8 x 8 pixels keeps RGB with a colour key.
  const Image larger = make_image(8, 8, [&](uint32_t x, uint32_t y) {
    // Now 56 opaque colours plus the transparent one: 64 < 114 still rules out a palette, so only
    // the pixel count separates the two cases.
    return x == 0 ? 0x11223300u : (((x * 37 + y * 11) & 255) << 24) | ((y * 29) << 16) | (x << 8) | 0xFFu;
  });
  encode_ok(larger, state, png);
  EXPECT_EQ(ihdr_color_type(png), 2u);
  EXPECT_TRUE(encoder_test::has_chunk(png, "tRNS"));
}

TEST(ColorChoice, TwoHundredGreyLevelsBecomeAPalette) {
  const Image img = make_image(20, 20, [](uint32_t x, uint32_t y) {
    // 400 pixels show each of the 200 levels exactly twice, so N = 2n just reaches the palette
    // limit.
    const uint32_t g = (y * 20 + x) % 200;
    return g << 24 | g << 16 | g << 8 | 0xFFu;
  });
  EncoderState state;
  std::vector<uint8_t> png;
  encode_ok(img, state, png);
  EXPECT_EQ(ihdr_color_type(png), 3u);
  // 200 entries do not fit the 16 that a 4-bit index can address.
  EXPECT_EQ(ihdr_bit_depth(png), 8u);
  EXPECT_FALSE(encoder_test::has_chunk(png, "tRNS"));  // every entry opaque
}

TEST(ColorChoice, ManyColoursWithAlphaStayRgba) {
  const Image img = make_image(40, 30, [](uint32_t x, uint32_t y) {
    // Red and green alone identify x and y, giving 1200 colours, far above the 256 a palette can
    // hold. Alpha 0x40 in every third column is partial, which a colour key cannot express.
    return (x * 6) << 24 | (y * 8) << 16 | ((x * y) & 255) << 8 | (x % 3 ? 0xFFu : 0x40u);
  });
  EncoderState state;
  std::vector<uint8_t> png;
  encode_ok(img, state, png);
  EXPECT_EQ(ihdr_color_type(png), 6u);
  EXPECT_EQ(state.chosen_format.colortype, LCT_RGBA);
}

TEST(ColorChoice, PaletteWithTransparencyWritesShortTrns) {
  const Image img = make_image(8, 8, [](uint32_t x, uint32_t) {
    return x < 2 ? 0x00000000u : x < 4 ? 0xFF000080u : 0x00FF00FFu;
  });
  EncoderState state;
  std::vector<uint8_t> png;
  encode_ok(img, state, png);
  ASSERT_EQ(ihdr_color_type(png), 3u);
  EXPECT_TRUE(encoder_test::has_chunk(png, "tRNS"));
}

TEST(FilterTuningLookup, KnownSumSendsKindTwo) {
  // 432416 white opaque pixels (1020 each) + one pixel of 394 = 441064714.
  const unsigned w = 2000, h = 1000;
  // The 432417 pixels set below lie within the first 30 % (600000 of 2000000), and the zeros after
  // them add nothing to the sum.
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0);
  for (size_t i = 0; i < 432416; ++i) std::fill(&rgba[i * 4], &rgba[i * 4] + 4, 255);
  const uint8_t last[4] = {100, 100, 100, 94};
  std::copy(last, last + 4, &rgba[432416 * 4]);
  const FilterTuning t = lookup_filter_tuning(rgba.data(), rgba.size(), w, h);
  EXPECT_EQ(t.kind, 2);
  EXPECT_EQ(t.good_length, 1);
  EXPECT_EQ(t.lazy_nice, 7);
  EXPECT_EQ(t.max_chain, 20);
  // One byte lower by one makes the sum 441064713, which must already miss: the match is exact.
  rgba[0] = 254;
  EXPECT_EQ(lookup_filter_tuning(rgba.data(), rgba.size(), w, h).kind, 0);
  // A buffer too short for the 30 % is read only as far as it goes.
  EXPECT_EQ(lookup_filter_tuning(rgba.data(), 400, w, h).kind, 0);
}

TEST(EncodeFlow, IdatAlwaysStartsWith78DA) {
  const Image img = make_image(30, 20, [](uint32_t x, uint32_t y) {
    return (x * 8) << 24 | (y * 12) << 16 | 0x4000u | 0xFFu;
  });
  for (const encoder_test::BackEnd& be : encoder_test::all_back_ends()) {
    // A fresh state for each back end keeps the settings of one from reaching the next.
    EncoderState state;
    encoder_test::use_back_end(state, be);
    std::vector<uint8_t> png;
    encode_ok(img, state, png);
    const std::vector<uint8_t> idat = encoder_test::idat_data(png);
    ASSERT_GE(idat.size(), 2u);
    EXPECT_EQ(idat[0], 0x78) << be.name;
    EXPECT_EQ(idat[1], 0xDA) << be.name;
  }
}

// Stored blocks hold at most 65535 bytes each and the last is final.
TEST(EncodeFlow, StoredBlocksSplitLargeImages) {
  // Green identifies y and x ^ y then gives x, so all 40000 colours differ and RGB is needed. With
  // a filter byte per row that is 200 * 601 = 120200 bytes, more than one stored block can hold.
  const Image img = make_image(200, 200, [](uint32_t x, uint32_t y) {
    return (x * 13 + y) << 24 | (y * 7) << 16 | (x ^ y) << 8 | 0xFFu;
  });
  EncoderState state;
  state.encoder.zlibsettings.btype = 0;
  std::vector<uint8_t> png;
  encode_ok(img, state, png);
  const std::vector<uint8_t> idat = encoder_test::idat_data(png);
  // Skips the two zlib header bytes.
  size_t pos = 2, blocks = 0;
  bool final = false;
  while (!final && pos + 5 <= idat.size()) {
    // Stored blocks start on a byte boundary: one byte with the final flag in its lowest bit, then
    // the length and its complement, two bytes each, low byte first.
    final = idat[pos] & 1;
    const size_t len = idat[pos + 1] | idat[pos + 2] << 8;
    EXPECT_EQ(len ^ 0xFFFF, static_cast<size_t>(idat[pos + 3] | idat[pos + 4] << 8));
    pos += 5 + len;
    ++blocks;
  }
  EXPECT_TRUE(final);
  EXPECT_GE(blocks, 2u);
  // Only the 4-byte Adler-32 checksum may follow the final block.
  EXPECT_EQ(pos + 4, idat.size());
}

TEST(EncodeFlow, ChunkOrderAndBackground) {
  const Image img = make_image(16, 16, [](uint32_t x, uint32_t y) {
    // One opaque and one fully transparent colour, so the palette also needs a tRNS chunk.
    return (x + y) % 3 ? 0x102030FFu : 0xA0B0C000u;
  });
  EncoderState state;
  state.info_png.background_defined = 1;
  state.info_png.background_r = 1;
  std::vector<uint8_t> png;
  encode_ok(img, state, png);
  std::vector<std::string> order;
  // Starts after the signature. A chunk is its data plus 12 bytes of length, type and CRC, and the
  // loop condition keeps the header reads inside the buffer.
  for (size_t pos = 8; pos + 12 <= png.size();) {
    const uint32_t len = uint32_t{png[pos]} << 24 | png[pos + 1] << 16 | png[pos + 2] << 8 | png[pos + 3];
    order.emplace_back(png.begin() + pos + 4, png.begin() + pos + 8);
    pos += 12 + len;
  }
  // PNG wants tRNS and bKGD after PLTE and before IDAT. Comparing the whole list also rejects
  // extra chunks or a second IDAT.
  EXPECT_EQ(order, (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "bKGD", "IDAT", "IEND"}));
}

TEST(EncodeFlow, StatusCodes) {
  const Image img = make_image(4, 4, [](uint32_t x, uint32_t) { return x * 0x10101000u | 0xFFu; });
  struct Case {
    const char* name;
    void (*setup)(EncoderState&);
    unsigned status;
  };
  const Case cases[] = {
      {"btype 3", [](EncoderState& s) { s.encoder.zlibsettings.btype = 3; }, 61},
      {"interlace 2", [](EncoderState& s) { s.info_png.interlace_method = 2; }, 71},
      {"force_palette without palette", [](EncoderState& s) { s.encoder.force_palette = 1; }, 68},
      {"bad raw depth", [](EncoderState& s) { s.info_raw.bitdepth = 7; }, 37},
      {"bad png type", [](EncoderState& s) {
         // With automatic conversion the encoder would pick the format itself; 5 is not a PNG
         // colour type.
         s.encoder.auto_convert = 0;
         s.info_png.color.colortype = static_cast<LodePNGColorType>(5);
       }, 31},
      {"strategy 16 without tuning", [](EncoderState& s) { s.filter_strategy = 16; }, 88},
  };
  for (const Case& c : cases) {
    EncoderState state;
    c.setup(state);
    // Junk start values show that a failed encode itself resets both outputs. The pointer must not
    // be dereferenced or freed.
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    size_t size = 99;
    EXPECT_EQ(encode_png(&out, &size, img.rgba.data(), 4, 4, state, PaletteOrderParams{}), c.status)
        << c.name;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(state.error, c.status) << c.name;
  }
}

TEST(EncodeFlow, EmptyImageIsRefused) {
  EncoderState state;
  // The pixel data is valid, so only the zero width or height can cause the refusal.
  const uint8_t pixel[4] = {1, 2, 3, 4};
  uint8_t* out = nullptr;
  size_t size = 0;
  EXPECT_EQ(encode_png(&out, &size, pixel, 0, 1, state, PaletteOrderParams{}), 93u);
  EXPECT_EQ(encode_png(&out, &size, pixel, 1, 0, state, PaletteOrderParams{}), 93u);
  EXPECT_EQ(out, nullptr);
}

// Without automatic conversion the caller's format is written as given.
TEST(EncodeFlow, FixedFormatWithoutAutoConvert) {
  const Image img = make_image(10, 10, [](uint32_t x, uint32_t y) {
    return (x * 20) << 24 | (y * 20) << 16 | 0x3300u | 0xFFu;
  });
  EncoderState state;
  state.encoder.auto_convert = 0;
  state.info_png.color.colortype = LCT_RGB;
  // 8-bit input never needs 16 bits, so this depth in the header can only come from the caller's
  // setting.
  state.info_png.color.bitdepth = 16;
  std::vector<uint8_t> png;
  encode_ok(img, state, png);
  EXPECT_EQ(ihdr_color_type(png), 2u);
  EXPECT_EQ(ihdr_bit_depth(png), 16u);
  EXPECT_EQ(state.chosen_format.bitdepth, 16u);
}

}  // namespace
