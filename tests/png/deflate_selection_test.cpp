/*
 * Checks which deflate back end and filter strategy the encoder gets for a job's level, size,
 * colour type and image traits. Each test builds a job, runs a selection function on it and a
 * fresh encoder state, then identifies the installed back end by its function pointer. Selections
 * also write to the job: the recorded preset number, the thread count and the encoder settings.
 * The state points into the job for those settings, so both must be looked at together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "core/engine/options.h"
#include "core/platform/platform.h"
#include "core/engine/png_coding/deflate_selection.h"
#include "core/engine/png_coding/filter_choice.h"
#include "core/engine/job.h"
#include "libs/png_encoder/backends/deflate_backends.h"

namespace {

// The case's values are set after init_job so that they replace whatever it put there. Traits such
// as photo_like or color_count are left to the tests that need them.
Job job_with(uint8_t level, uint32_t pixels, uint8_t color_type, uint8_t threads) {
  Options options;
  init_options(options, 2);
  Job job;
  init_job(job, options, 1000);
  job.png_level = level;
  job.pixel_count = pixels;
  job.color_type = color_type;
  job.image_threads = threads;
  return job;
}

// What a selection installed: a preset number, Zopfli with its settings, or our own encoder with
// its strength and threads in the first two settings.
constexpr int kZopfli = -1;
// Negative, so that it cannot be mistaken for a preset number; -2 is taken by the unknown back end
// in installed().
constexpr int kOptimal = -3;
struct Choice {
  int preset;  // kZopfli, kOptimal or a preset number
  uint8_t zopfli[4];
};

// Compares the installed function with the known ones. A number without a back end of its own is
// reported as the listed preset whose function it runs: 6 comes back as 77.
Choice installed(const EncoderState& state, const Job& job) {
  const auto fn = state.encoder.zlibsettings.custom_deflate;
  if (fn == deflate_zopfli) {
    EXPECT_EQ(state.encoder.zlibsettings.custom_context, static_cast<const void*>(job.zopfli_settings));
    return {kZopfli, {job.zopfli_settings[0], job.zopfli_settings[1], job.zopfli_settings[2], job.zopfli_settings[3]}};
  }
  if (fn == deflate_optimal) {
    // The context is the address of the job's own settings, not a copy. A later change to the job
    // therefore reaches the encoder, and the job must outlive its use.
    EXPECT_EQ(state.encoder.zlibsettings.custom_context, static_cast<const void*>(&job.optimal_settings));
    return {kOptimal, {job.optimal_settings.strength, job.optimal_settings.threads, 0, 0}};
  }
  for (int p : {0, 4, 7, 8, 9, 10, 11, 12, 13, 77, 88, 89}) {
    if (fn == deflate_backend_for_preset(unsigned(p))) return {p, {0, 0, 0, 0}};
  }
  ADD_FAILURE() << "unknown back end";
  return {-2, {0, 0, 0, 0}};
}

struct Pass0Case {
  uint8_t level;
  uint32_t pixels;
  uint8_t color_type;
  uint8_t threads;
  uint8_t variant_b;
  int preset;
  uint8_t zopfli[3];
  // Tells apart what runs and what is noted: in this table our own encoder is recorded as 0.
  uint8_t recorded;  // deflate_preset afterwards
  // 0 stands for the machine's thread count, which the table cannot know in advance.
  uint8_t threads_after;
};

TEST(SelectIdatDeflate, Pass0Table) {
  // Neighbouring sizes pin the limits: level 0 changes from 12 to 10 between 65536 and 65537
  // pixels. With variant_b set, 65536 RGBA pixels raise strength 5 to 6 and 7 to 8, while one
  // pixel more does not. Among the one-channel images (types 0 and 3), those up to 250000 pixels
  // drop from four threads to one and the grey ones of 640000 keep four; RGB and RGBA keep four
  // even at 60000.
  const Pass0Case cases[] = {
      // The quick levels: libdeflate's strongest parse on small images, the lighter ones above.
      {0, 65536, 6, 2, 0, 12, {}, 12, 2},
      {0, 65537, 6, 2, 0, 10, {}, 10, 2},
      {0, 2250001, 6, 1, 0, 10, {}, 10, 0},  // one thread on a large image: the machine's count
      {1, 262144, 6, 2, 0, 12, {}, 12, 2},
      {1, 262145, 3, 2, 0, 11, {}, 11, 2},
      {1, 16777217, 6, 2, 0, 11, {}, 11, 2},
      {2, 1048576, 6, 2, 0, 12, {}, 12, 2},
      {2, 3000000, 6, 4, 0, 11, {}, 11, 4},
      {255, 250000, 3, 4, 0, kOptimal, {7, 1}, 0, 1},
      {255, 250000, 3, 4, 1, kOptimal, {7, 1}, 0, 1},
      {3, 250000, 0, 4, 0, kOptimal, {5, 1}, 0, 1},
      {3, 640000, 0, 4, 0, kOptimal, {5, 4}, 0, 4},
      {4, 640000, 0, 4, 0, kOptimal, {7, 4}, 0, 4},
      {3, 60000, 6, 4, 0, kOptimal, {5, 4}, 0, 4},
      {4, 60000, 2, 4, 0, kOptimal, {7, 4}, 0, 4},
      {3, 65536, 6, 4, 1, kOptimal, {6, 4}, 0, 4},
      {255, 65536, 6, 4, 1, kOptimal, {8, 4}, 0, 4},
      {3, 65537, 6, 4, 1, kOptimal, {5, 4}, 0, 4},
      {4, 65537, 6, 4, 1, kOptimal, {7, 4}, 0, 4},
      {3, 65537, 3, 4, 1, kOptimal, {5, 1}, 0, 1},
  };
  for (const auto& c : cases) {
    Job job = job_with(c.level, c.pixels, c.color_type, c.threads);
    job.variant_b_smaller = c.variant_b;
    EncoderState state;
    select_idat_deflate(0, state, job);
    const Choice got = installed(state, job);
    EXPECT_EQ(got.preset, c.preset) << int(c.level) << " " << c.pixels;
    if (c.preset == kZopfli || c.preset == kOptimal) {
      EXPECT_EQ(got.zopfli[0], c.zopfli[0]) << int(c.level) << " " << c.pixels;
      EXPECT_EQ(got.zopfli[1], c.zopfli[1]) << int(c.level) << " " << c.pixels;
      EXPECT_EQ(got.zopfli[2], c.zopfli[2]) << int(c.level) << " " << c.pixels;
      EXPECT_EQ(got.zopfli[3], 0);
    }
    EXPECT_EQ(job.deflate_preset, c.recorded) << int(c.level) << " " << c.pixels;
    // The same bounds as the expected selection: at least 1, even if the system reports 0, and at
    // most 16.
    const uint8_t hw = uint8_t(std::clamp(platform::hardware_threads(), 1u, 16u));
    EXPECT_EQ(job.image_threads, c.threads_after == 0 ? hw : c.threads_after) << int(c.level) << " " << c.pixels;
  }
}

TEST(SelectQuickRankDeflate, LazyMatcherUpToAMegapixelQuickerAbove) {
  // A megapixel is 1024 x 1024 = 1048576 here, and that size still counts as small.
  for (const auto& [pixels, preset] : {std::pair<uint32_t, int>{1048576, 7}, {1048577, 4}}) {
    Job job = job_with(0, pixels, 6, 2);
    EncoderState state;
    select_quick_rank_deflate(state, job);
    EXPECT_EQ(installed(state, job).preset, preset) << pixels;
  }
}

TEST(SelectIdatDeflate, LargeImageGetsMachineThreadsFirst) {
  Job job = job_with(255, 2000000, 6, 1);
  EncoderState state;
  select_idat_deflate(0, state, job);
  const uint8_t hw = uint8_t(std::clamp(platform::hardware_threads(), 1u, 16u));
  EXPECT_EQ(job.image_threads, hw);
  // The thread count has to be raised before it is copied into the encoder settings; in the other
  // order the encoder would still get the job's initial 1.
  EXPECT_EQ(installed(state, job).zopfli[1], hw);
}

TEST(SelectIdatDeflate, Pass1Routes) {
  struct Case {
    uint8_t level;
    uint32_t pixels;
    uint8_t color_type;
    uint32_t colors;
    uint8_t few, photo;
    int preset;
    uint8_t recorded;
  } cases[] = {
      {255, 1000, 6, 7901, 0, 0, 4, 4},      {255, 1000, 6, 8001, 0, 0, 0, 0},
      {255, 1000, 3, 200, 0, 0, 7, 7},       {2, 1000, 3, 10, 1, 0, 11, 11},
      {2, 1000, 3, 10, 1, 1, 7, 7},          {3, 1000, 3, 10, 1, 0, kOptimal, 11},
      {2, 1000, 6, 9000, 0, 1, 7, 7},        {3, 147455, 6, 9000, 0, 1, 11, 11},
      {3, 20000000, 6, 9000, 0, 1, 8, 8},    {4, 147455, 6, 9000, 0, 1, 8, 8},
      {255, 200000, 6, 9000, 0, 1, 8, 8},
  };
  for (const auto& c : cases) {
    Job job = job_with(c.level, c.pixels, c.color_type, 2);
    job.color_count = c.colors;
    job.few_colors = c.few;
    job.photo_like = c.photo;
    EncoderState state;
    select_idat_deflate(1, state, job);
    EXPECT_EQ(installed(state, job).preset, c.preset) << int(c.level) << " " << c.colors;
    EXPECT_EQ(job.deflate_preset, c.recorded) << int(c.level) << " " << c.colors;
  }
}

TEST(SelectQuantizedDeflate, ByLevelAndPhoto) {
  struct Case {
    uint8_t level, photo;
    int preset;
    uint8_t recorded;
  } cases[] = {{0, 0, 8, 8},  {0, 1, 77, 77}, {1, 0, 88, 88},   {1, 1, 77, 6},    {2, 0, 9, 9},  {2, 1, 8, 8},
               {3, 0, 10, 10}, {3, 1, 9, 9},  {4, 0, 12, 12},  {4, 1, 12, 12}, {255, 0, 10, 10}, {255, 1, 9, 9}};
  for (const auto& c : cases) {
    Job job = job_with(c.level, 1000, 6, 2);
    job.photo_like = c.photo;
    EncoderState state;
    select_quantized_deflate(state, job);
    EXPECT_EQ(installed(state, job).preset, c.preset) << int(c.level) << int(c.photo);
    EXPECT_EQ(job.deflate_preset, c.recorded) << int(c.level) << int(c.photo);
  }
}

// Photographs up to a megapixel at level 4 or without a level get the deeper strength of our own
// encoder; the threads stay, a stronger setting stays, and level 3, libdeflate back ends and larger
// images are untouched.
TEST(DeepenPhotoEncode, RaisesStrengthOfModestPhotos) {
  struct Case {
    const char* what;
    uint32_t pixels;
    uint8_t level;  // photographic RGB at this level; pass 0 picks the back end
    uint8_t strength_before;
    int preset_after;
    uint8_t strength_after;
  } cases[] = {
      {"strength 7 at no level", 393216, 255, 7, kOptimal, 8},
      {"strength 7 at level 4", 393216, 4, 7, kOptimal, 8},
      {"level 3 keeps strength 5", 393216, 3, 5, kOptimal, 5},
      {"exactly a megapixel", 1048576, 255, 7, kOptimal, 8},
      {"one pixel more", 1048577, 255, 7, kOptimal, 7},
      {"libdeflate at level 1", 393216, 1, 0, 11, 0},
  };
  for (const auto& c : cases) {
    Job job = job_with(c.level, c.pixels, 2, 2);
    EncoderState state;
    select_idat_deflate(0, state, job);
    // Holds copies of the settings, so the deepening below cannot change what it is compared with.
    const Choice before = installed(state, job);
    // A libdeflate back end has no strength; installed() reports zeros for it, before and after.
    if (before.preset == kOptimal) {
      EXPECT_EQ(before.zopfli[0], c.strength_before) << c.what;
    }
    deepen_photo_encode(state, job);
    const Choice after = installed(state, job);
    EXPECT_EQ(after.preset, c.preset_after) << c.what;
    EXPECT_EQ(after.zopfli[0], c.strength_after) << c.what;
    EXPECT_EQ(after.zopfli[1], before.zopfli[1]) << c.what;
  }
  Job job = job_with(255, 1000, 2, 1);
  EncoderState state;
  select_idat_deflate(0, state, job);
  // Set by hand above the 8 that deepening gives. Size, level and colour type all qualify here, so
  // only the check for a stronger setting keeps the 9.
  job.optimal_settings.strength = 9;
  deepen_photo_encode(state, job);
  EXPECT_EQ(job.optimal_settings.strength, 9);
}

TEST(UseDeflatePreset, NumbersWithoutABackEndRunLiteralOnly) {
  struct Case {
    unsigned number;
    int preset;
  } cases[] = {{0, 0}, {4, 4}, {7, 7}, {13, 13}, {88, 88}, {89, 89}, {1, 77}, {6, 77}, {80, 77}, {255, 77}};
  for (const auto& c : cases) {
    Job job = job_with(255, 1000, 6, 2);
    EncoderState state;
    use_deflate_preset(c.number, state, job);
    EXPECT_EQ(installed(state, job).preset, c.preset) << c.number;
    // The job keeps the number asked for even where 77 runs in its place, as for 1, 6, 80 and 255.
    EXPECT_EQ(job.deflate_preset, c.number);
  }
}

TEST(FilterChoice, InstallsTranslatedStrategy) {
  Job job = job_with(255, 1000000, 6, 2);
  job.color_count = 5000;
  job.is_grey = 0;
  EncoderState state;
  choose_filter_strategy(state, job);
  // The job keeps its own filter code while the encoder gets a translated one: 9 becomes 18, and
  // 17 becomes 15 below. Each later call on the same state must replace the earlier strategy.
  EXPECT_EQ(job.filter_strategy, 9);
  EXPECT_EQ(state.filter_strategy, 18u);
  job.search_hint = 1;
  choose_filter_strategy(state, job);
  EXPECT_EQ(state.filter_strategy, 11u);
  apply_filter_code(17, state, job);
  EXPECT_EQ(job.filter_strategy, 17);
  EXPECT_EQ(state.filter_strategy, 15u);
}

TEST(NoteColorType, ReadsPngSideOrChosenFormat) {
  Job job = job_with(255, 1000, 6, 2);
  EncoderState state;
  // The two sources hold different types, so each result shows which one the pass number selected.
  // The job starts at 6, so pass 0 goes first: it changes the type to 4, and pass 1 then has to
  // bring back 6, from a chosen format of 1.
  state.info_png.color.colortype = LCT_GREY_ALPHA;
  state.chosen_format.colortype = static_cast<LodePNGColorType>(1);
  note_color_type(0, state, job);
  EXPECT_EQ(job.color_type, 4);
  note_color_type(1, state, job);
  EXPECT_EQ(job.color_type, 6);
}

}  // namespace
