#include <gtest/gtest.h>

#include "core/apng/apng_decode.h"
#include "support/apng_support.h"

using namespace testsupport;

namespace {

std::vector<uint8_t> solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < w * h; ++i) v.insert(v.end(), rgba.begin(), rgba.end());
  return v;
}

const uint8_t* pixel(const ApngFrame& f, uint32_t x, uint32_t y) { return &f.rgba[(size_t(y) * f.width + x) * 4]; }

std::array<uint8_t, 4> at(const ApngFrame& f, uint32_t x, uint32_t y) {
  const uint8_t* p = pixel(f, x, y);
  return {p[0], p[1], p[2], p[3]};
}

constexpr std::array<uint8_t, 4> kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kClear{0, 0, 0, 0};

TEST(DecodeApng, StillPngIsOneFrame) {
  const std::vector<uint8_t> png = encode_png(2, 2, 4, solid(2, 2, kGreen));
  std::vector<ApngFrame> frames;
  uint32_t loops = 7;
  EXPECT_EQ(decode_apng(png, frames, loops), 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(loops, 0u);
  EXPECT_EQ(at(frames[0], 1, 1), kGreen);
}

TEST(DecodeApng, DisposeBackgroundClearsTheRectangle) {
  FixtureFrame a{0, 0, 4, 4, 1, 10, 1, 0, solid(4, 4, kRed)};
  FixtureFrame b{2, 2, 2, 2, 3, 20, 0, 0, solid(2, 2, kGreen)};
  std::vector<ApngFrame> frames;
  uint32_t loops = 0;
  ASSERT_EQ(decode_apng(build_apng(4, 4, 4, {a, b}, 5), frames, loops), 1);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(loops, 5u);
  EXPECT_EQ(at(frames[0], 0, 0), kRed);
  EXPECT_EQ(at(frames[1], 0, 0), kClear);
  EXPECT_EQ(at(frames[1], 3, 3), kGreen);
  EXPECT_EQ(frames[1].delay_num, 3);
  EXPECT_EQ(frames[1].delay_den, 20);
}

TEST(DecodeApng, DisposePreviousRestoresAndFirstFrameForcesSource) {
  // Frame 0 asks for blend over and dispose previous: as the first frame it is drawn as source and
  // disposed to background.
  FixtureFrame a{0, 0, 4, 4, 1, 10, 2, 1, solid(4, 4, {255, 0, 0, 128})};
  FixtureFrame b{0, 0, 4, 4, 1, 10, 0, 0, solid(4, 4, kRed)};
  FixtureFrame c{0, 0, 2, 2, 1, 10, 2, 0, solid(2, 2, kBlue)};
  FixtureFrame d{3, 3, 1, 1, 1, 10, 0, 1, solid(1, 1, kGreen)};
  std::vector<ApngFrame> frames;
  uint32_t loops = 0;
  ASSERT_EQ(decode_apng(build_apng(4, 4, 4, {a, b, c, d}), frames, loops), 1);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(at(frames[0], 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 128}));
  EXPECT_EQ(at(frames[2], 0, 0), kBlue);
  EXPECT_EQ(at(frames[3], 0, 0), kRed);  // frame 2 restored what was before it
  EXPECT_EQ(at(frames[3], 3, 3), kGreen);
}

TEST(DecodeApng, BadRectangleEndsTheWalk) {
  FixtureFrame a{0, 0, 4, 4, 1, 10, 0, 0, solid(4, 4, kRed)};
  FixtureFrame b{3, 0, 2, 2, 1, 10, 0, 0, solid(2, 2, kGreen)};  // reaches past the canvas
  FixtureFrame c{0, 0, 1, 1, 1, 10, 0, 0, solid(1, 1, kGreen)};
  std::vector<ApngFrame> frames;
  uint32_t loops = 0;
  EXPECT_EQ(decode_apng(build_apng(4, 4, 4, {a, b, c}), frames, loops), 1);
  EXPECT_EQ(frames.size(), 1u);
}

