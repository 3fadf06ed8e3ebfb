/*
 * Builds small animations in memory, runs trimvex on them as temporary files and compares input
 * and output by playing both. Tests that expect unchanged playback go through optimise, which
 * returns the new bytes for a closer look at chunks, colour type and profile. The lossy default
 * run and the colour conversion are started directly, since their pixels may change; they compare
 * timing and canvas width, or colours within a tolerance. The fixtures are the same on each run,
 * because their noise starts from a fixed state.
 */
#include <lodepng.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/apng_support.h"
#include "support/icc_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

// Pseudo-random choices, so libpng's row filters cannot shrink the fixtures much.
struct Noise {
  // The fixed start makes each new Noise repeat the same sequence.
  uint32_t state = 12345;
  uint32_t next(uint32_t n) {
    state = state * 1103515245u + 12345u;
    // Uses the upper 16 bits, because the low bits of such a generator repeat after very short
    // cycles. n must not be 0.
    return (state >> 16) % n;
  }
};

// The 13 data bytes of IHDR follow 8 bytes of signature, 4 of length and 4 of type, hence 16 to
// 29. In the result, index 8 is the bit depth and index 9 the colour type. The input must have at
// least 29 bytes.
std::vector<uint8_t> ihdr_of(const std::vector<uint8_t>& png) {
  return std::vector<uint8_t>(png.begin() + 16, png.begin() + 29);
}

// Runs trimvex on the animation and checks that it still plays the same.
std::vector<uint8_t> optimise(const std::vector<uint8_t>& animation, const std::vector<std::string>& switches) {
  TempDir dir;
  const std::string path = dir.file("anim.png");
  write_bytes(path, animation);
  std::vector<std::string> args = switches;
  args.push_back(path);
  // The checks here are EXPECT and not ASSERT, since gtest's fatal checks can only be used in
  // functions returning void. A failure is therefore recorded and the bytes are still returned.
  EXPECT_EQ(run_trimvex(args).exit_code, 0);
  const std::vector<uint8_t> out = read_bytes(path);
  Playback before, after;
  EXPECT_TRUE(play_apng(animation, before));
  EXPECT_TRUE(play_apng(out, after));
  std::string why;
  EXPECT_TRUE(same_animation(before, after, why)) << why;
  return out;
}

TEST(ApngFixtures, IdenticalFramesBecomeAPlainPng) {
  Noise noise;
  std::vector<uint8_t> px;
  for (int i = 0; i < 24 * 24; ++i) {
    const uint8_t c = uint8_t(noise.next(64));
    px.insert(px.end(), {uint8_t(c * 4), uint8_t(255 - c), 40, 255});
  }
  const FixtureFrame f{0, 0, 24, 24, 1, 10, 0, 0, px};
  // Three equal frames show one unchanging picture, so the animation chunks can go without a
  // visible difference.
  const std::vector<uint8_t> anim = build_apng(24, 24, 4, {f, f, f});
  const std::vector<uint8_t> out = optimise(anim, {"-lossless"});
  ASSERT_LT(out.size(), anim.size());
  const std::vector<std::string> types = chunk_types(out);
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), "IHDR");
  EXPECT_EQ(std::count(types.begin(), types.end(), "IDAT"), 1);
  for (const char* animation_chunk : {"acTL", "fcTL", "fdAT"})
    EXPECT_EQ(std::count(types.begin(), types.end(), animation_chunk), 0) << animation_chunk;
}

