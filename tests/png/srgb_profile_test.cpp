// Which embedded profiles count as plain sRGB, and how the kept chunks change when one does.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "core/png/chunk_scan.h"
#include "core/png/srgb_profile.h"
#include "support/icc_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

// Takes ownership of the profile: the handle is closed here, so callers must not use it again.
// LittleCMS is asked twice, first with a null buffer to learn the size, then with a buffer of that
// size to receive the bytes.
std::vector<uint8_t> serialise(cmsHPROFILE p) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsCloseProfile(p);
  return bytes;
}

const cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
const cmsCIExyYTRIPLE kSrgbPrimaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};

// The IEC 61966-2.1 curve as a parametric curve of type 4.
cmsToneCurve* srgb_curve() {
  const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, p);
}

// Takes ownership of the curve, which serves all three channels and is freed once. That is
// possible because LittleCMS stores its own copy in the profile, so serialise can still write it
// after the free.
std::vector<uint8_t> rgb_profile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return serialise(p);
}

// The intent is a four-byte field at offset 64, and its values 0 to 3 fit in the last byte, so
// changing byte 67 is enough.
std::vector<uint8_t> with_intent(std::vector<uint8_t> profile, uint8_t intent) {
  profile[64 + 3] = intent;  // the header's rendering intent, big-endian
  return profile;
}

