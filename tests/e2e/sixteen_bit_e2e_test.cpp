// 16-bit PNGs through the real binary: under "-lossless" every sample that shows stays exactly as
// it was (read back at 16 bits by libpng); 8 bits are used only when they hold the image exactly.
#include <lodepng.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/icc_support.h"
#include "support/png16_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

constexpr uint32_t kWidth = 48;
constexpr uint32_t kHeight = 40;

// A smooth 16-bit ramp whose low bytes differ from its high bytes, so 8 bits cannot hold it.
uint16_t deep(uint32_t x, uint32_t y, uint32_t channel) {
  return uint16_t(x * 1021 + y * 613 + channel * 9000 + (x * y) % 7);
}
// The same ramp cut to values that 8 bits hold exactly.
uint16_t shallow(uint32_t x, uint32_t y, uint32_t channel) { return uint16_t((deep(x, y, channel) >> 8) * 257); }

enum class Alpha { opaque, translucent, binary, binary_one_translucent };

uint16_t alpha_at(Alpha a, uint32_t x, uint32_t y) {
  switch (a) {
    case Alpha::opaque: return 65535;
    case Alpha::translucent: return x < 8 ? 0 : uint16_t(20000 + x * 900 + y);
    case Alpha::binary: return (x + y) % 5 == 0 ? 0 : 65535;
    case Alpha::binary_one_translucent: return x == 3 && y == 3 ? 30000 : ((x + y) % 5 == 0 ? 0 : 65535);
  }
  return 65535;
}

// RGBA (or grey+alpha) samples; transparent pixels get colours of their own, which the rewrite
// may change.
std::vector<uint8_t> fixture(int channels, bool grey, bool reducible, Alpha alpha, bool interlaced = false) {
  std::vector<uint16_t> s;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint16_t a = reducible ? uint16_t((alpha_at(alpha, x, y) >> 8) * 257) : alpha_at(alpha, x, y);
      for (uint32_t c = 0; c < (grey ? 1u : 3u); ++c) {
        uint16_t v = reducible ? shallow(x, y, grey ? 0 : c) : deep(x, y, grey ? 0 : c);
        if (a == 0) v = uint16_t(x * 4099 + c);
        s.push_back(v);
      }
      if (channels == 2 || channels == 4) s.push_back(a);
    }
  return encode_png16(kWidth, kHeight, channels, s, interlaced);
}

// Grey samples written as RGB: the rewrite may store them as grey.
std::vector<uint8_t> grey_as_rgb() {
  std::vector<uint16_t> s;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) s.insert(s.end(), 3, deep(x, y, 0));
  return encode_png16(kWidth, kHeight, 3, s);
}

// RGB with a tRNS colour key that some pixels carry.
std::vector<uint8_t> rgb_with_key() {
  const std::vector<uint16_t> key = {1234, 5678, 9012};
  std::vector<uint16_t> s;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      if (x % 9 == 0)
        s.insert(s.end(), key.begin(), key.end());
      else
        for (uint32_t c = 0; c < 3; ++c) s.push_back(deep(x, y, c));
    }
  return encode_png16(kWidth, kHeight, 3, s, false, key);
}

struct Case {
  const char* name;
  std::vector<uint8_t> (*input)();
  const char* switches;  // space-free switch list, empty for none
  int color_type;        // expected PNG colour type of the rewrite; -1: any
  int bit_depth;         // expected bit depth; 8 means "8 or less"
  bool key;              // a tRNS chunk is expected
};

std::vector<uint8_t> rgba_reducible() { return fixture(4, false, true, Alpha::translucent); }
std::vector<uint8_t> rgba_deep() { return fixture(4, false, false, Alpha::translucent); }
std::vector<uint8_t> grey_alpha_deep() { return fixture(2, true, false, Alpha::translucent); }
std::vector<uint8_t> opaque_alpha() { return fixture(4, false, false, Alpha::opaque); }
std::vector<uint8_t> key_exact() { return fixture(4, false, false, Alpha::binary); }
std::vector<uint8_t> key_not_exact() { return fixture(4, false, false, Alpha::binary_one_translucent); }
std::vector<uint8_t> grey_key_exact() { return fixture(2, true, false, Alpha::binary); }
std::vector<uint8_t> interlaced_rgb() { return fixture(3, false, false, Alpha::opaque, true); }
std::vector<uint8_t> interlaced_reducible() { return fixture(4, false, true, Alpha::binary, true); }

const Case kCases[] = {
    {"RgbaReducibleGoesTo8Bits", rgba_reducible, "-lossless", -1, 8, false},
    {"RgbaDeepStays16", rgba_deep, "-lossless", 6, 16, false},
    {"GreyAlphaDeep", grey_alpha_deep, "-lossless", 4, 16, false},
    {"GreyStoredAsRgbBecomesGrey", grey_as_rgb, "-lossless", 0, 16, false},
    {"OpaqueAlphaDropped", opaque_alpha, "-lossless", 2, 16, false},
    {"BinaryAlphaBecomesKey", key_exact, "-lossless", 2, 16, true},
    {"OneTranslucentPixelKeepsAlpha", key_not_exact, "-lossless", 6, 16, false},
    {"GreyBinaryAlphaBecomesGreyKey", grey_key_exact, "-lossless", 0, 16, true},
    {"InputKeyStaysKey", rgb_with_key, "-lossless", 2, 16, true},
    {"InterlacedDeep", interlaced_rgb, "-lossless", 2, 16, false},
    {"InterlacedReducible", interlaced_reducible, "-lossless", -1, 8, false},
    {"QuickLevel", rgba_deep, "-lossless -png-s0", 6, 16, false},
};

