#include "core/png/reference_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

std::vector<uint8_t> noise(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t s = 2463534242u;
  for (uint8_t& b : v) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    b = uint8_t(s);
  }
  return v;
}

// Every kind of buffer comes back exactly as given, held in one piece or in several deflated on
// several threads (a piece boundary inside a pixel, a last piece of one byte); flat pixels are held
// in far fewer bytes.
TEST(ReferencePixels, RestoresExactly) {
  struct Case {
    const char* what;
    std::vector<uint8_t> pixels;
  };
  std::vector<uint8_t> pieces = noise((size_t(9) << 20) + 1);
  std::fill(pieces.begin() + (size_t(3) << 20), pieces.begin() + (size_t(6) << 20), uint8_t(7));
  const Case cases[] = {
      {"empty", {}},
      {"one pixel", {1, 2, 3, 255}},
      {"noise", noise(300000)},
      {"flat opaque", std::vector<uint8_t>(4 * 512 * 512, 255)},
      {"three pieces and a byte", pieces},
  };
  for (const Case& t : cases)
    for (unsigned threads : {1u, 4u}) {
      const ReferencePixels reference(t.pixels, threads);
      EXPECT_EQ(reference.restore(), t.pixels) << t.what << ", " << threads << " threads";
    }
  const std::vector<uint8_t> flat(4 * 512 * 512, 200);
  EXPECT_LT(ReferencePixels(flat).held_bytes(), flat.size() / 100);
}

}  // namespace
