/*
 * Tests that a PNG is accepted when it shows the expected pixels and refused when it doesn't or is
 * damaged. Small RGBA pictures are built in memory, encoded with lodepng, in some cases altered in
 * a pixel or a byte, and given to verify_png_lossless with the pixels it should find. find_chunk
 * and fix_crc work as a pair: one locates a chunk, the other makes its CRC valid after an edit, so
 * the damage has to be found behind the CRC. The last tests use verify_png_decodes, which gets a
 * size but no pixels.
 */
#include <gtest/gtest.h>

#include <lodepng.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "core/engine/verify_png.h"
#include "support/test_support.h"

namespace {

// Unequal sides, so that swapped dimensions show. Pixels are numbered row by row: pixel 10 is x =
// 3, y = 1.
constexpr uint32_t kW = 7, kH = 5;

// An RGBA picture with a gradient, some translucent pixels and a fully transparent column.
std::vector<uint8_t> picture8() {
  std::vector<uint8_t> rgba(kW * kH * 4);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      uint8_t* p = &rgba[(y * kW + x) * 4];
      p[0] = uint8_t(x * 30);
      p[1] = uint8_t(y * 50);
      p[2] = uint8_t(x * y * 7);
      // Column 2 is fully transparent in every row. Elsewhere alpha falls from 255 in the top row
      // to 175 in the last, so the top row is opaque.
      p[3] = x == 2 ? 0 : uint8_t(255 - y * 20);
    }
  return rgba;
}

// The same picture widened to 16 bits with low bytes of its own.
std::vector<uint8_t> picture16() {
  const std::vector<uint8_t> p8 = picture8();
  std::vector<uint8_t> p16(p8.size() * 2);
  for (size_t i = 0; i < p8.size(); ++i) {
    p16[2 * i] = p8[i];
    // PNG stores the high byte first. Alpha repeats its byte, so 0 and 255 become exactly 0 and
    // 65535; colours get a low byte that 8 bits can't hold, such as 65 for i = 5.
    p16[2 * i + 1] = (i % 4 == 3) ? p8[i] : uint8_t(i * 13);
  }
  return p16;
}

// 8-bit samples widened exactly (v * 257).
std::vector<uint8_t> widened(const std::vector<uint8_t>& p8) {
  std::vector<uint8_t> out(p8.size() * 2);
  // Repeating the byte is the same as v * 257: 90 becomes 0x5A5A, which is 23130.
  for (size_t i = 0; i < p8.size(); ++i) out[2 * i] = out[2 * i + 1] = p8[i];
  return out;
}

std::vector<uint8_t> encode(const std::vector<uint8_t>& rgba, unsigned depth, LodePNGColorType type = LCT_RGBA,
                            bool interlaced = false) {
  lodepng::State state;
  // info_raw describes the input, always RGBA, and info_png the format to store. rgba must hold kW
  // * kH * 4 samples of the given depth.
  state.info_raw.colortype = LCT_RGBA;
  state.info_raw.bitdepth = depth;
  state.info_png.color.colortype = type;
  state.info_png.color.bitdepth = depth;
  state.info_png.interlace_method = interlaced ? 1 : 0;
  // Otherwise lodepng may pick a smaller colour type or depth by itself, and the case would no
  // longer test the format it names.
  state.encoder.auto_convert = 0;
  std::vector<uint8_t> png;
  // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
  EXPECT_EQ(lodepng::encode(png, rgba, kW, kH, state), 0u);
  return png;
}

// Keeps a pointer into rgba, so the vector must outlive the result; don't pass a temporary and use
// the result later.
ExpectedPixels expect(const std::vector<uint8_t>& rgba, int depth) {
  return ExpectedPixels{rgba.data(), rgba.size(), kW, kH, depth};
}

std::vector<uint8_t> with_pixel(std::vector<uint8_t> rgba, size_t pixel, int depth, size_t sample, int delta) {
  // For pixel 10, sample 2 at 16 bits: (40 + 2) * 2 + 1 = 85. At 8 bits the last term is 0 and the
  // index is just 42.
  const size_t i = (pixel * 4 + sample) * (depth / 8) + (depth / 8 - 1);  // the lowest byte of the sample
  rgba[i] = uint8_t(rgba[i] + delta);
  return rgba;
}

