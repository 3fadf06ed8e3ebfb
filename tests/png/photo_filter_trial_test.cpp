#include "core/png/photo_filter_trial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/png_coding/deflate_selection.h"
#include "core/engine/png_coding/filter_choice.h"
#include "core/png/lossless_search.h"
#include "core/png/search_context.h"
#include "tests/png/lossless_search_fixtures.h"

using namespace searchtest;

namespace {

// Every row is one noise row shifted sideways (more than 256 colours, so no palette): unfiltered
// rows repeat the row above as one long match, which a byte-cost guess cannot see (it prefers Up
// and Sub residuals of noise).
Fixture shifted_noise_rows(uint32_t w, uint32_t h, uint8_t alpha = 255) {
  std::vector<uint8_t> noise(size_t{w} * 3 + 3 * h);
  uint32_t s = 777;
  for (uint8_t& v : noise) {
    s = s * 1103515245u + 12345u;
    v = uint8_t(s >> 16);
  }
  Fixture f{w, h, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &noise[size_t{x + y} * 3];
      put(f.rgba, p[0], p[1], p[2], x % 7 == 0 ? alpha : 255);
    }
  return f;
}

uint32_t encode_with(const Fixture& f, EncoderState state, Job job, unsigned preset, std::vector<uint8_t>& out) {
  use_deflate_preset(preset, state, job);
  return encode_candidate(out, f.rgba, job, state, PaletteOrderParams{});
}

TEST(PhotoFilterTrial, AppliesAtStrongLevelsToModestNonPaletteImages) {
  const struct {
    const char* what;
    uint8_t level;
    uint32_t pixels;
    uint8_t color_type;
    bool applies;
  } cases[] = {
      {"no level given", 255, 393216, 2, true},
      {"level 3", 3, 393216, 2, true},
      {"level 2", 2, 393216, 2, false},
      {"largest image measured", 255, 3686400, 2, true},
      {"one pixel more", 255, 3686401, 2, false},
      {"grey", 4, 1000, 0, true},
      {"palette output", 255, 393216, 3, false},
  };
  for (const auto& t : cases) {
    Job job{};
    job.png_level = t.level;
    job.pixel_count = t.pixels;
    job.color_type = t.color_type;
    EXPECT_EQ(photo_filter_trial_applies(job), t.applies) << t.what;
  }
}

// The measured rows win on this image; the final encode repeats them, shows the same picture and
// is strictly smaller than the cost model's rows with the same back end.
TEST(PhotoFilterTrial, RepeatsMeasuredRowsWhenStrictlySmaller) {
  const Fixture f = shifted_noise_rows(300, 32);
  for (uint8_t threads : {uint8_t(1), uint8_t(2)}) {
    Job job = prepared_job(f, 255, threads);
    EncoderState state;
    std::vector<uint8_t> filters;
    ASSERT_TRUE(photo_filter_trial(f.rgba, state, PaletteOrderParams{}, job, filters)) << int(threads);
    EXPECT_EQ(state.filter_strategy, 6u);
    ASSERT_EQ(filters.size(), f.height);
    EXPECT_EQ(state.predefined_filters, filters.data());
    for (uint8_t t : filters) EXPECT_LE(t, 4);

    std::vector<uint8_t> repeated, model;
    const uint32_t repeated_size = encode_with(f, state, job, 8, repeated);
    EncoderState model_state;
    apply_filter_code(8, model_state, job);
    EXPECT_LT(repeated_size, encode_with(f, model_state, job, 8, model));
    EXPECT_TRUE(shows_fixture(repeated, f));
  }
}

// Output with an alpha channel (the repeat would lose the measured strategy's alpha cleaning) and
// interlaced output keep the state as it was.
TEST(PhotoFilterTrial, LeavesAlphaAndInterlacedOutputAlone) {
  const struct {
    const char* what;
    uint8_t alpha;
    unsigned interlace;
  } cases[] = {{"translucent pixels", 100, 0}, {"transparent pixels", 0, 0}, {"interlaced", 255, 1}};
  for (const auto& t : cases) {
    const Fixture f = shifted_noise_rows(300, 32, t.alpha);
    Job job = prepared_job(f, 255, 1);
    EncoderState state;
    state.info_png.interlace_method = t.interlace;
    state.filter_strategy = 8;
    std::vector<uint8_t> filters{9};
    EXPECT_FALSE(photo_filter_trial(f.rgba, state, PaletteOrderParams{}, job, filters)) << t.what;
    EXPECT_EQ(state.filter_strategy, 8u) << t.what;
    EXPECT_EQ(state.predefined_filters, nullptr) << t.what;
    EXPECT_EQ(filters, std::vector<uint8_t>{9}) << t.what;
  }
}

// Through the whole search as a photograph: the picture is kept at every level and thread count.
TEST(PhotoFilterTrial, SearchKeepsThePicture) {
  const Fixture f = shifted_noise_rows(300, 32);
  for (uint8_t level : {uint8_t(2), uint8_t(3), uint8_t(4), uint8_t(255)}) {
    for (uint8_t threads : {uint8_t(1), uint8_t(2)}) {
      Job job = prepared_job(f, level, threads);
      job.photo_like = 1;
      job.few_colors = 0;
      std::vector<uint8_t> image = f.rgba, result;
      ASSERT_EQ(lossless_search(result, image, job), 0u);
      EXPECT_TRUE(shows_fixture(result, f)) << int(level) << " " << int(threads);
    }
  }
}

}  // namespace
