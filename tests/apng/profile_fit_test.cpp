/*
 * Checks that frames agree with the colour space of an embedded ICC profile. iccp_colour_space
 * reads the four-letter space from an iCCP chunk, or returns nothing when it cannot;
 * fit_frames_to_profile then expands grey frames to RGB if the profile is RGB.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/apng/profile_fit.h"
#include "support/icc_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

std::vector<uint8_t> srgb_chunk() { return profile_iccp_chunk("icc", srgb_profile()); }

std::vector<uint8_t> grey_profile_chunk() { return profile_iccp_chunk("icc", grey_profile()); }

// The chunk with its compressed profile cut after a few bytes.
std::vector<uint8_t> cut_srgb_chunk() {
  const std::vector<uint8_t> full = srgb_chunk();
  const size_t name_and_method = 5, kept = 6;
  // The first 8 bytes are the chunk's length and type. The 5 kept next are the name "icc", its
  // zero terminator and the method byte, followed by 6 bytes of the compressed stream.
  return png_chunk("iCCP", std::vector<uint8_t>(full.begin() + 8, full.begin() + 8 + name_and_method + kept));
}

TEST(IccpColourSpace, ReadsTheProfileHeaderOrNothing) {
  const std::vector<uint8_t> rgb = srgb_chunk();
  // A PNG keyword has at most 79 bytes before its zero terminator, and these 90 letters contain no
  // zero.
  std::vector<uint8_t> unterminated = png_chunk("iCCP", std::vector<uint8_t>(90, 'a'));
  const struct {
    const char* name;
    std::vector<uint8_t> chunk;
    std::string space;
  } cases[] = {{"rgb", rgb, "RGB "},
               {"grey", grey_profile_chunk(), "GRAY"},
               {"stream cut short", cut_srgb_chunk(), ""},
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
  // The grey profile must leave the frames as they are, so the same vector can go on to the RGB
  // profile.
  fit_frames_to_profile(frames, grey_profile_chunk());
  EXPECT_EQ(frames[1].color_type, 0);
  fit_frames_to_profile(frames, srgb_chunk());
  for (const FrameImage& f : frames) {
    EXPECT_EQ(f.color_type, 2);
    EXPECT_EQ(f.channels, 3);
    EXPECT_EQ(f.pixels, (std::vector<uint8_t>{10, 10, 10, 200, 200, 200}));
    // The 16-bit key level 200 is repeated for the three channels, matching the expanded pixel
    // (200, 200, 200).
    EXPECT_EQ(f.trns, (std::vector<uint8_t>{0, 200, 0, 200, 0, 200}));
  }
  frames = {grey_alpha};
  fit_frames_to_profile(frames, srgb_chunk());
  EXPECT_EQ(frames[0].color_type, 6);
  EXPECT_EQ(frames[0].pixels, (std::vector<uint8_t>{10, 10, 10, 255, 200, 200, 200, 0}));
}

}  // namespace
