/*
 * Pins the tables that turn a trial number, an image description or a palette fingerprint into
 * encoder settings. The tests start from fresh_job, set the few fields a decision reads, and
 * compare the result with literal values. Filter choice has two steps: choose_filter_code picks a
 * code from the Job, and translate_filter_code maps a code to a strategy. The fingerprint
 * functions return a trial number and also write settings into the Job, so both are checked.
 */
#include <gtest/gtest.h>

#include "core/engine/options.h"
#include "core/png/fingerprints.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/trial_settings.h"

namespace {

Job fresh_job() {
  Options options;
  init_options(options, 2);
  Job job;
  init_job(job, options, 1000);
  return job;
}

// Fills the fields with 7 so that one the trial leaves alone can be told from one it writes.
PaletteOrderParams marked() { return PaletteOrderParams{7, 7, 7, 7, 7.0f, 7.0f, 7.0f, 7.0f}; }

// Trial 20 sets the mode and plain_keys but no weights; trial 12 also takes weight_0 from the
// Job's fingerprint weights; trial 5 takes the weight and leaves the mode alone.
TEST(SetTrialTuning, WritesOnlyTheFieldsOfTheTrial) {
  Job job = fresh_job();
  job.fingerprint_weights[0] = 0.5f;
  auto p = marked();
  set_trial_tuning(20, p, job);
  EXPECT_EQ(p.palette_mode, 15);
  EXPECT_EQ(p.plain_keys, 0);
  EXPECT_EQ(p.descending, 7);
  EXPECT_EQ(p.key_mode, 7);
  EXPECT_EQ(p.weight_0, 7.0f);
  EXPECT_EQ(p.weight_3, 7.0f);

  p = marked();
  set_trial_tuning(12, p, job);
  EXPECT_EQ(p.palette_mode, 3);
  EXPECT_EQ(p.descending, 1);
  EXPECT_EQ(p.key_mode, 2);
  EXPECT_EQ(p.weight_0, 0.5f);

  p = marked();
  set_trial_tuning(5, p, job);
  EXPECT_EQ(p.palette_mode, 7);
  EXPECT_EQ(p.plain_keys, 7);
  EXPECT_EQ(p.weight_0, 0.5f);

  // The rows mark the ends of ranges. From 15 to 27 they fit trial minus 5 (27 gives 22), from 28
  // to 53 trial minus 18 (41 gives 23), and from 54 to 66 trial minus 31 (66 gives 35). Trials 67
  // and 255 give 3.
  struct Mode {
    unsigned trial;
    int32_t mode;
  } modes[] = {{0, 0}, {1, 4}, {8, 1}, {9, 2}, {15, 10}, {16, 11}, {27, 22}, {28, 10}, {41, 23},
               {53, 35}, {54, 23}, {66, 35}, {67, 3}, {255, 3}};
  for (const auto& m : modes) {
    p = marked();
    set_trial_tuning(m.trial, p, job);
    EXPECT_EQ(p.palette_mode, m.mode) << m.trial;
  }
}

// weight_3 is 22 at levels 0 and 4, 23 at 5, and 24 at 6 and 255. weight_0 must keep its marker.
TEST(SetTrialTuning, RefinementWeightFollowsLevel) {
  struct Case {
    uint8_t level;
    float w;
  } cases[] = {{0, 22.0f}, {4, 22.0f}, {5, 23.0f}, {6, 24.0f}, {255, 24.0f}};
  for (const auto& c : cases) {
    for (unsigned trial : {30u, 60u}) {
      Job job = fresh_job();
      job.png_level = c.level;
      auto p = marked();
      set_trial_tuning(trial, p, job);
      EXPECT_EQ(p.weight_3, c.w) << int(c.level);
      EXPECT_EQ(p.weight_0, 7.0f);
    }
  }
}

TEST(FilterCodes, Translation) {
  const unsigned expected[19] = {0, 0, 0, 3, 4, 5, 6, 7, 8, 18, 10, 11, 12, 13, 14, 20, 19, 15, 21};
  for (unsigned code = 0; code < 19; ++code) EXPECT_EQ(translate_filter_code(code), expected[code]) << code;
  // Codes past the end of the table fall back to 0.
  EXPECT_EQ(translate_filter_code(19), 0u);
  EXPECT_EQ(translate_filter_code(255), 0u);
}

// Neighbouring rows differ in little, to show what decides. At level 0, 467855 pixels give code 15
// and one more gives 16. At level 255, 5000 colours give 9 and 1000 give 8, while the hint turns 9
// into 11. At 67108864 pixels the colour image gets 8, but the grey one still gets 18.
TEST(FilterCodes, ChoiceByImage) {
  struct Case {
    uint8_t type, level;
    uint32_t pixels, colors;
    uint8_t grey, hint;
    unsigned code;
  } cases[] = {
      {6, 255, 1000000, 5000, 0, 0, 9},  {6, 255, 1000000, 1000, 0, 0, 8}, {6, 255, 1000000, 5000, 0, 1, 11},
      {3, 255, 1000, 300, 0, 0, 8},      {3, 255, 1000, 300, 0, 1, 11},    {6, 0, 467855, 5000, 0, 0, 15},
      {2, 0, 467856, 5000, 0, 0, 16},    {6, 1, 1000, 5000, 0, 0, 17},     {0, 255, 1000, 10, 1, 0, 18},
      {4, 2, 1000, 10, 0, 0, 8},         {2, 2, 67108864, 5000, 0, 0, 8},  {0, 2, 67108864, 50, 1, 0, 18},
  };
  for (const auto& c : cases) {
    Job job = fresh_job();
    job.color_type = c.type;
    job.png_level = c.level;
    job.pixel_count = c.pixels;
    job.color_count = c.colors;
    job.is_grey = c.grey;
    job.search_hint = c.hint;
    EXPECT_EQ(choose_filter_code(job), c.code) << int(c.type) << " " << int(c.level) << " " << c.pixels;
  }
}

TEST(RecordColorType, InvalidBecomesRgba) {
  Job job = fresh_job();
  for (unsigned t : {0u, 2u, 3u, 4u}) {
    record_color_type(t, job);
    EXPECT_EQ(job.color_type, t);
  }
  // 1 is not a colour type that PNG defines.
  record_color_type(1, job);
  EXPECT_EQ(job.color_type, 6);
}

// The key is size times sum in 32 bits: 256 * 20000000 = 5120000000, and less 4294967296 that
// leaves 825032704.
TEST(Fingerprints, KeyWraps) {
  Job job = fresh_job();
  job.source_palette_size = 256;
  job.source_palette_sum = 20000000;
  EXPECT_EQ(fingerprint_key(job), 825032704u);
}

// A palette size of 1 makes the product equal the sum, so the Job gets exactly the requested key.
Job with_key(uint32_t key, uint8_t level) {
  Job job = fresh_job();
  job.source_palette_size = 1;
  job.source_palette_sum = key;
  job.png_level = level;
  return job;
}

TEST(Fingerprints, TrialRows) {
  Job known = with_key(8355840, 255);
  EXPECT_EQ(fingerprint_trial(known), 3u);
  EXPECT_EQ(known.filter_strategy, 14);
  EXPECT_EQ(known.color_type, 3);
  EXPECT_FLOAT_EQ(known.fingerprint_weights[0], 0.1f);
  EXPECT_FLOAT_EQ(known.fingerprint_weights[3], 16.0f);

  // The same key at a low level keeps its trial but gets another filter strategy.
  Job low = with_key(8355840, 1);
  EXPECT_EQ(fingerprint_trial(low), 3u);
  EXPECT_EQ(low.filter_strategy, 8);

  Job hidden_low = with_key(24349696, 2);
  EXPECT_EQ(fingerprint_trial(hidden_low), 255u);
  Job matched = with_key(37465856, 4);
  EXPECT_EQ(fingerprint_trial(matched), 2u);
  EXPECT_EQ(matched.fingerprint_matched, 1);
  EXPECT_EQ(matched.color_type, 6);

  Job absent = with_key(12345, 255);
  // Stale values are planted first, because a key without a match must return 255 and also reset
  // the strategy to 0 and the weight to 1.
  absent.filter_strategy = 9;
  absent.fingerprint_weights[1] = 3.0f;
  EXPECT_EQ(fingerprint_trial(absent), 255u);
  EXPECT_EQ(absent.filter_strategy, 0);
  EXPECT_EQ(absent.fingerprint_weights[1], 1.0f);
}

// Here a key without a match returns 0, not 255, and again resets the weights. Exclusion goes by
// the exact key: 22157781 is refused, and the next number is allowed.
TEST(Fingerprints, PaletteTrialAndExclusion) {
  Job truecolour = with_key(41583360, 255);
  EXPECT_EQ(fingerprint_palette_trial(truecolour), 1u);
  EXPECT_EQ(truecolour.color_type, 2);
  Job known = with_key(35992576, 255);
  EXPECT_EQ(fingerprint_palette_trial(known), 54u);
  Job absent = with_key(7, 255);
  absent.fingerprint_weights[2] = 5.0f;
  EXPECT_EQ(fingerprint_palette_trial(absent), 0u);
  EXPECT_EQ(absent.fingerprint_weights[2], 1.0f);

  Job excluded = with_key(22157781, 255);
  fingerprint_exclude(excluded);
  EXPECT_EQ(excluded.fingerprint_allowed, 0);
  Job allowed = with_key(22157782, 255);
  fingerprint_exclude(allowed);
  EXPECT_EQ(allowed.fingerprint_allowed, 1);
}

}  // namespace
