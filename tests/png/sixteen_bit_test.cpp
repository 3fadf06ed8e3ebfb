// Exact reductions of 16-bit RGBA pixels: when 8 bits hold them, and which colour type and key
// keep every sample.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/png/sixteen_bit.h"

namespace {

struct Px {
  uint16_t r, g, b, a;
};

std::vector<uint8_t> rgba16(const std::vector<Px>& pixels) {
  std::vector<uint8_t> out;
  for (const Px& p : pixels)
    for (uint16_t v : {p.r, p.g, p.b, p.a}) out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
  return out;
}

TEST(SixteenBit, ReducesOnlyWhenEveryShownSampleRepeatsItsByte) {
  EXPECT_TRUE(reduces_to_8_bits(rgba16({{0x1212, 0, 0xFFFF, 0xFFFF}, {0x3434, 0x5656, 0x7878, 0x9A9A}})));
  EXPECT_FALSE(reduces_to_8_bits(rgba16({{0x1213, 0, 0, 0xFFFF}})));
  EXPECT_FALSE(reduces_to_8_bits(rgba16({{0, 0, 0, 0x8081}})));
  // A fully transparent pixel's colour shows nowhere.
  EXPECT_TRUE(reduces_to_8_bits(rgba16({{0x1234, 0x5678, 0x9ABC, 0}, {0x2222, 0x2222, 0x2222, 0xFFFF}})));
  std::vector<uint8_t> eight;
  reduce_to_8_bits(rgba16({{0x1212, 0x3434, 0x5656, 0xFFFF}}), eight);
  EXPECT_EQ(eight, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0xFF}));
}

struct FormatCase {
  const char* name;
  std::vector<Px> pixels;
  unsigned color_type;
  bool key;
  std::vector<uint16_t> key_rgb;  // expected key, when one is expected
};

const FormatCase kFormats[] = {
    {"OpaqueColour", {{1, 2, 3, 65535}, {4, 5, 6, 65535}}, 2, false, {}},
    {"OpaqueGrey", {{7, 7, 7, 65535}, {9, 9, 9, 65535}}, 0, false, {}},
    {"TranslucentColour", {{1, 2, 3, 65535}, {4, 5, 6, 1000}}, 6, false, {}},
    {"TranslucentGrey", {{7, 7, 7, 65535}, {9, 9, 9, 1000}}, 4, false, {}},
    // The colour of transparent pixels does not make an image coloured.
    {"GreyWithColouredTransparentPixel", {{7, 7, 7, 65535}, {1, 2, 3, 0}, {9, 9, 9, 500}}, 4, false, {}},
    {"KeyFromTheTransparentColour", {{1, 2, 3, 65535}, {40, 50, 60, 0}, {41, 50, 60, 0}}, 2, true, {40, 50, 60}},
    // An opaque pixel has the transparent pixel's colour: another colour serves as the key.
    {"KeyMovesOffAnOpaqueColour", {{0, 0, 0, 65535}, {40, 50, 60, 65535}, {40, 50, 60, 0}}, 2, true, {1, 0, 0}},
    {"GreyKeyStaysGrey", {{0, 0, 0, 65535}, {5, 5, 5, 65535}, {0, 0, 0, 0}}, 0, true, {1, 1, 1}},
    {"ColouredTransparentPixelOfAGreyImage", {{8, 8, 8, 65535}, {1, 2, 3, 0}}, 0, true, {0, 0, 0}},
};

class SixteenBitFormatChoice : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SixteenBitFormatChoice, KeepsEverySample) {
  const FormatCase& c = GetParam();
  std::vector<uint8_t> pixels = rgba16(c.pixels);
  const SixteenBitFormat f = choose_sixteen_bit_format(pixels);
  EXPECT_EQ(f.color_type(), c.color_type);
  EXPECT_EQ(f.key, c.key);
  if (c.key) {
    EXPECT_EQ((std::vector<uint16_t>{f.key_rgb[0], f.key_rgb[1], f.key_rgb[2]}), c.key_rgb);
    for (const Px& p : c.pixels)
      if (p.a != 0) {
        EXPECT_FALSE(p.r == f.key_rgb[0] && p.g == f.key_rgb[1] && p.b == f.key_rgb[2]);
      }
  }
  // Packing: one to four 16-bit samples a pixel; transparent pixels carry the key (or black).
  std::vector<uint8_t> packed;
  pack_sixteen_bit(pixels, f, packed);
  const unsigned channels = (c.color_type & 2 ? 3u : 1u) + (c.color_type & 4 ? 1u : 0u);
  ASSERT_EQ(packed.size(), c.pixels.size() * channels * 2);
  for (size_t i = 0; i < c.pixels.size(); ++i) {
    const uint8_t* s = &packed[i * channels * 2];
    const uint16_t first = uint16_t(s[0] << 8 | s[1]);
    EXPECT_EQ(first, c.pixels[i].a == 0 ? f.key_rgb[0] : c.pixels[i].r) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SixteenBitFormatChoice, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// Every grey level shown opaque leaves no grey key: the alpha channel stays.
TEST(SixteenBitFormatChoiceFull, NoFreeGreyLevelKeepsAlpha) {
  std::vector<Px> pixels;
  for (uint32_t v = 0; v < 65536; ++v) pixels.push_back({uint16_t(v), uint16_t(v), uint16_t(v), 65535});
  pixels.push_back({5, 5, 5, 0});
  const SixteenBitFormat f = choose_sixteen_bit_format(rgba16(pixels));
  EXPECT_EQ(f.color_type(), 4u);
  EXPECT_FALSE(f.key);
}

}  // namespace
