#include "core/engine/png_coding/trial_settings.h"

#include <lodepng.h>

#include "core/engine/job.h"

namespace {

void copy_job_weights(PaletteOrderParams& params, const Job& job) {
  params.weight_0 = job.fingerprint_weights[0];
  params.weight_1 = job.fingerprint_weights[1];
  params.weight_2 = job.fingerprint_weights[2];
  params.weight_3 = job.fingerprint_weights[3];
}

void set_keys(PaletteOrderParams& params, int32_t descending, int32_t key_mode) {
  params.plain_keys = 0;
  params.descending = descending;
  params.key_mode = key_mode;
}

// The refinement selector of the weighted trials rises with the effort level.
float refinement_weight(const Job& job) {
  if (job.png_level <= 4) return 22.0f;
  if (job.png_level == 5) return 23.0f;
  return 24.0f;
}

}  // namespace

void set_trial_tuning(unsigned trial, PaletteOrderParams& params, const Job& job) {
  // Trials 0..7 and 9 change only the method and the weights.
  static constexpr int32_t kLowModes[] = {0, 4, 2, 5, 6, 7, 8, 9};
  if (trial < 8) {
    params.palette_mode = kLowModes[trial];
    copy_job_weights(params, job);
    return;
  }
  // Trials 8..15 pick a method and how its sort keys are read: "keep" leaves the keys as they
  // stand, "plain off" only clears the plain-key flag, "order" also sets the direction and the
  // key mode.
  enum class Keys : uint8_t { keep, plain_off, order };
  struct KeyedTrial {
    int32_t mode;
    Keys keys;
    int32_t descending;
    int32_t key_mode;
  };
  static constexpr KeyedTrial kKeyedTrials[] = {
      {1, Keys::order, 0, 0},      {2, Keys::keep, 0, 0},       {3, Keys::order, 1, 0},
      {3, Keys::order, 0, 2},      {3, Keys::order, 1, 2},      {3, Keys::order, 0, 0},
      {3, Keys::plain_off, 0, 0},  {10, Keys::plain_off, 0, 0},
  };
  if (trial < 8 + sizeof kKeyedTrials / sizeof kKeyedTrials[0]) {
    const KeyedTrial& t = kKeyedTrials[trial - 8];
    params.palette_mode = t.mode;
    if (t.keys == Keys::order) {
      set_keys(params, t.descending, t.key_mode);
    } else if (t.keys == Keys::plain_off) {
      params.plain_keys = 0;
    }
    copy_job_weights(params, job);
    return;
  }
  params.plain_keys = 0;
  if (trial <= 27) {
    params.palette_mode = int32_t(trial) - 5;
  } else if (trial <= 40) {
    params.palette_mode = int32_t(trial) - 18;
    params.weight_3 = refinement_weight(job);
  } else if (trial <= 53) {
    params.palette_mode = int32_t(trial) - 18;
  } else if (trial <= 66) {
    params.palette_mode = int32_t(trial) - 31;
    params.weight_3 = refinement_weight(job);
  } else {
    params.palette_mode = 3;
  }
}

unsigned translate_filter_code(unsigned code) {
  if (code >= 3 && code <= 8) return code;
  if (code >= 10 && code <= 14) return code;
  switch (code) {
    case 9: return 18;
    case 15: return 20;
    case 16: return 19;
    case 17: return 15;
    case 18: return 21;
    default: return 0;
  }
}

unsigned choose_filter_code(const Job& job) {
  if (job.search_hint) return 11;
  const uint32_t pixels = job.pixel_count;
  if (job.color_type == LCT_PALETTE) return 8;
  unsigned code = 17;
  if (job.color_type == LCT_GREY || job.color_type == LCT_GREY_ALPHA) {
    code = 18;
  } else if (job.color_type == LCT_RGB || job.color_type == LCT_RGBA) {
    if (job.png_level == 0) {
      code = pixels <= 467855 ? 15 : 16;
    } else if (job.png_level >= 2) {
      code = 9;
    }
  }
  // Adaptive strategies pay off only on images with many colours (or grey ones).
  const bool keep = pixels > 67108863 ? job.is_grey != 0 : (job.color_count > 1280 || job.is_grey);
  return keep ? code : 8;
}

void record_color_type(unsigned png_color_type, Job& job) {
  switch (png_color_type) {
    case LCT_GREY:
    case LCT_RGB:
    case LCT_PALETTE:
    case LCT_GREY_ALPHA:
      job.color_type = uint8_t(png_color_type);
      break;
    default:
      job.color_type = 6;
  }
}
