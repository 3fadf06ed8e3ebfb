#include "core/png/few_colour_trials.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/png/lossless_search.h"
#include "libs/png_encoder/backends/deflate_backends.h"
#include "libs/png_encoder/encoder_entries.h"
#include "tests/png/lossless_search_fixtures.h"

using namespace searchtest;

namespace {

// Level a[x] + b[y] with random a (0..7) per column and b (0..8) per row: 16 levels at most, rows
// that differ by a constant, and (optionally) level 0 fully transparent, which grey output can
// only write as a colour key.
Fixture stepping_columns(uint32_t w, uint32_t h, bool grey, bool transparent_level = false) {
  std::vector<unsigned> a(w), b(h);
  uint32_t s = 4242;
  for (unsigned& v : a) {
    s = s * 1103515245u + 12345u;
    v = (s >> 16) % 8;
  }
  for (unsigned& v : b) {
    s = s * 1103515245u + 12345u;
    v = (s >> 16) % 9;
  }
  Fixture f{w, h, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const unsigned k = a[x] + b[y];
      const uint8_t alpha = transparent_level && k == 0 ? 0 : 255;
      if (grey) {
        put(f.rgba, uint8_t(k * 17), uint8_t(k * 17), uint8_t(k * 17), alpha);
      } else {
        put(f.rgba, uint8_t(k * 16), uint8_t(200 - k * 9), uint8_t(k * 5 + 40), alpha);
      }
    }
  return f;
}

// Five grey levels none of the depths below 8 holds, in short runs: grey at depth 8 wins before
// the palette's own packings are confirmed.
Fixture five_grey_levels() {
  static const uint8_t kLevels[5] = {10, 70, 130, 190, 250};
  Fixture f{64, 64, {}};
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) {
      const uint8_t v = kLevels[(x / 3 + y / 5) % 5];
      put(f.rgba, v, v, v, 255);
    }
  return f;
}

int ihdr_depth(const std::vector<uint8_t>& png) { return png.size() > 24 ? png[24] : -1; }

bool any_row_filtered(const std::vector<uint8_t>& png, unsigned height) {
  std::vector<uint8_t> filters;
  if (extract_row_filters(png, height, filters) != 0) return false;
  return std::any_of(filters.begin(), filters.end(), [](uint8_t t) { return t != 0; });
}

struct Case {
  const char* name;
  Fixture fixture;
};

}  // namespace

TEST(FewColourTrials, ApplyAtStrongLevelsOnly) {
  for (uint8_t level : {uint8_t(0), uint8_t(1), uint8_t(2)}) EXPECT_FALSE(few_colour_trials_apply(level));
  for (uint8_t level : {uint8_t(3), uint8_t(4), uint8_t(255)}) EXPECT_TRUE(few_colour_trials_apply(level));
}

// The whole search on few-colour images: the picture survives every packing and row filtering,
// with a grey colour key, translucent palette entries and one or two colours.
TEST(FewColourTrials, KeepThePicture) {
  const std::vector<Case> cases = {
      {"grey levels a + b", stepping_columns(64, 40, true)},
      {"grey levels a + b, level 0 transparent", stepping_columns(64, 40, true, true)},
      {"colours a + b", stepping_columns(64, 40, false)},
      {"two colours", palette_image(50, 30, 2)},
      {"palette runs", palette_image(60, 50, 9)},
      {"translucent palette runs", palette_image(40, 30, 7, 3)},
      {"one colour", palette_image(20, 20, 1)},
      {"five grey levels", five_grey_levels()},
  };
  for (const Case& k : cases) {
    for (uint8_t level : {uint8_t(3), uint8_t(255)}) {
      for (uint8_t threads : {uint8_t(1), uint8_t(2)}) {
        const std::string what = std::string(k.name) + " level " + std::to_string(level) + " threads " +
                                 std::to_string(threads);
        Job job = prepared_job(k.fixture, level, threads);
        ASSERT_EQ(job.few_colors, 1) << what;
        std::vector<uint8_t> image = k.fixture.rgba;
        std::vector<uint8_t> result;
        ASSERT_EQ(lossless_search(result, image, job), 0u) << what;
        EXPECT_TRUE(shows_fixture(result, k.fixture)) << what;
        EXPECT_EQ(job.search_size_best, result.size()) << what;
      }
    }
  }
}

