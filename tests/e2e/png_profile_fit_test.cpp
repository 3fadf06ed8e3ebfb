// A kept ICC profile must fit the colour type of the rewritten file: an RGB profile goes only with
// RGB, palette and RGBA images, a GRAY profile only with grey and grey+alpha ones. libpng drops a
// profile that does not fit, so a mismatch would change the colours a colour-managed viewer shows.
#include <lodepng.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/job.h"
#include "core/png/profile_colour_fit.h"
#include "support/icc_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

constexpr uint32_t kSide = 64;

enum class Profile { rgb, grey };

std::vector<uint8_t> profile_bytes(Profile p) { return p == Profile::rgb ? wide_gamut_rgb_profile() : grey_profile(); }

// A grey gradient stored as RGB; the search would write it as grey.
std::vector<uint8_t> grey_gradient_rgb() {
  std::vector<uint8_t> px;
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      const uint8_t v = uint8_t((x + y) * 2);
      px.insert(px.end(), {v, v, v});
    }
  return encode_png(kSide, kSide, 3, px);
}

// The same gradient with translucent and transparent areas, stored as RGBA; the search would write
// it as grey+alpha.
std::vector<uint8_t> grey_gradient_translucent() {
  std::vector<uint8_t> px;
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      const uint8_t v = uint8_t((x + y) * 2);
      const uint8_t a = x < 16 ? 0 : (y < 32 ? 255 : uint8_t(64 + x));
      px.insert(px.end(), {v, v, v, a});
    }
  return encode_png(kSide, kSide, 4, px);
}

// Five grey levels that no grey depth below 8 holds, stored as opaque grey+alpha; the search would
// write them as a small palette.
std::vector<uint8_t> few_grey_levels() {
  static const uint8_t kLevels[5] = {10, 70, 130, 190, 250};
  std::vector<uint8_t> px;
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) px.insert(px.end(), {kLevels[(x / 3 + y / 5) % 5], 255});
  return encode_png(kSide, kSide, 2, px);
}

// Colour pixels under a GRAY profile: no colour type both holds them and fits the profile.
std::vector<uint8_t> colour_blocks() {
  std::vector<uint8_t> px;
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      const bool a = (x / 8 + y / 8) % 2 == 0;
      px.insert(px.end(), {uint8_t(a ? 200 : 20), uint8_t(a ? 40 : 160), uint8_t(a ? 90 : 230)});
    }
  return encode_png(kSide, kSide, 3, px);
}

bool fits(Profile p, uint8_t color_type) {
  if (p == Profile::rgb) return color_type == LCT_RGB || color_type == LCT_PALETTE || color_type == LCT_RGBA;
  return color_type == LCT_GREY || color_type == LCT_GREY_ALPHA;
}

// The complete first chunk of a type; empty when there is none.
std::vector<uint8_t> first_chunk(const std::vector<uint8_t>& png, const std::string& type) {
  for (size_t pos = 8; pos + 12 <= png.size();) {
    const size_t length = (size_t(png[pos]) << 24) | (size_t(png[pos + 1]) << 16) | (size_t(png[pos + 2]) << 8) | png[pos + 3];
    if (pos + 12 + length > png.size()) break;
    if (std::string(png.begin() + pos + 4, png.begin() + pos + 8) == type)
      return std::vector<uint8_t>(png.begin() + pos, png.begin() + pos + 12 + length);
    pos += 12 + length;
  }
  return {};
}

// The fixture with the iCCP chunk instead of the sRGB chunk that libpng's writer adds (a file
// carries one or the other), and a long comment that the default level drops, so that any sound
// re-encoding passes the size test however the deflate choice settles.
std::vector<uint8_t> with_profile(std::vector<uint8_t> png, const std::vector<uint8_t>& iccp) {
  remove_chunks(png, "sRGB");
  insert_chunk_before(png, "IDAT", iccp);
  std::vector<uint8_t> comment = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
  for (int i = 0; i < 300; ++i) comment.push_back(uint8_t('a' + i % 26));
  insert_chunk_before(png, "IEND", png_chunk("tEXt", comment));
  return png;
}

struct FitCase {
  const char* name;
  std::vector<uint8_t> (*fixture)();
  Profile profile;
  const char* switch_arg;  // empty for the default switches
  bool rewritten;          // false: the file must stay byte for byte as it was
};

class KeptProfile : public ::testing::TestWithParam<FitCase> {};

TEST_P(KeptProfile, KeptProfileFitsTheWrittenColourType) {
  const FitCase& c = GetParam();
  TempDir dir;
  const std::vector<uint8_t> profile = profile_bytes(c.profile);
  const std::vector<uint8_t> iccp = profile_iccp_chunk("fit", profile);
  std::vector<uint8_t> input = with_profile(c.fixture(), iccp);
  if (c.rewritten) {
    ASSERT_EQ(libpng_iccp_profile(input), profile) << "the fixture's own profile fits its colour type";
  }
  const std::string path = dir.file("in.png");
  write_bytes(path, input);

  std::vector<std::string> args;
  if (*c.switch_arg) args.push_back(c.switch_arg);
  args.push_back(path);
  EXPECT_EQ(run_trimvex(args).exit_code, 0);
  const std::vector<uint8_t> out = read_bytes(path);
  if (!c.rewritten) {
    EXPECT_EQ(out, input);
    return;
  }
  ASSERT_LT(out.size(), input.size());
  ASSERT_GT(out.size(), 25u);
  EXPECT_TRUE(fits(c.profile, out[25])) << "colour type " << int(out[25]);
  EXPECT_EQ(first_chunk(out, "iCCP"), iccp);
  EXPECT_EQ(libpng_iccp_profile(out), profile);
  Image before, after;
  ASSERT_TRUE(decode_png(input, before));
  ASSERT_TRUE(decode_png(out, after));
  // All four bytes of every pixel that shows; only fully transparent pixels may change colour.
  EXPECT_TRUE(same_visible_pixels(before, after));
}

