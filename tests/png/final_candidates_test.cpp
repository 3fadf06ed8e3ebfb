// The final encode of the strong levels: several row-filter candidates through the strong back
// end, never worse than the search's own choice alone, always the same picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/job.h"
#include "core/engine/png_coding/deflate_selection.h"
#include "core/png/final_candidates.h"
#include "core/png/search_context.h"
#include "libs/png_encoder/filters/measured_plan.h"
#include "png/lossless_search_fixtures.h"

namespace {

using searchtest::Fixture;

// Visible pixels of two RGBA buffers agree (invisible ones may differ in colour).
bool same_visible(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i + 3 < a.size(); i += 4) {
    if (a[i + 3] != b[i + 3]) return false;
    if (a[i + 3] != 0 && (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2])) return false;
  }
  return true;
}

struct CandidatesCase {
  const char* what;
  Fixture fixture;
};

// Sizes on each side of the ways the candidates go: all through the strong back end, ranked
// first, and (above 65,536 pixels) without the running-stream and refined priced strategies.
std::vector<CandidatesCase> candidates_cases() {
  return {
      {"small rgba with invisible columns", searchtest::many_colour_rgba(40, 30)},
      {"small palette", searchtest::palette_image(48, 40, 20)},
      {"grey noise, ranked", searchtest::grey_noise(100, 90, false)},
      {"rgba with invisible columns, ranked", searchtest::many_colour_rgba(130, 110)},
      {"opaque rgba above the stream limit", searchtest::many_colour_rgba(300, 230, false)},
  };
}

TEST(FinalCandidates, NeverLargerThanTheSearchsOwnChoiceAndTheSamePicture) {
  for (const CandidatesCase& t : candidates_cases()) {
    for (uint8_t threads : {uint8_t(1), uint8_t(2)}) {
      const std::string label = std::string(t.what) + " threads " + std::to_string(threads);
      Job job = searchtest::prepared_job(t.fixture, 255, threads);
      ASSERT_TRUE(final_candidates_apply(job)) << label;
      EncoderState state;
      if (!job.keep_alpha) state.alpha_clean = 0;
      select_idat_deflate(0, state, job);
      std::vector<uint8_t> own;
      const uint32_t own_size = encode_candidate(own, t.fixture.rgba, job, state, PaletteOrderParams{});
      ASSERT_NE(own_size, kNoResult) << label;

      std::vector<uint8_t> image = t.fixture.rgba;
      std::vector<uint8_t> out;
      unsigned status = 99;
      const uint32_t size = final_candidates_encode(out, image, state, PaletteOrderParams{}, job, &status);
      ASSERT_NE(size, kNoResult) << label;
      EXPECT_EQ(status, 0u) << label;
      EXPECT_EQ(size, out.size()) << label;
      EXPECT_LE(size, own_size) << label;
      EXPECT_TRUE(searchtest::shows_fixture(out, t.fixture)) << label;
      // The working image may now hold black invisible pixels, never other visible ones.
      EXPECT_TRUE(same_visible(image, t.fixture.rgba)) << label;
    }
  }
}

// A Job for the fixture whose pixel count stands in for an image above 700,000 pixels (not a
// photograph), and the state of the search's own choice for it.
Job large_image_job(const Fixture& f, uint8_t threads) {
  Job job = searchtest::prepared_job(f, 255, threads);
  job.pixel_count = 800000;
  job.photo_like = 0;
  return job;
}

EncoderState search_state(Job& job) {
  EncoderState state;
  state.alpha_clean = 0;
  select_idat_deflate(0, state, job);
  return state;
}

// Above 700,000 pixels only the ranking's winner (the search's own filters or the rows measured by
// the long-match zlib stream) goes through the strong back end: the strategy left in the state must be the one that wrote the
// stream, so that the same settings write the same bytes again. The Job's pixel count stands in
// for a large image.
TEST(FinalCandidates, LargeImagesKeepTheRankingWinnersStrategy) {
  const Fixture f = searchtest::many_colour_rgba(130, 110, false);
  for (uint8_t threads : {uint8_t(1), uint8_t(2)}) {
    Job job = large_image_job(f, threads);
    ASSERT_TRUE(final_candidates_apply(job));
    EncoderState state = search_state(job);
    const unsigned own_strategy = state.filter_strategy;
    std::vector<uint8_t> image = f.rgba;
    std::vector<uint8_t> out;
    unsigned status = 99;
    const uint32_t size = final_candidates_encode(out, image, state, PaletteOrderParams{}, job, &status);
    ASSERT_NE(size, kNoResult);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(size, out.size());
    EXPECT_TRUE(searchtest::shows_fixture(out, f));
    EXPECT_TRUE(state.filter_strategy == own_strategy || state.filter_strategy == kLongMatchStreamRowsStrategy)
        << state.filter_strategy;
    std::vector<uint8_t> again;
    EXPECT_EQ(encode_candidate(again, image, job, state, PaletteOrderParams{}), size);
    EXPECT_EQ(again, out);
  }
}

TEST(FinalCandidates, AppliesToTheStrongLevelsUpToItsSize) {
  const Fixture f = searchtest::many_colour_rgba(20, 20, false);
  const struct {
    uint8_t level;
    uint32_t pixels;
    bool applies;
  } cases[] = {{0, 400, false}, {2, 400, false}, {3, 400, false}, {4, 400, true},
               {255, 400, true}, {255, 700000, true}, {255, 700001, true}, {255, 4194304, true},
               {255, 4194305, false}};
  for (const auto& c : cases) {
    Job job = searchtest::prepared_job(f, c.level, 1);
    job.pixel_count = c.pixels;
    EXPECT_EQ(final_candidates_apply(job), c.applies) << int(c.level) << " " << c.pixels;
  }
}

// Above 700,000 pixels, an image of few bytes a pixel (grey, palette) keeps the guarantee of the
// smaller ones: where the ranking prefers the measured rows, the search's own choice is confirmed as
// well, and the result is never larger than it. The Job's pixel count stands in for a large image.
TEST(FinalCandidates, LargeImagesOfFewBytesNeverLargerThanTheSearchsOwnChoice) {
  const Fixture f = searchtest::grey_noise(100, 90, false);
  for (uint8_t threads : {uint8_t(1), uint8_t(2)}) {
    Job job = large_image_job(f, threads);
    ASSERT_TRUE(final_candidates_apply(job));
    EncoderState state = search_state(job);
    std::vector<uint8_t> own;
    const uint32_t own_size = encode_candidate(own, f.rgba, job, state, PaletteOrderParams{});
    ASSERT_NE(own_size, kNoResult);
    std::vector<uint8_t> image = f.rgba;
    std::vector<uint8_t> out;
    unsigned status = 99;
    const uint32_t size = final_candidates_encode(out, image, state, PaletteOrderParams{}, job, &status);
    ASSERT_NE(size, kNoResult);
    EXPECT_LE(size, own_size);
    EXPECT_TRUE(searchtest::shows_fixture(out, f));
  }
}

}  // namespace