TEST(DecodeApng, LibpngErrorInsideAFrameDropsThatFrame) {
  FixtureFrame a{0, 0, 4, 4, 1, 10, 0, 0, solid(4, 4, kRed)};
  FixtureFrame b{0, 0, 4, 4, 1, 10, 0, 0, solid(4, 4, kGreen)};
  FixtureFrame c{0, 0, 4, 4, 1, 10, 0, 0, solid(4, 4, kBlue)};
  std::vector<uint8_t> file = build_apng(4, 4, 4, {a, b, c});
  // Damage the zlib header of the first fdAT's data (CRCs are not checked, so only libpng's
  // inflate can notice).
  const std::vector<std::string> types = chunk_types(file);
  size_t pos = 8;
  for (const std::string& t : types) {
    const uint32_t n = uint32_t(file[pos]) << 24 | file[pos + 1] << 16 | file[pos + 2] << 8 | file[pos + 3];
    if (t == "fdAT") {
      file[pos + 12] = 0xFF;
      file[pos + 13] = 0xFF;
      break;
    }
    pos += 12 + n;
  }
  std::vector<ApngFrame> frames;
  uint32_t loops = 0;
  EXPECT_EQ(decode_apng(file, frames, loops), 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(at(frames[0], 0, 0), kRed);
}

TEST(DecodeApng, HiddenDefaultImageIsAnExtraFirstFrame) {
  // IDAT before the first fcTL: the default image is not part of the animation.
  const std::vector<uint8_t> still = build_apng(2, 2, 4, {{0, 0, 2, 2, 1, 10, 0, 0, solid(2, 2, kRed)}});
  std::vector<uint8_t> anim = build_apng(2, 2, 4, {{0, 0, 2, 2, 1, 10, 0, 0, solid(2, 2, kRed)},
                                                   {0, 0, 2, 2, 1, 10, 0, 0, solid(2, 2, kBlue)}});
  // Drop the first fcTL so the IDAT comes first (sequence numbers are not checked by the decoder).
  std::vector<uint8_t> file(anim.begin(), anim.begin() + 8 + 25 + 20);  // signature, IHDR, acTL
  size_t pos = 8 + 25 + 20;
  pos += 12 + 26;  // skip fcTL
  file.insert(file.end(), anim.begin() + long(pos), anim.end());
  std::vector<ApngFrame> frames;
  uint32_t loops = 0;
  EXPECT_EQ(decode_apng(file, frames, loops), 0);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(at(frames[1], 1, 1), kBlue);
}

// The animation's canvas starts fully transparent: a first animation frame smaller than the canvas
// never shows the default image around it.
TEST(DecodeApng, HiddenDefaultImageIsNotDrawnUnderTheAnimation) {
  const std::vector<uint8_t> file = move_default_out_of_animation(
      build_apng(4, 4, 4, {{0, 0, 4, 4, 1, 10, 0, 0, solid(4, 4, kRed)}, {1, 1, 2, 2, 1, 10, 0, 1, solid(2, 2, kBlue)}}));
  std::vector<ApngFrame> frames;
  uint32_t loops = 0;
  EXPECT_EQ(decode_apng(file, frames, loops), 0);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(at(frames[0], 0, 0), kRed);
  EXPECT_EQ(at(frames[1], 1, 1), kBlue);
  EXPECT_EQ(at(frames[1], 0, 0), kClear);
  EXPECT_EQ(at(frames[1], 3, 3), kClear);
}

TEST(DecodeApng, RefusesWhatIsNotAPng) {
  std::vector<ApngFrame> frames;
  uint32_t loops = 0;
  EXPECT_EQ(decode_apng({1, 2, 3}, frames, loops), -1);
  std::vector<uint8_t> png = encode_png(2, 2, 4, solid(2, 2, kRed));
  png[8 + 8 + 3] = 0;  // width 0
  EXPECT_EQ(decode_apng(png, frames, loops), -1);
  std::vector<uint8_t> cut(png.begin(), png.begin() + 40);
  EXPECT_EQ(decode_apng(cut, frames, loops), -1);
}

// Every animation of the corpus that the reference player accepts decodes to the same frames.
TEST(DecodeApng, MatchesTheReferencePlayerOnTheCorpus) {
  for (const std::string& name : corpus_files("apng")) {
    const std::vector<uint8_t> file = read_bytes(corpus_path(name));
    Playback reference;
    if (!play_apng(file, reference)) continue;
    std::vector<ApngFrame> frames;
    uint32_t loops = 0;
    const int r = decode_apng(file, frames, loops);
    ASSERT_GE(r, 0) << name;
    // A hidden default image comes first; an animation control without any frame control plays
    // the default image alone.
    const size_t hidden = (r == 0 && frames.size() == reference.frames.size() + 1) ? 1 : 0;
    ASSERT_EQ(frames.size(), reference.frames.size() + hidden) << name;
    for (size_t i = 0; i < reference.frames.size(); ++i) {
      Image mine{frames[i + hidden].width, frames[i + hidden].height, frames[i + hidden].rgba};
      EXPECT_TRUE(same_visible_pixels(mine, reference.frames[i].canvas)) << name << " frame " << i;
      EXPECT_EQ(frames[i + hidden].delay_num, reference.frames[i].delay_num) << name;
    }
  }
}

}  // namespace

namespace {

// A canvas whose frames could not be held is refused before anything is allocated for it.
TEST(DecodeApng, RefusesCanvasesTooLargeToHold) {
  std::vector<uint8_t> png = encode_png(1, 1, 4, {1, 2, 3, 255});
  std::vector<uint8_t> ihdr(png.begin() + 16, png.begin() + 29);
  ihdr[0] = 0, ihdr[1] = 0, ihdr[2] = 0x40, ihdr[3] = 0;  // 16384 wide
  ihdr[4] = 0, ihdr[5] = 0, ihdr[6] = 0x40, ihdr[7] = 0;  // 16384 high
  const std::vector<uint8_t> chunk = png_chunk("IHDR", ihdr);
  std::copy(chunk.begin(), chunk.end(), png.begin() + 8);
  std::vector<ApngFrame> frames;
  uint32_t loops = 0;
  EXPECT_EQ(decode_apng(png, frames, loops), -1);
}

}  // namespace