// A 4-bit palette test picture whose rows shift diagonally: written unfiltered it is clearly
// larger than the row filtering the ranked trials find; the quick levels' ranked final encode
// finds a filtering as well.
TEST(FewColourTrials, FilteredCandidateBeatsThePlainStep) {
  testsupport::Image input;
  ASSERT_TRUE(testsupport::decode_png_file(testsupport::corpus_path("png/suite/basn3p04.png"), input));
  const Fixture f{input.width, input.height, input.rgba};
  EncoderState plain_state;
  plain_state.filter_strategy = 0;
  plain_state.encoder.zlibsettings.custom_deflate = deflate_backend_for_preset(12);
  std::vector<uint8_t> plain;
  ASSERT_EQ(encode_pixels(plain, f.rgba, f.width, f.height, plain_state, PaletteOrderParams{}), 0u);
  EXPECT_FALSE(any_row_filtered(plain, f.height));
  Job quick_job = prepared_job(f, 2, 1);
  ASSERT_EQ(quick_job.few_colors, 1);
  std::vector<uint8_t> image = f.rgba, quick;
  ASSERT_EQ(lossless_search(quick, image, quick_job), 0u);
  EXPECT_TRUE(any_row_filtered(quick, f.height));
  EXPECT_TRUE(shows_fixture(quick, f));
  for (uint8_t threads : {uint8_t(1), uint8_t(2)}) {
    Job job = prepared_job(f, 4, threads);
    image = f.rgba;
    std::vector<uint8_t> ranked;
    ASSERT_EQ(lossless_search(ranked, image, job), 0u);
    EXPECT_TRUE(any_row_filtered(ranked, f.height));
    EXPECT_LT(ranked.size() * 10, plain.size() * 9);
    EXPECT_TRUE(shows_fixture(ranked, f));
    EXPECT_EQ(ihdr_depth(ranked), 4);
  }
}

// Other colour types of a palette image: grey needs no PLTE chunk, which on small images outweighs
// everything else, so the trials write grey at its exact depth (with a colour key for the
// invisible pixels); on tiny images truecolour beats the palette outright.
TEST(FewColourTrials, OtherColourTypesOfAPalette) {
  auto shapes = [](uint32_t w, uint32_t h, std::initializer_list<uint8_t> levels, bool invisible_first) {
    const std::vector<uint8_t> v(levels);
    Fixture f{w, h, {}};
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const size_t i = ((x / 4) + (y / 3) * (x % 5 == 0 ? 2 : 1)) % v.size();
        put(f.rgba, v[i], v[i], v[i], invisible_first && i == 0 ? 0 : 255);
      }
    return f;
  };
  auto suite_file = [](const char* name) {
    testsupport::Image input;
    EXPECT_TRUE(testsupport::decode_png_file(testsupport::corpus_path(std::string("png/suite/") + name), input))
        << name;
    return Fixture{input.width, input.height, input.rgba};
  };
  struct TypeCase {
    const char* name;
    Fixture fixture;
    int color_type;
    int depth;
    bool keyed;
  };
  const std::vector<TypeCase> cases = {
      {"black and white", shapes(19, 19, {0, 255}, false), 0, 1, false},
      {"four greys", shapes(24, 16, {0, 85, 170, 255}, false), 0, 2, false},
      {"white on invisible", shapes(24, 16, {0, 255}, true), 0, 1, true},
      {"13 colours, 32 x 32", suite_file("s32n3p04.png"), 2, 8, false},
      {"4 translucent colours, 32 x 32", suite_file("tm3n3p02.png"), 6, 8, false},
  };
  for (const TypeCase& k : cases) {
    ASSERT_FALSE(k.fixture.rgba.empty()) << k.name;
    EncoderState palette_state;
    std::vector<uint8_t> palette;
    ASSERT_EQ(encode_pixels(palette, k.fixture.rgba, k.fixture.width, k.fixture.height, palette_state,
                            PaletteOrderParams{}),
              0u)
        << k.name;
    ASSERT_EQ(png_color_type(palette), 3) << k.name;
    for (uint8_t threads : {uint8_t(1), uint8_t(2)}) {
      const std::string what = std::string(k.name) + " threads " + std::to_string(threads);
      Job job = prepared_job(k.fixture, 255, threads);
      ASSERT_EQ(job.few_colors, 1) << what;
      std::vector<uint8_t> image = k.fixture.rgba, result;
      ASSERT_EQ(lossless_search(result, image, job), 0u) << what;
      EXPECT_EQ(png_color_type(result), k.color_type) << what;
      EXPECT_EQ(ihdr_depth(result), k.depth) << what;
      const std::string bytes(result.begin(), result.end());
      EXPECT_EQ(bytes.find("tRNS") != std::string::npos, k.keyed) << what;
      EXPECT_EQ(bytes.find("PLTE"), std::string::npos) << what;
      EXPECT_LT(result.size(), palette.size()) << what;
      EXPECT_TRUE(shows_fixture(result, k.fixture)) << what;
    }
  }
}
