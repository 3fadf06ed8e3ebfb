#include <gtest/gtest.h>

#include "core/apng/sixteen_bit.h"
#include "support/apng_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

// A 16-bit frame whose samples all repeat their high byte in the low byte, except where spoiled.
FixtureFrame exact_frame(uint32_t x, uint32_t y, uint32_t w, uint32_t h, int channels, uint8_t seed) {
  FixtureFrame f{x, y, w, h, 1, 10, 0, 0, {}};
  for (size_t i = 0; i < size_t(w) * h * size_t(channels); ++i) {
    const uint8_t v = uint8_t(seed + i * 37);
    f.samples.insert(f.samples.end(), {v, v});
  }
  return f;
}

TEST(SixteenBitSamplesExact, EveryFrameAndKeyMustRepeatTheHighByte) {
  const std::vector<FixtureFrame> frames = {exact_frame(0, 0, 6, 5, 4, 1), exact_frame(1, 1, 3, 2, 4, 9)};
  EXPECT_TRUE(sixteen_bit_samples_exact(build_apng16(6, 5, 4, frames, false)));
  EXPECT_TRUE(sixteen_bit_samples_exact(build_apng16(6, 5, 4, frames, true)));

  // One low byte off, in the default image or in the last frame.
  for (size_t frame : {size_t(0), size_t(1)}) {
    std::vector<FixtureFrame> spoiled = frames;
    spoiled[frame].samples[7] ^= 1;
    EXPECT_FALSE(sixteen_bit_samples_exact(build_apng16(6, 5, 4, spoiled, frame == 0))) << frame;
  }

  // An RGB key whose low bytes differ from its high bytes.
  const std::vector<FixtureFrame> rgb = {exact_frame(0, 0, 4, 4, 3, 2), exact_frame(0, 0, 2, 2, 3, 5)};
  std::vector<uint8_t> keyed = build_apng16(4, 4, 3, rgb, false);
  insert_chunk_before(keyed, "acTL", png_chunk("tRNS", {1, 1, 2, 2, 3, 4}));
  EXPECT_FALSE(sixteen_bit_samples_exact(keyed));
  std::vector<uint8_t> exact_key = build_apng16(4, 4, 3, rgb, false);
  insert_chunk_before(exact_key, "acTL", png_chunk("tRNS", {1, 1, 2, 2, 3, 3}));
  EXPECT_TRUE(sixteen_bit_samples_exact(exact_key));

  // Not 16-bit at all, or data that does not inflate.
  FixtureFrame eight{0, 0, 4, 4, 1, 10, 0, 0, std::vector<uint8_t>(16 * 4, 7)};
  EXPECT_FALSE(sixteen_bit_samples_exact(build_apng(4, 4, 4, {eight})));
  std::vector<uint8_t> broken = build_apng16(6, 5, 4, frames, false);
  broken[broken.size() - 30] ^= 0xFF;
  EXPECT_FALSE(sixteen_bit_samples_exact(broken));
}

}  // namespace
