#include "core/png/lossless_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/png/search_context.h"
#include "tests/png/lossless_search_fixtures.h"

using namespace searchtest;

namespace {

struct ComparisonCase {
  const char* what;
  uint8_t color_type;
  uint32_t color_count;
  uint32_t a;  // plain trial
  uint32_t b;  // filtered trial
  uint64_t repeat_percent;
  uint64_t near_first_percent;
  uint8_t deflate_preset;
  bool wins;
  uint8_t variant_b_smaller;
};

const ComparisonCase kComparisons[] = {
    {"filtered smaller", 6, 5000, 1000, 990, 0, 0, 0, true, 1},
    {"RGBA 2 % larger: 98.04 > 98", 6, 5000, 1000, 1020, 0, 0, 0, true, 1},
    {"RGBA 3 % larger: plain wins", 6, 5000, 1000, 1030, 0, 0, 0, false, 0},
    {"RGBA 2 % larger with 96 colours: plain wins", 6, 96, 1000, 1020, 0, 0, 0, false, 0},
    {"palette 3 % larger, 200 colours: 97.1 > 96", 3, 200, 1000, 1030, 0, 0, 0, true, 1},
    {"palette 3 % larger, 90 colours: plain wins", 3, 90, 1000, 1030, 0, 0, 0, false, 0},
    {"palette 5 % larger: plain wins", 3, 200, 1000, 1050, 0, 0, 0, false, 0},
    {"repetitive image with a strong trial back end", 3, 200, 1000, 1030, 71, 66, 7, false, 0},
    {"repetitive image with a plain back end", 3, 200, 1000, 1030, 71, 66, 0, true, 1},
    {"RGB never takes a larger filtered trial", 2, 5000, 1000, 1001, 0, 0, 0, false, 0},
    {"equal sizes", 6, 5000, 1000, 1000, 0, 0, 0, false, 0},
    {"filtered trial without a result", 6, 5000, 1000, kNoResult, 0, 0, 0, false, 0},
};

TEST(FilteredTrialWins, ThresholdsAndExceptions) {
  for (const ComparisonCase& t : kComparisons) {
    Job job{};
    job.color_type = t.color_type;
    job.color_count = t.color_count;
    job.repeat_percent = t.repeat_percent;
    job.near_first_percent = t.near_first_percent;
    job.deflate_preset = t.deflate_preset;
    job.variant_b_smaller = 7;
    EXPECT_EQ(filtered_trial_wins(t.a, t.b, job), t.wins) << t.what;
    EXPECT_EQ(job.variant_b_smaller, t.variant_b_smaller) << t.what;
  }
}

TEST(CandidateSize, FailuresAndTinyStreamsAreNoResult) {
  EXPECT_EQ(candidate_size(0, std::vector<uint8_t>(38)), 38u);
  EXPECT_EQ(candidate_size(0, std::vector<uint8_t>(37)), kNoResult);
  EXPECT_EQ(candidate_size(88, std::vector<uint8_t>(500)), kNoResult);
  EXPECT_EQ(candidate_size(std::vector<uint8_t>()), kNoResult);
}

struct SearchCase {
  const char* what;
  Fixture fixture;
};

std::vector<SearchCase> search_cases() {
  return {
      {"RGBA with transparent and translucent pixels", many_colour_rgba(40, 36)},
      {"opaque RGB of many colours", many_colour_rgba(40, 36, false)},
      {"palette image of 40 colours", palette_image(40, 40, 40)},
      {"palette image with translucent entries", palette_image(36, 36, 60, 5)},
      {"256 colours", palette_image(48, 48, 256)},
      {"grey palette of 200 levels", palette_image(40, 40, 200, 0, true)},
      {"three colours", palette_image(30, 30, 3)},
      {"grey noise", grey_noise(32, 32, false)},
      {"grey noise with translucent rows", grey_noise(32, 32, true)},
  };
}

// Every path of the search ends with a stream of the same picture, with one or two image threads
// and at every level (each level with one thread count, alternating, to keep the run short).
TEST(LosslessSearch, KeepsTheVisiblePixels) {
  const struct {
    uint8_t level, threads;
  } settings[] = {{0, 1}, {1, 2}, {2, 1}, {3, 2}, {4, 1}, {255, 2}};
  for (const SearchCase& t : search_cases()) {
    for (const auto& setting : settings) {
      const uint8_t level = setting.level, threads = setting.threads;
      const std::string label = std::string(t.what) + " level " + std::to_string(level) + " threads " +
                                std::to_string(threads);
      Job job = prepared_job(t.fixture, level, threads);
      std::vector<uint8_t> image = t.fixture.rgba;
      std::vector<uint8_t> result;
      ASSERT_EQ(lossless_search(result, image, job), 0u) << label;
      EXPECT_EQ(job.failed, kJobOk) << label;
      EXPECT_GT(result.size(), 37u) << label;
      EXPECT_EQ(job.search_size_best, result.size()) << label;
      EXPECT_TRUE(shows_fixture(result, t.fixture)) << label;
    }
  }
}

// Grey output without an alpha channel is tried only when nothing is translucent.
TEST(PhotoTrials, GreyOutputKeepsAlpha) {
  for (bool translucent : {false, true}) {
    for (uint8_t level : {uint8_t(0), uint8_t(2)}) {
      const Fixture f = grey_noise(32, 32, translucent);
      Job job = prepared_job(f, level, 2);
      job.photo_like = 1;
      job.few_colors = 0;
      std::vector<uint8_t> image = f.rgba;
      std::vector<uint8_t> result;
      ASSERT_EQ(lossless_search(result, image, job), 0u);
      EXPECT_TRUE(shows_fixture(result, f)) << "translucent " << translucent << " level " << int(level);
      if (!translucent) {
        EXPECT_EQ(png_color_type(result), 0) << "level " << int(level);
      }
    }
  }
}

// The photographic grey test at level 0 forces grey without a trial and leaves the back end to the
// ranked final encode of the quick levels.
TEST(PhotoTrials, GreyAtLevelZeroForcesGreyForTheRankedFinal) {
  const Fixture f = grey_noise(16, 16, false);
  Job job = prepared_job(f, 0, 1);
  std::vector<uint8_t> image = f.rgba, out;
  EncoderState state;
  PaletteOrderParams tuning{};
  EXPECT_FALSE(photo_trials(image, out, state, tuning, job));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(state.encoder.auto_convert, 0u);
  EXPECT_EQ(state.info_png.color.colortype, LCT_GREY);
  EXPECT_EQ(job.filter_strategy, 8);
  EXPECT_EQ(job.deflate_preset, 77);
}

// Sequential and parallel base pairs use different trial settings but both keep the best of the
// plain and filtered encodes. (The quick levels skip the pair on images without a palette choice.)
TEST(LosslessSearch, BasePairSizesRecorded) {
  const Fixture f = many_colour_rgba(40, 36);
  for (uint8_t threads : {uint8_t(1), uint8_t(2)}) {
    Job job = prepared_job(f, 3, threads);
    std::vector<uint8_t> image = f.rgba, result;
    ASSERT_EQ(lossless_search(result, image, job), 0u);
    EXPECT_NE(job.search_size_a, 0u);
    EXPECT_NE(job.search_size_a, kNoResult);
    if (threads > 1) {
      EXPECT_EQ(job.pixel_threshold, 0u);
    }
  }
}

}  // namespace

