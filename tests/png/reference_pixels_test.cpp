#include "core/png/reference_pixels.h"

#include <gtest/gtest.h>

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

// Every kind of buffer comes back exactly as given; flat pixels are held in far fewer bytes.
TEST(ReferencePixels, RestoresExactly) {
  struct Case {
    const char* what;
    std::vector<uint8_t> pixels;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one pixel", {1, 2, 3, 255}},
      {"noise", noise(300000)},
      {"flat opaque", std::vector<uint8_t>(4 * 512 * 512, 255)},
  };
  for (const Case& t : cases) {
    const ReferencePixels reference(t.pixels);
    EXPECT_EQ(reference.restore(), t.pixels) << t.what;
  }
  const std::vector<uint8_t> flat(4 * 512 * 512, 200);
  EXPECT_LT(ReferencePixels(flat).held_bytes(), flat.size() / 100);
}

}  // namespace
