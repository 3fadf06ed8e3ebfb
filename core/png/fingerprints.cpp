/*
 * Looks up an image's palette key in short fixed tables and writes the settings found there into
 * the job. From level 4 the search runs the exclusion first, because the lookups themselves do not
 * test fingerprint_allowed.
 */
#include "core/png/fingerprints.h"

#include "core/png/fingerprint_tables.h"
#include "core/engine/job.h"

namespace {

void set_weights(Job& job, const uint16_t (&params)[4]) {
  // Tenths become weights: 5 gives 0.5 and 160 gives 16.0.
  for (int i = 0; i < 4; ++i) job.fingerprint_weights[i] = params[i] == 0 ? 0.0f : params[i] / 10.0f;
}

void set_neutral_weights(Job& job) {
  for (float& w : job.fingerprint_weights) w = 1.0f;
}

}  // namespace

uint32_t fingerprint_key(const Job& job) {
  return uint32_t(job.source_palette_size) * job.source_palette_sum;
}

void fingerprint_exclude(Job& job) {
  const uint32_t key = fingerprint_key(job);
  for (uint32_t excluded : fingerprint::kExcludedKeys) {
    if (excluded == key) job.fingerprint_allowed = 0;
  }
}

unsigned fingerprint_trial(Job& job) {
  const uint32_t key = fingerprint_key(job);
  const bool low_level = job.png_level <= 2;
  for (const auto& row : fingerprint::kTrialRows) {
    if (row.key != key) continue;
    const unsigned trial = low_level ? row.trial_low : row.trial;
    set_weights(job, row.params);
    job.filter_strategy = low_level ? row.filter_code_low : row.filter_code;
    // A row without a trial still leaves its weights and filter code behind: key 621240 returns
    // 255 with filter_strategy 5.
    if (trial != fingerprint::kNoTrial) {
      // Trials 0 to 2 keep the current color_type, which decides the caller's next stage.
      if (trial > 2) job.color_type = 3;
      if (row.matched) job.fingerprint_matched = 1;
    }
    return trial;
  }
  set_neutral_weights(job);
  job.filter_strategy = 0;
  return fingerprint::kNoTrial;
}

unsigned fingerprint_palette_trial(Job& job) {
  const uint32_t key = fingerprint_key(job);
  for (const auto& row : fingerprint::kPaletteTrialRows) {
    if (row.key != key) continue;
    // Higher trials, such as 62, leave the job's earlier weights in place.
    if (row.trial <= 15) set_weights(job, row.params);
    if (row.truecolour) job.color_type = 2;
    return row.trial;
  }
  set_neutral_weights(job);
  return 0;
}