class SixteenBit : public ::testing::TestWithParam<Case> {};

TEST_P(SixteenBit, LosslessKeepsEverySample) {
  const Case& c = GetParam();
  TempDir dir;
  const std::vector<uint8_t> input = c.input();
  const std::string path = dir.file("in.png");
  write_bytes(path, input);
  std::vector<std::string> args;
  std::string switches = c.switches;
  for (size_t start = 0; start < switches.size();) {
    size_t end = switches.find(' ', start);
    if (end == std::string::npos) end = switches.size();
    args.push_back(switches.substr(start, end - start));
    start = end + 1;
  }
  args.push_back(path);
  ASSERT_EQ(run_trimvex(args).exit_code, 0);
  const std::vector<uint8_t> out = read_bytes(path);
  ASSERT_LT(out.size(), input.size()) << "the fixtures leave room for a smaller encoding";

  Image16 before, after;
  ASSERT_TRUE(decode_png16(input, before));
  ASSERT_TRUE(decode_png16(out, after));
  EXPECT_TRUE(same_visible_pixels16(before, after));
  if (c.bit_depth == 16) {
    EXPECT_EQ(after.bit_depth, 16);
  } else {
    EXPECT_LE(after.bit_depth, 8);
  }
  if (c.color_type >= LCT_GREY) {
    EXPECT_EQ(after.color_type, c.color_type);
  }
  const std::vector<std::string> types = chunk_types(out);
  // The 8-bit search makes its own choices; the 16-bit one writes a key exactly when it can and
  // never interlaces.
  if (c.bit_depth == 16) {
    EXPECT_EQ(std::count(types.begin(), types.end(), "tRNS"), c.key ? 1 : 0);
    EXPECT_EQ(out[28], 0) << "written without interlacing";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SixteenBit, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A kept RGB profile describes RGB samples only: grey 16-bit samples stay RGB, the profile byte for
// byte, where without a profile they would be written as grey.
TEST(SixteenBitProfile, RgbProfileKeepsGreySamplesInRgb) {
  // One serialisation: each carries its own creation time.
  const std::vector<uint8_t> profile = wide_gamut_rgb_profile();
  const std::vector<uint8_t> iccp = profile_iccp_chunk("wide", profile);
  std::vector<uint8_t> input = grey_as_rgb();
  insert_chunk_before(input, "IDAT", iccp);
  TempDir dir;
  const std::string path = dir.file("in.png");
  write_bytes(path, input);
  ASSERT_EQ(run_trimvex({"-lossless", "-png-s0", path}).exit_code, 0);
  const std::vector<uint8_t> out = read_bytes(path);
  ASSERT_LT(out.size(), input.size());
  Image16 before, after;
  ASSERT_TRUE(decode_png16(input, before));
  ASSERT_TRUE(decode_png16(out, after));
  EXPECT_TRUE(same_visible_pixels16(before, after));
  EXPECT_EQ(after.color_type, 2);
  EXPECT_EQ(after.bit_depth, 16);
  EXPECT_EQ(libpng_iccp_profile(out), profile);
}

// Without "-lossless" a 16-bit file goes the 8-bit way it always went: decoded to 8 bits and
// written at 8 bits or less.
TEST(SixteenBitWithoutLossless, StaysOnThe8BitRoad) {
  TempDir dir;
  const std::string path = copy_corpus_file("bench/png/lincity-powerl-suspended90.png", dir.path());
  const std::vector<uint8_t> input = read_bytes(path);
  ASSERT_EQ(run_trimvex({path}).exit_code, 0);
  const std::vector<uint8_t> out = read_bytes(path);
  ASSERT_NE(out, input);
  Image16 after;
  ASSERT_TRUE(decode_png16(out, after));
  EXPECT_LE(after.bit_depth, 8);
}

// The 16-bit files of the corpus: every one is rewritten smaller with identical samples.
TEST(SixteenBitCorpus, RewrittenSmallerWithIdenticalSamples) {
  std::vector<std::string> files = {"bench/png/lincity-bridge_rail_slope1_90.png",
                                    "bench/png/lincity-powerl-suspended90.png",
                                    "bench/png/lincity-powerscoal-full.png"};
  for (const std::string& f : corpus_files("png/suite"))
    if (f.size() > 6 && f.compare(f.size() - 6, 6, "16.png") == 0) files.push_back(f);
  ASSERT_GT(files.size(), 30u);
  TempDir dir;
  std::vector<std::string> args = {"-lossless"};
  for (const std::string& f : files) args.push_back(copy_corpus_file(f, dir.path()));
  ASSERT_EQ(run_trimvex(args).exit_code, 0);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const std::vector<uint8_t> input = read_bytes(corpus_path(files[i]));
    const std::vector<uint8_t> out = read_bytes(args[i + 1]);
    EXPECT_LT(out.size(), input.size());
    Image16 before, after;
    ASSERT_TRUE(decode_png16(input, before));
    ASSERT_TRUE(decode_png16(out, after));
    EXPECT_TRUE(same_visible_pixels16(before, after));
  }
}

}  // namespace