TEST(ApngFixtures, SixtyColourAnimationSharesOnePaletteWithATransparentEntry) {
  // 20 opaque frames of 16 x 16, 60 colours in all.
  Noise noise;
  std::vector<FixtureFrame> frames;
  for (int k = 0; k < 20; ++k) {
    std::vector<uint8_t> px;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        // The colour depends on c alone, so 20 frames together have at most 60 colours, which
        // leaves room in a 256-entry palette for a transparent one.
        const int c = int(noise.next(60));
        px.insert(px.end(), {uint8_t(c * 4), uint8_t(200 - c * 3), uint8_t(c * 7 % 256)});
      }
    frames.push_back({0, 0, 16, 16, 1, 10, 0, 0, px});
  }
  const std::vector<uint8_t> anim = build_apng(16, 16, 3, frames, 2);
  const std::vector<uint8_t> out = optimise(anim, {"-lossless"});
  ASSERT_LT(out.size(), anim.size());
  EXPECT_EQ(ihdr_of(out)[9], 3);  // palette
  const std::vector<std::string> types = chunk_types(out);
  // Guards the fixed indexes below.
  ASSERT_GE(types.size(), 5u);
  EXPECT_EQ(types[1], "acTL");
  EXPECT_EQ(types[2], "PLTE");
  // The input is opaque RGB without alpha, so this tRNS comes from the run itself. It has to
  // follow PLTE, whose entries it describes.
  EXPECT_EQ(types[3], "tRNS");
}

TEST(ApngFixtures, DefaultRunOnManyColoursKeepsTimingAndCanvas) {
  std::vector<FixtureFrame> frames;
  for (int k = 0; k < 4; ++k) {
    std::vector<uint8_t> px;
    // Red depends on x and green on y, so each frame has 32 * 32 = 1024 different colours, too
    // many for one palette. The default run may change pixels here, so they are not compared.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) px.insert(px.end(), {uint8_t(x * 8 + k), uint8_t(y * 8), uint8_t((x * y + k * 9) % 256), 255});
    // Delays of 1/25 to 4/25 s differ from frame to frame, so a swapped or merged frame is
    // noticed.
    frames.push_back({0, 0, 32, 32, uint16_t(k + 1), 25, 0, 0, px});
  }
  const std::vector<uint8_t> anim = build_apng(32, 32, 4, frames, 0);
  TempDir dir;
  const std::string path = dir.file("anim.png");
  write_bytes(path, anim);
  EXPECT_EQ(run_trimvex({path}).exit_code, 0);
  Playback before, after;
  ASSERT_TRUE(play_apng(anim, before));
  ASSERT_TRUE(play_apng(read_bytes(path), after));
  ASSERT_EQ(after.frames.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(after.frames[k].delay_num, k + 1);
    EXPECT_EQ(after.frames[k].canvas.width, 32u);
  }
}

std::vector<uint8_t> srgb_iccp_chunk() { return profile_iccp_chunk("sRGB", srgb_profile()); }

// Three opaque 24 x 24 frames of coloured noise.
std::vector<uint8_t> noise_animation() {
  Noise noise;
  std::vector<FixtureFrame> frames;
  for (int k = 0; k < 3; ++k) {
    std::vector<uint8_t> px;
    for (int i = 0; i < 24 * 24; ++i) {
      const uint8_t c = uint8_t(noise.next(40));
      // Blue is 0, 50 or 100 depending on the frame, so no two frames are equal and all three
      // together have at most 120 colours.
      px.insert(px.end(), {uint8_t(c * 6), uint8_t(100 + c), uint8_t(k * 50), 255});
    }
    frames.push_back({0, 0, 24, 24, 1, 10, 0, 0, px});
  }
  return build_apng(24, 24, 4, frames);
}