// The parallel trials give the same stream whether their sections run side by side or, above the
// fork limit, one after the other; with an alpha channel the filtered section writes the working
// image while the plain one reads a copy, without one they share it. The fixtures are just big
// enough to fork.
TEST(LosslessSearch, ForkedSectionsMatchSequentialOnes) {
  struct Case {
    const char* what;
    Fixture fixture;
  };
  const Case cases[] = {
      {"RGBA ramps", many_colour_rgba(256, 256)},
      {"opaque ramps", many_colour_rgba(256, 256, false)},
      {"grey noise with a translucent band", grey_noise(256, 256, true)},
  };
  for (const Case& t : cases) {
    std::vector<uint8_t> streams[2];
    uint32_t sizes[2][2] = {};
    for (int forked = 0; forked < 2; ++forked) {
      Job job = prepared_job(t.fixture, 3, 2);  // the quick levels skip the pair
      ASSERT_GE(job.pixel_count, 65536u);
      // Photographic and few-coloured images take other routes.
      job.photo_like = 0;
      job.few_colors = 0;
      job.fork_pixel_limit = forked ? kForkPixelLimit : 0;
      ASSERT_EQ(fork_fits(job), forked == 1) << t.what;
      std::vector<uint8_t> image = t.fixture.rgba;
      ASSERT_EQ(lossless_search(streams[forked], image, job), 0u) << t.what;
      ASSERT_NE(job.search_size_a, 0u) << t.what << ": the trial pair did not run";
      sizes[forked][0] = job.search_size_a;
      sizes[forked][1] = job.search_size_b;
      EXPECT_TRUE(shows_fixture(streams[forked], t.fixture)) << t.what << " forked " << forked;
    }
    EXPECT_EQ(streams[0], streams[1]) << t.what;
    EXPECT_EQ(sizes[0][0], sizes[1][0]) << t.what;
    EXPECT_EQ(sizes[0][1], sizes[1][1]) << t.what;
  }
}

// Past the file's time limit the search starts no new trial: it ends with the first complete
// stream it has, which still shows the image exactly.
TEST(LosslessSearch, TimeLimitEndsWithTheBestSoFar) {
  const Fixture f = many_colour_rgba(40, 36);
  Job full = prepared_job(f, 4, 1);
  std::vector<uint8_t> image = f.rgba, complete;
  ASSERT_EQ(lossless_search(complete, image, full), 0u);

  Job limited = prepared_job(f, 4, 1);
  limited.deadline_ns = 1;  // long past
  std::vector<uint8_t> early;
  image = f.rgba;
  ASSERT_EQ(lossless_search(early, image, limited), 0u);
  EXPECT_TRUE(shows_fixture(early, f));
  EXPECT_EQ(limited.search_size_best, early.size());
  // The strong final encode never ran, so the early stream is no smaller than the full search's.
  EXPECT_GE(early.size(), complete.size());
}
