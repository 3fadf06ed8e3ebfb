/*
 * Checks which PNG colour type, depth and transparency key small pixel sets get, and that the
 * written file still shows the picture. Each case analyses its pixels, prepares a copy for the
 * key, sets up the encoder from the same analysis and compares the file with the untouched
 * fixture. The last test covers the colour limit for keys.
 */
#include "core/png/colour_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/png_encoder/encoder_entries.h"
#include "tests/png/lossless_search_fixtures.h"

using namespace searchtest;

namespace {

struct Pixel {
  uint8_t r, g, b, a;
};

// Eight pixels a row, the given ones repeated.
Fixture pixels_of(std::initializer_list<Pixel> pixels) {
  Fixture f{8, 0, {}};
  for (const Pixel& p : pixels) put(f.rgba, p.r, p.g, p.b, p.a);
  while (f.rgba.size() % 32 != 0) f.rgba.insert(f.rgba.end(), f.rgba.begin(), f.rgba.begin() + 4);
  // Eight pixels of four bytes make a row of 32 bytes. Two given pixels are filled up with six
  // copies of the first, which gives height 1 and adds no colour.
  f.height = uint32_t(f.rgba.size() / 32);
  return f;
}

}  // namespace

// The forms of small pixel sets, and that each writes them exactly: the chosen type at its depth,
// with the key (and the invisible pixels recoloured where the key needs it), decoded with libpng.
TEST(ColourForms, KeysAndDepthsShowThePixels) {
  struct FormCase {
    const char* name;
    Fixture fixture;
    LodePNGColorType type;
    unsigned depth;
    bool keyed;
    bool recolour;
  };
  // A key hides its colour wherever it occurs, so no visible pixel may have it. Black and white
  // use up both 1-bit greys, so their key needs depth 2, where 85 and 170 are free; black alone
  // leaves 255 free at depth 1. Two invisible colours must become one, and alpha 128 rules a key
  // out.
  const std::vector<FormCase> cases = {
      {"black and white", pixels_of({{0, 0, 0, 255}, {255, 255, 255, 255}}), LCT_GREY, 1, false, false},
      {"black, white, invisible black", pixels_of({{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}}), LCT_GREY,
       2, true, true},
      {"two greys, invisible red", pixels_of({{0, 0, 0, 255}, {85, 85, 85, 255}, {255, 0, 0, 0}}), LCT_GREY, 2,
       true, true},
      {"grey, invisible free grey", pixels_of({{0, 0, 0, 255}, {255, 255, 255, 0}}), LCT_GREY, 1, true, false},
      {"colours, invisible free colour", pixels_of({{10, 20, 30, 255}, {40, 50, 60, 0}}), LCT_RGB, 8, true, false},
      {"colours, invisible used colour", pixels_of({{10, 20, 30, 255}, {0, 0, 0, 255}, {10, 20, 30, 0}}), LCT_RGB, 8,
       true, true},
      {"colours, two invisible colours", pixels_of({{10, 20, 30, 255}, {1, 2, 3, 0}, {4, 5, 6, 0}}), LCT_RGB, 8,
       true, true},
      {"translucent colour", pixels_of({{10, 20, 30, 255}, {40, 50, 60, 128}}), LCT_RGBA, 8, false, false},
      {"translucent grey", pixels_of({{10, 10, 10, 255}, {40, 40, 40, 128}, {1, 2, 3, 0}}), LCT_GREY_ALPHA, 8,
       false, false},
  };
  for (const FormCase& k : cases) {
    const ColourForms forms = colour_forms(k.fixture.rgba, 256);
    const LodePNGColorType type = truecolour_type(forms);
    const unsigned depth = type == LCT_GREY ? forms.grey_depth : 8;
    EXPECT_EQ(type, k.type) << k.name;
    EXPECT_EQ(depth, k.depth) << k.name;
    EXPECT_EQ(forms.keyed, k.keyed) << k.name;
    EXPECT_EQ(forms.recolour, k.recolour) << k.name;
    std::vector<uint8_t> pixels = k.fixture.rgba;
    // Recolouring must come before encoding, and on a copy, because the fixture is the reference
    // for the final comparison.
    apply_key(pixels, forms);
    EncoderState state;
    set_colour_form(state, forms, type, depth);
    std::vector<uint8_t> png;
    ASSERT_EQ(encode_pixels(png, pixels, k.fixture.width, k.fixture.height, state, PaletteOrderParams{}), 0u)
        << k.name;
    EXPECT_EQ(png_color_type(png), int(k.type)) << k.name;
    EXPECT_TRUE(shows_fixture(png, k.fixture)) << k.name;
  }
}

// Past the colour limit no key is sought: the invisible pixels need alpha.
TEST(ColourForms, ManyColoursNeedAlphaForInvisiblePixels) {
  const Fixture f = pixels_of({{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {0, 0, 0, 0}});
  // Three opaque colours fit a limit of 3, so the invisible black does not count towards it.
  EXPECT_TRUE(colour_forms(f.rgba, 3).keyed);
  const ColourForms forms = colour_forms(f.rgba, 2);
  EXPECT_FALSE(forms.keyed);
  EXPECT_EQ(truecolour_type(forms), LCT_RGBA);
}
