#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

#include <string>

#include "core/apng/profile_fit.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

std::vector<uint8_t> iccp_chunk_of(cmsHPROFILE profile, size_t keep_compressed = SIZE_MAX) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  uLongf packed_size = compressBound(uLong(bytes.size()));
  std::vector<uint8_t> packed(packed_size);
  compress(packed.data(), &packed_size, bytes.data(), uLong(bytes.size()));
  packed.resize(std::min<size_t>(packed_size, keep_compressed));
  std::vector<uint8_t> data = {'i', 'c', 'c', 0, 0};
  data.insert(data.end(), packed.begin(), packed.end());
  return png_chunk("iCCP", data);
}

std::vector<uint8_t> grey_profile_chunk() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return iccp_chunk_of(profile);
}

TEST(IccpColourSpace, ReadsTheProfileHeaderOrNothing) {
  const std::vector<uint8_t> rgb = iccp_chunk_of(cmsCreate_sRGBProfile());
  std::vector<uint8_t> unterminated = png_chunk("iCCP", std::vector<uint8_t>(90, 'a'));
  const struct {
    const char* name;
    std::vector<uint8_t> chunk;
    std::string space;
  } cases[] = {{"rgb", rgb, "RGB "},
               {"grey", grey_profile_chunk(), "GRAY"},
               {"stream cut short", iccp_chunk_of(cmsCreate_sRGBProfile(), 6), ""},
               {"name without terminator", unterminated, ""},
               {"empty", {}, ""}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> space = iccp_colour_space(c.chunk);
    EXPECT_EQ(std::string(space.begin(), space.end()), c.space) << c.name;
  }
}

TEST(FitFramesToProfile, GreyBecomesRgbOnlyUnderAnRgbProfile) {
  FrameImage grey;
  grey.width = 2;
  grey.height = 1;
  grey.channels = 1;
  grey.color_type = 0;
  grey.pixels = {10, 200};
  grey.trns = {0, 200};
  FrameImage grey_alpha = grey;
  grey_alpha.channels = 2;
  grey_alpha.color_type = 4;
  grey_alpha.pixels = {10, 255, 200, 0};
  grey_alpha.trns.clear();

  std::vector<FrameImage> frames = {grey, grey};
  fit_frames_to_profile(frames, grey_profile_chunk());
  EXPECT_EQ(frames[1].color_type, 0);
  fit_frames_to_profile(frames, iccp_chunk_of(cmsCreate_sRGBProfile()));
  for (const FrameImage& f : frames) {
    EXPECT_EQ(f.color_type, 2);
    EXPECT_EQ(f.channels, 3);
    EXPECT_EQ(f.pixels, (std::vector<uint8_t>{10, 10, 10, 200, 200, 200}));
    EXPECT_EQ(f.trns, (std::vector<uint8_t>{0, 200, 0, 200, 0, 200}));
  }
  frames = {grey_alpha};
  fit_frames_to_profile(frames, iccp_chunk_of(cmsCreate_sRGBProfile()));
  EXPECT_EQ(frames[0].color_type, 6);
  EXPECT_EQ(frames[0].pixels, (std::vector<uint8_t>{10, 10, 10, 255, 200, 200, 200, 0}));
}

}  // namespace
