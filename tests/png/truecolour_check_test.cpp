#include "core/png/truecolour_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/png_coding/deflate_selection.h"
#include "core/png/lossless_search.h"
#include "libs/png_encoder/encoder_entries.h"
#include "tests/png/lossless_search_fixtures.h"

using namespace searchtest;

namespace {

Fixture suite_file(const char* name) {
  testsupport::Image input;
  EXPECT_TRUE(testsupport::decode_png_file(testsupport::corpus_path(std::string("png/suite/") + name), input))
      << name;
  return Fixture{input.width, input.height, input.rgba};
}

bool has_chunk(const std::vector<uint8_t>& png, const char* type) {
  return std::string(png.begin(), png.end()).find(type) != std::string::npos;
}

}  // namespace

// 32 x 32 palette images of about 250 colours: their palettes weigh more than truecolour's extra
// samples. One colour names the invisible pixels of the translucent one, so RGB with a colour key
// shows it.
TEST(TruecolourCheck, SmallPaletteImagesComeOutAsTruecolour) {
  struct TypeCase {
    const char* file;
    bool keyed;
  };
  for (const TypeCase& k : {TypeCase{"tp0n3p08.png", false}, TypeCase{"tbbn3p08.png", true}}) {
    const Fixture f = suite_file(k.file);
    ASSERT_FALSE(f.rgba.empty()) << k.file;
    Job job = prepared_job(f, 255, 1);
    EncoderState state;
    std::vector<uint8_t> png;
    ASSERT_EQ(encode_pixels(png, f.rgba, f.width, f.height, state, PaletteOrderParams{}), 0u) << k.file;
    ASSERT_EQ(png_color_type(png), 3) << k.file;
    ASSERT_TRUE(truecolour_check_applies(job, png)) << k.file;
    select_idat_deflate(0, state, job);
    const size_t palette_size = png.size();
    EXPECT_TRUE(truecolour_check(png, state, PaletteOrderParams{}, job)) << k.file;
    EXPECT_EQ(png_color_type(png), 2) << k.file;
    EXPECT_EQ(has_chunk(png, "tRNS"), k.keyed) << k.file;
    EXPECT_FALSE(has_chunk(png, "PLTE")) << k.file;
    EXPECT_LT(png.size(), palette_size) << k.file;
    EXPECT_TRUE(shows_fixture(png, f)) << k.file;
  }
}

// The whole search: the quick trials keep this image's palette, the final check writes RGB.
TEST(TruecolourCheck, SearchEndsInTruecolour) {
  const Fixture f = suite_file("tp0n3p08.png");
  for (uint8_t threads : {uint8_t(1), uint8_t(2)}) {
    Job job = prepared_job(f, 255, threads);
    std::vector<uint8_t> image = f.rgba, result;
    ASSERT_EQ(lossless_search(result, image, job), 0u);
    EXPECT_EQ(png_color_type(result), 2);
    EXPECT_EQ(job.search_size_best, result.size());
    EXPECT_TRUE(shows_fixture(result, f));
  }
}

// Where truecolour comes out larger (17 colours in runs), the search's palette stream stays as it
// was.
TEST(TruecolourCheck, KeepsASmallerPalette) {
  const Fixture f = palette_image(64, 64, 17);
  Job job = prepared_job(f, 255, 1);
  std::vector<uint8_t> image = f.rgba, png;
  ASSERT_EQ(lossless_search(png, image, job), 0u);
  ASSERT_TRUE(truecolour_check_applies(job, png));
  EncoderState state;
  select_idat_deflate(0, state, job);
  const std::vector<uint8_t> before = png;
  EXPECT_FALSE(truecolour_check(png, state, PaletteOrderParams{}, job));
  EXPECT_EQ(png, before);
}

// Only palette streams of small images at the strong levels are looked at again.
TEST(TruecolourCheck, Applies) {
  const Fixture small = suite_file("tp0n3p08.png");
  std::vector<uint8_t> palette_header(26, 0), rgb_header(26, 0);
  palette_header[25] = 3;
  rgb_header[25] = 2;
  Job job = prepared_job(small, 255, 1);
  EXPECT_TRUE(truecolour_check_applies(job, palette_header));
  EXPECT_FALSE(truecolour_check_applies(job, rgb_header));
  EXPECT_FALSE(truecolour_check_applies(job, {}));
  job.png_level = 3;
  EXPECT_FALSE(truecolour_check_applies(job, palette_header));
  Job large = prepared_job(palette_image(65, 64, 40), 255, 1);
  EXPECT_FALSE(truecolour_check_applies(large, palette_header));
}