std::vector<uint8_t> srgb_rebuilt() { return rgb_profile(kD65, kSrgbPrimaries, srgb_curve()); }
// Right primaries and white, but a pure power curve lacks the straight segment that sRGB has near
// black.
std::vector<uint8_t> srgb_primaries_gamma_22() { return rgb_profile(kD65, kSrgbPrimaries, cmsBuildGamma(nullptr, 2.2)); }
std::vector<uint8_t> display_p3() {
  const cmsCIExyYTRIPLE p3 = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  return rgb_profile(kD65, p3, srgb_curve());
}
// The same chromaticities with another white give a different RGB to XYZ matrix, so the primaries
// alone must not decide the match.
std::vector<uint8_t> srgb_with_d50_white() { return rgb_profile(*cmsD50_xyY(), kSrgbPrimaries, srgb_curve()); }
// The green primary moved by 0.005 in x: close, but another space.
std::vector<uint8_t> srgb_green_moved() {
  const cmsCIExyYTRIPLE moved = {{0.64, 0.33, 1.0}, {0.305, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  return rgb_profile(kD65, moved, srgb_curve());
}
std::vector<uint8_t> builtin_srgb() { return srgb_profile(); }
std::vector<uint8_t> relative_intent_srgb() { return with_intent(srgb_profile(), 1); }
std::vector<uint8_t> absolute_intent_srgb() { return with_intent(srgb_profile(), 3); }
std::vector<uint8_t> truncated_srgb() {
  std::vector<uint8_t> p = srgb_profile();
  p.resize(p.size() / 2);
  return p;
}
// Longer than the 128-byte ICC header, so length alone does not rule it out, but it has no valid
// profile signature.
std::vector<uint8_t> garbage() { return std::vector<uint8_t>(600, 0x5A); }
std::vector<uint8_t> grey() { return grey_profile(); }
std::vector<uint8_t> wide() { return wide_gamut_rgb_profile(); }
// The 3,144-byte IEC 61966-2.1 profile that image editors embed, as a corpus file carries it.
std::vector<uint8_t> corpus_srgb() { return libpng_iccp_profile(read_bytes(corpus_path("bench/png/etr-terrain.png"))); }

// The profile is held as a function pointer, so it is built when its test runs and not during
// static initialisation. The intent is compared only when srgb is true; the 0 in other rows is a
// filler.
struct ProfileCase {
  const char* name;
  std::vector<uint8_t> (*profile)();
  bool srgb;
  uint8_t intent;
};

const ProfileCase kProfiles[] = {
    {"BuiltInSrgb", builtin_srgb, true, 0},
    {"SrgbRebuiltFromPrimariesAndCurve", srgb_rebuilt, true, 0},
    {"CorpusIec61966Profile", corpus_srgb, true, 1},
    {"RelativeIntentKeepsItsIntent", relative_intent_srgb, true, 1},
    {"AbsoluteIntentIsNotReplaced", absolute_intent_srgb, false, 0},
    {"SrgbPrimariesWithGamma22", srgb_primaries_gamma_22, false, 0},
    {"DisplayP3", display_p3, false, 0},
    {"SrgbPrimariesWithD50White", srgb_with_d50_white, false, 0},
    {"GreenPrimaryMoved", srgb_green_moved, false, 0},
    {"WideGamut", wide, false, 0},
    {"GreyProfile", grey, false, 0},
    {"Truncated", truncated_srgb, false, 0},
    {"Garbage", garbage, false, 0},
};

class SrgbProfile : public ::testing::TestWithParam<ProfileCase> {};

// Runs each profile through both entry points, as bare ICC bytes and wrapped in an iCCP chunk, and
// expects the same verdict from both.
TEST_P(SrgbProfile, RecognisedOnlyWhenItShowsSrgb) {
  const ProfileCase& c = GetParam();
  const std::vector<uint8_t> profile = c.profile();
  // Without this, a helper that produced nothing could let a case expecting false pass for the
  // wrong reason.
  ASSERT_FALSE(profile.empty());
  // 99 is not a valid intent, so a match that forgets to report one fails the comparison below.
  uint8_t intent = 99;
  EXPECT_EQ(is_srgb_profile(profile.data(), profile.size(), &intent), c.srgb);
  if (c.srgb) {
    EXPECT_EQ(intent, c.intent);
  }
  EXPECT_EQ(iccp_chunk_is_srgb(profile_iccp_chunk("icc", profile)), c.srgb);
}

INSTANTIATE_TEST_SUITE_P(Cases, SrgbProfile, ::testing::ValuesIn(kProfiles),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

TEST(SrgbProfileChunk, DamagedIccpChunksAreNotSrgb) {
  std::vector<uint8_t> chunk = profile_iccp_chunk("icc", srgb_profile());
  // Half a chunk no longer holds the data its length field promises.
  std::vector<uint8_t> cut(chunk.begin(), chunk.begin() + chunk.size() / 2);
  EXPECT_FALSE(iccp_chunk_is_srgb(cut));
  EXPECT_FALSE(iccp_chunk_is_srgb(png_chunk("iCCP", std::vector<uint8_t>(90, 'a'))));  // no name terminator
  EXPECT_FALSE(iccp_chunk_is_srgb({}));
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The intent travels with the replacement: a profile with intent 1 becomes an sRGB chunk whose
// single byte is 1. The text chunk behind it in the same slot, and the one in slot 2, must come
// through unchanged.
TEST(ReplaceSrgbProfile, ProfileBecomesTheSrgbChunkInPlace) {
  const std::vector<uint8_t> text = png_chunk("tEXt", {'k', 0, 'v'});
  KeptChunks kept;
  kept.slot[0] = concat({profile_iccp_chunk("icc", relative_intent_srgb()), text});
  kept.slot[2] = text;
  EXPECT_TRUE(replace_srgb_profile(kept));
  EXPECT_EQ(kept.slot[0], concat({png_chunk("sRGB", {1}), text}));
  EXPECT_EQ(kept.slot[2], text);
}

// With an sRGB chunk already in another slot, the profile is dropped and nothing takes its place.
// The call still returns true, since the kept chunks changed.
TEST(ReplaceSrgbProfile, KeptSrgbChunkIsNotDoubled) {
  KeptChunks kept;
  kept.slot[0] = profile_iccp_chunk("icc", srgb_profile());
  kept.slot[1] = png_chunk("sRGB", {0});
  EXPECT_TRUE(replace_srgb_profile(kept));
  EXPECT_TRUE(kept.slot[0].empty());
  EXPECT_EQ(kept.slot[1], png_chunk("sRGB", {0}));
}

TEST(ReplaceSrgbProfile, OtherProfilesStayByteForByte) {
  KeptChunks kept;
  kept.slot[0] = profile_iccp_chunk("icc", wide_gamut_rgb_profile());
  // A copy taken before the call, so that all three slots can be compared afterwards.
  const KeptChunks before = kept;
  EXPECT_FALSE(replace_srgb_profile(kept));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kept.slot[i], before.slot[i]);
}

}  // namespace