const FitCase kFitCases[] = {
    {"RgbProfileOverGrey", grey_gradient_rgb, Profile::rgb, "", true},
    {"RgbProfileOverGreyLossless", grey_gradient_rgb, Profile::rgb, "-lossless", true},
    {"RgbProfileOverGreyAlpha", grey_gradient_translucent, Profile::rgb, "", true},
    {"RgbProfileOverGreyAlphaLossless", grey_gradient_translucent, Profile::rgb, "-lossless", true},
    {"GreyProfileOverPalette", few_grey_levels, Profile::grey, "", true},
    {"GreyProfileOverPaletteLossless", few_grey_levels, Profile::grey, "-lossless", true},
    {"GreyProfileOverColourLeftAlone", colour_blocks, Profile::grey, "-lossless", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeptProfile, ::testing::ValuesIn(kFitCases),
                         [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// The fit on its own, for the colour types the search rarely leaves behind: grey+alpha with few
// colours under an RGB profile (a palette with transparency), and RGB-stored grey on exact 2-bit
// levels under a GRAY profile (2-bit grey).
struct DirectCase {
  const char* name;
  int channels;
  Profile profile;
  uint8_t expected_type;
  uint8_t expected_depth;
};

class ProfileFitDirect : public ::testing::TestWithParam<DirectCase> {};

TEST_P(ProfileFitDirect, ReencodesTheResultsOwnPixels) {
  const DirectCase& c = GetParam();
  std::vector<uint8_t> samples;
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      const uint8_t v = uint8_t(((x / 4 + y / 8) % 4) * 85);
      for (int k = 0; k < (c.channels == 2 ? 1 : 3); ++k) samples.push_back(v);
      if (c.channels == 2) samples.push_back(x < 8 ? 0 : (y < 8 ? 128 : 255));
    }
  std::vector<uint8_t> result = encode_png(kSide, kSide, c.channels, samples);
  remove_chunks(result, "sRGB");
  const std::vector<uint8_t> before = result;
  Job job{};
  job.mode = kModeLossless;
  job.image_threads = 1;
  job.width = job.height = kSide;
  job.pixel_count = kSide * kSide;
  unsigned status = 1;
  const std::vector<uint8_t> iccp = profile_iccp_chunk("fit", profile_bytes(c.profile));
  ASSERT_EQ(fit_result_to_profile(result, iccp, job, &status), ProfileFit::reencoded);
  EXPECT_EQ(status, 0u);
  ASSERT_GT(result.size(), 25u);
  EXPECT_EQ(result[25], c.expected_type);
  EXPECT_EQ(result[24], c.expected_depth);
  Image a, b;
  ASSERT_TRUE(decode_png(before, a));
  ASSERT_TRUE(decode_png(result, b));
  EXPECT_EQ(b.rgba, a.rgba);
  // Once fitted, a second pass leaves the stream alone.
  const std::vector<uint8_t> fitted = result;
  EXPECT_EQ(fit_result_to_profile(result, iccp, job, &status), ProfileFit::fits);
  EXPECT_EQ(result, fitted);
}

const DirectCase kDirectCases[] = {
    {"GreyAlphaUnderRgbProfile", 2, Profile::rgb, 3, 4},
    {"RgbGreyUnderGreyProfile", 3, Profile::grey, 0, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProfileFitDirect, ::testing::ValuesIn(kDirectCases),
                         [](const ::testing::TestParamInfo<DirectCase>& info) { return std::string(info.param.name); });

// Without a kept profile nothing holds the colour type back: the grey image may go grey.
TEST(KeptProfileStrip, StripDropsTheProfileAndAllowsGrey) {
  TempDir dir;
  const std::vector<uint8_t> input = with_profile(grey_gradient_rgb(), profile_iccp_chunk("fit", wide_gamut_rgb_profile()));
  const std::string path = dir.file("in.png");
  write_bytes(path, input);
  EXPECT_EQ(run_trimvex({"-strip", path}).exit_code, 0);
  const std::vector<uint8_t> out = read_bytes(path);
  ASSERT_LT(out.size(), input.size());
  EXPECT_TRUE(first_chunk(out, "iCCP").empty());
  EXPECT_EQ(out[25], 0) << "a grey gradient without a profile is written as grey";
  Image before, after;
  ASSERT_TRUE(decode_png(input, before));
  ASSERT_TRUE(decode_png(out, after));
  EXPECT_EQ(after.rgba, before.rgba);
}

}  // namespace