// Sets a chunk's CRC after its data was changed.
void fix_crc(std::vector<uint8_t>& png, size_t chunk_start) {
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, with numbers stored high
  // byte first. The length counts the data only.
  const uint32_t length = uint32_t(png[chunk_start]) << 24 | png[chunk_start + 1] << 16 |
                          png[chunk_start + 2] << 8 | png[chunk_start + 3];
  // The CRC covers the type and the data but not the length, hence the start at 4 and the 4 +
  // length bytes.
  const uLong crc = crc32(0, &png[chunk_start + 4], 4 + length);
  for (int i = 0; i < 4; ++i) png[chunk_start + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
}

// Returns where the chunk's length field starts, so its data begins 8 bytes later. The walk starts
// behind the 8-byte signature and steps 12 + length each time. Callers use the result as an index,
// so the chunk has to be present.
size_t find_chunk(const std::vector<uint8_t>& png, const char* type) {
  for (size_t pos = 8; pos + 8 <= png.size();) {
    const uint32_t length = uint32_t(png[pos]) << 24 | png[pos + 1] << 16 | png[pos + 2] << 8 | png[pos + 3];
    if (std::string(png.begin() + long(pos) + 4, png.begin() + long(pos) + 8) == type) return pos;
    pos += 12 + length;
  }
  return std::string::npos;
}

struct LosslessCase {
  const char* name;
  std::function<std::vector<uint8_t>()> result;
  std::function<std::vector<uint8_t>()> expected;
  int expected_depth;
  bool passes;
  bool opaque = false;  // the expected pixels' alpha was dropped
};

class PngLosslessCheck : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(PngLosslessCheck, JudgesTheVisiblePixels) {
  const LosslessCase& c = GetParam();
  const std::vector<uint8_t> png = c.result();
  const std::vector<uint8_t> pixels = c.expected();
  // pixels is a named local because e only points into it.
  ExpectedPixels e = expect(pixels, c.expected_depth);
  e.opaque = c.opaque;
  const Verdict v = verify_png_lossless(png, e);
  EXPECT_EQ(v.ok, c.passes) << v.reason;
  // A reason must be given for each refusal and left empty on a pass.
  EXPECT_EQ(v.reason.empty(), v.ok);
}

std::vector<uint8_t> opaque8() {
  std::vector<uint8_t> p = picture8();
  // A PNG without alpha reads back as opaque, so the expected pixels must be opaque too for the
  // RGB case to be lossless.
  for (size_t i = 3; i < p.size(); i += 4) p[i] = 255;
  return p;
}

// A grey picture of four levels, which fits a 2-bit grey PNG.
std::vector<uint8_t> grey4() {
  std::vector<uint8_t> p(kW * kH * 4);
  for (size_t i = 0; i < kW * kH; ++i) {
    // The levels are 0, 85, 170 and 255, the exact 8-bit values of the 2-bit samples 0 to 3.
    p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = uint8_t((i % 4) * 85);
    p[4 * i + 3] = 255;
  }
  return p;
}

// Several rows come in pairs that differ in one condition. Red of pixel 2 changed from 60 to 137
// passes while its alpha is 0, but fails once alpha was dropped and the colour shows. An 8-bit
// result passes for 16-bit pixels only if each sample is v * 257, and a 16-bit green of 1 instead
// of 0 is already a change.
const LosslessCase kLosslessCases[] = {
    {"Identical8", [] { return encode(picture8(), 8); }, picture8, 8, true},
    {"IdenticalInterlaced", [] { return encode(picture8(), 8, LCT_RGBA, true); }, picture8, 8, true},
    {"OpaqueAsRgbWithoutAlpha", [] { return encode(opaque8(), 8, LCT_RGB); }, opaque8, 8, true},
    // Alpha dropped: every pixel shows its colour, the transparent ones too.
    {"AlphaDroppedAsAsked", [] { return encode(picture8(), 8, LCT_RGB); }, picture8, 8, true, true},
    {"AlphaKeptWhereItWasDropped", [] { return encode(picture8(), 8); }, picture8, 8, false, true},
    {"AlphaDroppedColourChanged", [] { return encode(with_pixel(picture8(), 2, 8, 0, 77), 8, LCT_RGB); }, picture8,
     8, false, true},
    {"GreyAtTwoBits", [] {
       // Doesn't use encode(), which gives the input and the file the same depth. The input keeps
       // lodepng's default here, 8-bit RGBA.
       lodepng::State state;
       state.info_png.color.colortype = LCT_GREY;
       state.info_png.color.bitdepth = 2;
       state.encoder.auto_convert = 0;
       std::vector<uint8_t> png;
       lodepng::encode(png, grey4(), kW, kH, state);
       return png;
     }, grey4, 8, true},
    {"OneVisiblePixelChanged", [] { return encode(with_pixel(picture8(), 10, 8, 1, 1), 8); }, picture8, 8, false},
    {"ChangedInInterlacedPass", [] { return encode(with_pixel(picture8(), 33, 8, 0, 1), 8, LCT_RGBA, true); },
     picture8, 8, false},
    {"AlphaChanged", [] { return encode(with_pixel(picture8(), 0, 8, 3, -1), 8); }, picture8, 8, false},
    // Pixel 2 lies in the fully transparent column: its colour is free.
    {"TransparentColourChanged", [] { return encode(with_pixel(picture8(), 2, 8, 0, 77), 8); }, picture8, 8, true},
    // A transparent pixel made visible is a change.
    {"TransparentPixelMadeVisible", [] { return encode(with_pixel(picture8(), 2, 8, 3, 1), 8); }, picture8, 8, false},
    {"Identical16", [] { return encode(picture16(), 16); }, picture16, 16, true},
    {"LowByteChanged16", [] { return encode(with_pixel(picture16(), 10, 16, 2, 1), 16); }, picture16, 16, false},
    {"EightBitResultOfExactSixteen", [] { return encode(picture8(), 8); }, [] { return widened(picture8()); }, 16,
     true},
    {"EightBitResultLosesLowBytes", [] { return encode(picture8(), 8); }, picture16, 16, false},
    {"SixteenBitResultOfEight", [] { return encode(widened(picture8()), 16); }, picture8, 8, true},
    {"SixteenBitResultOffByOne", [] { return encode(with_pixel(widened(picture8()), 4, 16, 1, 1), 16); }, picture8,
     8, false},
    {"Truncated", [] {
       std::vector<uint8_t> png = encode(picture8(), 8);
       // Removes the 12 bytes of IEND and 18 bytes in front of it.
       png.resize(png.size() - 30);
       return png;
     }, picture8, 8, false},
    {"IdatByteFlippedCrcFixed", [] {
       std::vector<uint8_t> png = encode(picture8(), 8);
       const size_t idat = find_chunk(png, "IDAT");
       // Byte 6 of the data lies behind the 2-byte zlib header, in the compressed stream. As the
       // CRC is made valid again, only unpacking or comparing pixels can show the damage.
       png[idat + 8 + 6] ^= 0x55;
       fix_crc(png, idat);
       return png;
     }, picture8, 8, false},
    {"IdatCrcBroken", [] {
       std::vector<uint8_t> png = encode(picture8(), 8);
       // The byte before IEND is the last one of the preceding chunk's CRC, which is IDAT's as
       // long as nothing stands between the two.
       png[find_chunk(png, "IEND") - 1] ^= 1;
       return png;
     }, picture8, 8, false},
    {"AncillaryChunkWithBadCrc", [] {
       std::vector<uint8_t> png = encode(picture8(), 8);
       std::vector<uint8_t> text = testsupport::png_chunk("tEXt", {'a', 0, 'b'});
       // The pixels are untouched: a bad CRC in a chunk that has no part in the picture must still
       // fail the result.
       text.back() ^= 1;
       testsupport::insert_chunk_before(png, "IDAT", text);
       return png;
     }, picture8, 8, false},
    {"WrongSize", [] {
       std::vector<uint8_t> bigger = picture8();
       // One more column: 5 * 4 = 20 bytes on top of 140, for a valid 8 x 5 picture.
       bigger.resize(bigger.size() + kH * 4, 255);
       lodepng::State state;
       state.encoder.auto_convert = 0;
       std::vector<uint8_t> png;
       lodepng::encode(png, bigger, kW + 1, kH, state);
       return png;
     }, picture8, 8, false},
    {"NotAPng", [] { return std::vector<uint8_t>(64, 0x42); }, picture8, 8, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PngLosslessCheck, ::testing::ValuesIn(kLosslessCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngLosslessCheck, RefusesExpectedPixelsThatAreTooShort) {
  const std::vector<uint8_t> pixels = picture8();
  ExpectedPixels e = expect(pixels, 8);
  // Only the stated size is short, 139 instead of 140 bytes; the memory behind it is still whole.
  e.size -= 1;
  EXPECT_FALSE(verify_png_lossless(encode(pixels, 8), e).ok);
}

TEST(PngDecodeCheck, PassesACompleteStreamAtItsSizeOnly) {
  const std::vector<uint8_t> png = encode(picture8(), 8);
  EXPECT_TRUE(verify_png_decodes(png, kW, kH).ok);
  EXPECT_FALSE(verify_png_decodes(png, kW, kH + 1).ok);
  EXPECT_FALSE(verify_png_decodes(png, kW - 1, kH).ok);
}

TEST(PngDecodeCheck, FailsDamagedStreams) {
  // A cut of 10 stays within the 12-byte IEND chunk, so all pixel data is there and the stream
  // must fail for its missing end alone. The larger cuts reach into the chunk before it.
  for (size_t cut : {size_t(10), size_t(40), size_t(60)}) {
    std::vector<uint8_t> png = encode(picture8(), 8);
    ASSERT_GT(png.size(), cut);
    png.resize(png.size() - cut);
    const Verdict v = verify_png_decodes(png, kW, kH);
    EXPECT_FALSE(v.ok) << "cut " << cut;
    EXPECT_FALSE(v.reason.empty());
  }
  std::vector<uint8_t> png = encode(picture8(), 8);
  const size_t idat = find_chunk(png, "IDAT");
  // The low half of this byte names the compression method; flipping it turns 8, deflate, into 7,
  // so unpacking can't start although the CRC is right.
  png[idat + 8] ^= 0xFF;  // the zlib header
  fix_crc(png, idat);
  EXPECT_FALSE(verify_png_decodes(png, kW, kH).ok);
}

}  // namespace