// "-srgb" converts the frames with the animation's own profile, which the result no longer carries.
TEST(ApngFixtures, SrgbConversionReadsTheAnimationsProfile) {
  std::vector<uint8_t> anim = noise_animation();
  // PNG wants iCCP ahead of PLTE and the image data, and a place before acTL satisfies that.
  insert_chunk_before(anim, "acTL", srgb_iccp_chunk());
  TempDir dir;
  const std::string path = dir.file("anim.png");
  write_bytes(path, anim);
  EXPECT_EQ(run_trimvex({"-srgb", path}).exit_code, 0);
  const std::vector<uint8_t> out = read_bytes(path);
  // An exit code of 0 does not prove a rewrite, so the bytes have to differ as well.
  ASSERT_NE(out, anim);
  const std::vector<std::string> types = chunk_types(out);
  EXPECT_EQ(std::count(types.begin(), types.end(), "iCCP"), 0);
  Playback before, after;
  ASSERT_TRUE(play_apng(anim, before));
  ASSERT_TRUE(play_apng(out, after));
  ASSERT_EQ(after.frames.size(), 3u);
  // sRGB to sRGB keeps the colours within rounding.
  for (size_t k = 0; k < 3; ++k)
    for (size_t i = 0; i < after.frames[k].canvas.rgba.size(); ++i)
      ASSERT_NEAR(after.frames[k].canvas.rgba[i], before.frames[k].canvas.rgba[i], 2) << k << " " << i;
}

// Without "-srgb" the profile stays with the pixels it describes, right after IHDR as in still PNGs;
// "-strip" drops it.
TEST(ApngFixtures, IccProfileIsKeptUnlessStripped) {
  std::vector<uint8_t> anim = noise_animation();
  const std::vector<uint8_t> iccp = srgb_iccp_chunk();
  insert_chunk_before(anim, "acTL", iccp);
  const struct {
    std::vector<std::string> switches;
    bool kept;
  } cases[] = {{{}, true}, {{"-lossless"}, true}, {{"-strip"}, false}};
  for (const auto& c : cases) {
    // front() on an empty vector is undefined, so the case without switches gets its own label.
    SCOPED_TRACE(c.switches.empty() ? "default" : c.switches.front());
    const std::vector<uint8_t> out = optimise(anim, c.switches);
    ASSERT_LT(out.size(), anim.size());
    const std::vector<std::string> types = chunk_types(out);
    EXPECT_EQ(std::count(types.begin(), types.end(), "iCCP"), c.kept ? 1 : 0);
    if (!c.kept) continue;
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types[1], "iCCP");
    // The whole chunk must match byte for byte, so the profile is passed on as it came and not
    // compressed again.
    EXPECT_EQ(first_chunk(out, "iCCP"), iccp);
  }
}

// An RGB profile cannot describe grey samples: a grey-looking animation that carries one is written
// in RGB colour types, keeping the profile.
TEST(ApngFixtures, RgbProfileNeverLandsOnGreySamples) {
  for (bool transparent_corner : {false, true}) {
    std::vector<FixtureFrame> frames;
    for (int k = 0; k < 3; ++k) {
      std::vector<uint8_t> px;
      for (int i = 0; i < 24 * 24; ++i) {
        // Multiplying by 7 reaches all 256 grey levels within the 576 pixels. With the transparent
        // pixels added, that is one colour more than a palette can hold.
        const uint8_t v = uint8_t((i * 7 + k * 50) % 256);
        // The first 30 pixels are the top row of 24 and six of the next.
        px.insert(px.end(), {v, v, v, uint8_t(transparent_corner && i < 30 ? 0 : 255)});
      }
      frames.push_back({0, 0, 24, 24, 1, 10, 0, 0, px});
    }
    std::vector<uint8_t> anim = build_apng(24, 24, 4, frames);
    const std::vector<uint8_t> iccp = srgb_iccp_chunk();
    insert_chunk_before(anim, "acTL", iccp);
    for (const char* mode : {"-lossless", "-png-s0"}) {
      SCOPED_TRACE(std::string(mode) + (transparent_corner ? " with transparency" : ""));
      const std::vector<uint8_t> out = optimise(anim, {mode});
      ASSERT_LT(out.size(), anim.size());
      EXPECT_EQ(first_chunk(out, "iCCP"), iccp);
      const uint8_t color_type = ihdr_of(out)[9];
      // Grey and grey with alpha are the types ruled out. A palette is allowed because its entries
      // are RGB, even when all of them look grey.
      EXPECT_TRUE(color_type == LCT_RGB || color_type == LCT_PALETTE || color_type == LCT_RGBA) << int(color_type);
    }
  }
}

}  // namespace

