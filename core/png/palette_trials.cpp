#include "core/png/palette_trials.h"

#include <lodepng.h>

#include <utility>

#include "core/engine/png_coding/filter_choice.h"
#include "core/engine/png_coding/deflate_selection.h"
#include "core/png/fingerprints.h"
#include "core/engine/job.h"
#include "core/png/lossless_search.h"
#include "core/engine/png_coding/trial_settings.h"

namespace {

constexpr unsigned kNoTrial = 255;
constexpr uint32_t kSmallBest = 4096;      // small streams may do better as truecolour
constexpr uint32_t kSmallPixels = 16384;
constexpr uint32_t kLargePixels = 147455;  // above: the level rises by two
constexpr unsigned kMinSumStrategy = 7;
constexpr uint8_t kQuickTop = 2;

enum Trial { k55 = 0, k57 = 1, k58 = 2 };

const LodePNGColorMode& last_palette(const SearchContext& c) { return c.palette_source->chosen_format; }

// The colour-type entry: a palette image after the comparison may do better as truecolour or grey.
SearchStage colour_type_entry(SearchContext& c) {
  Job& job = c.job;
  const bool opaque = job.translucent_percent == 0;
  const bool grey = job.is_grey != 0;
  EncoderState& state = c.main_state;
  if (last_palette(c).palettesize == 256 && !c.won) {
    if (!opaque) return SearchStage::small_truecolour;
    if (!grey) {
      force_png_color_type(state, LCT_RGB);
      c.result.clear();
      return SearchStage::automatic_colour;
    }
    job.color_type = 0;
    state.encoder.auto_convert = 0;
    force_png_color_type(state, LCT_GREY);
    return SearchStage::final_stage;
  }
  if (!opaque) return SearchStage::small_truecolour;
  state.encoder.auto_convert = 0;
  force_png_color_type(state, grey ? LCT_GREY : LCT_RGB);
  c.result.clear();
  if (grey || c.won) return SearchStage::forced_type;
  return SearchStage::automatic_colour;
}

// Small images with translucent pixels: try truecolour or grey with alpha.
SearchStage small_truecolour(SearchContext& c) {
  Job& job = c.job;
  if (job.search_size_best >= kSmallBest || job.pixel_count > kSmallPixels) return SearchStage::palette_entry;
  const unsigned type = job.is_grey ? LCT_GREY_ALPHA : LCT_RGBA;
  c.main_state.encoder.auto_convert = 0;
  force_png_color_type(c.main_state, type);
  apply_filter_code(0, c.main_state, job);
  const uint32_t size = encode_main(c.result, c);
  if (size < job.search_size_best) {
    job.search_size_best = size;
    job.variant_b_smaller = 0;
    job.color_type = uint8_t(type);
    c.main_state.chosen_format.colortype = LodePNGColorType(type);
    return SearchStage::final_stage;
  }
  c.main_state.encoder.auto_convert = 1;
  return job.color_type != LCT_PALETTE ? SearchStage::after_colour_trials : SearchStage::palette_entry;
}

// The encode of the colour type the colour-type entry forced.
SearchStage forced_type(SearchContext& c) {
  Job& job = c.job;
  const uint32_t size = encode_main(c.result, c);
  if (size >= job.search_size_best) return SearchStage::automatic_colour;
  job.search_size_best = size;
  const unsigned type = job.is_grey ? LCT_GREY : LCT_RGB;
  job.color_type = uint8_t(type);
  c.main_state.chosen_format.colortype = LodePNGColorType(type);
  return job.is_grey ? SearchStage::min_sum : SearchStage::after_colour_trials;
}

// Back to the encoder's own colour choice.
SearchStage automatic_colour(SearchContext& c) {
  c.main_state.encoder.auto_convert = 1;
  return c.main_state.chosen_format.colortype == LCT_GREY ? SearchStage::min_sum : SearchStage::min_sum_tail;
}

// Grey output after a filtered win: the minimum-sum filters as one more trial.
SearchStage min_sum(SearchContext& c) {
  Job& job = c.job;
  if (job.png_level > 2 && job.variant_b_smaller) {
    c.main_state.filter_strategy = kMinSumStrategy;
    const uint32_t size = encode_main(c.spare_a, c);
    if (size < job.search_size_best) {
      job.search_size_best = size;
      c.result.swap(c.spare_a);
    }
    c.spare_a.clear();
  }
  return SearchStage::min_sum_tail;
}

SearchStage min_sum_tail(SearchContext& c) {
  const Job& job = c.job;
  if (job.color_type != LCT_PALETTE) return SearchStage::after_colour_trials;
  if (job.search_size_best < kSmallBest && job.translucent_percent != 0) return SearchStage::small_truecolour;
  return SearchStage::palette_entry;
}

// After the colour-type trials: reuse the filtered winner's rows, or the final stage.
SearchStage after_colour_trials(SearchContext& c) {
  return c.job.variant_b_smaller ? SearchStage::filtered_won : SearchStage::final_stage;
}

// The palette trials' second look at the fingerprints. Returns true when it decided the next stage.
bool fingerprint_again(SearchContext& c, SearchStage& next) {
  Job& job = c.job;
  if (job.fingerprint_index == kNoTrial) return false;
  if (!job.fingerprint_allowed) {
    next = SearchStage::palette_modes;
    return true;
  }
  if (!c.probe_done) palette_probe(c.image, c.spare_c, c.main_state, c.tuning, job);
  const unsigned trial = fingerprint_trial(job);
  job.fingerprint_index = uint8_t(trial);
  if (trial == kNoTrial) return false;
  set_trial_tuning(trial, c.tuning, job);
  if (job.fingerprint_matched) c.main_state.info_png.interlace_method = 1;
  c.tuning.weight_0 = job.fingerprint_weights[0];
  c.tuning.weight_1 = job.fingerprint_weights[1];
  c.tuning.weight_2 = job.fingerprint_weights[2];
  c.tuning.weight_3 = job.fingerprint_weights[3];
  apply_filter_code(job.filter_strategy, c.main_state, job);
  job.variant_b_smaller = job.filter_strategy != 0 ? 1 : 0;
  next = SearchStage::palette_modes;
  return true;
}

unsigned translucent_entries(const LodePNGColorMode& palette) {
  unsigned count = 0;
  for (size_t i = 0; i < palette.palettesize; ++i) {
    if (palette.palette[4 * i + 3] != 255) ++count;
  }
  return count;
}

// The three palette-order trials, each on its own copy of main_state so that the encoder's
// report of one never reaches another; main_state keeps its settings.
PaletteTrialSizes run_palette_trials(SearchContext& c, bool grey, size_t entries) {
  PaletteTrialSizes sizes{{kNoResult, kNoResult, kNoResult}};
  if (entries <= 4) return sizes;
  const Job& job = c.job;
  const bool all_three = job.png_level >= 2;
  set_trial_tuning(grey ? 4 : 55, c.tuning_55, job);
  if (all_three) {
    set_trial_tuning(57, c.tuning_57, job);
    set_trial_tuning(58, c.tuning_58, job);
  }
  EncoderState state_55(c.main_state);
  EncoderState state_57;
  EncoderState state_58;
  if (all_three) {
    state_57 = c.main_state;
    state_58 = c.main_state;
  }
  const std::vector<uint8_t>& image = c.image;
#pragma omp parallel sections if (fork_pays(job))
  {
#pragma omp section
    sizes.size[k55] = encode_candidate(c.spare_a, image, job, state_55, c.tuning_55);
#pragma omp section
    {
      if (all_three) sizes.size[k57] = encode_candidate(c.spare_b, image, job, state_57, c.tuning_57);
    }
#pragma omp section
    {
      if (all_three) sizes.size[k58] = encode_candidate(c.spare_c, image, job, state_58, c.tuning_58);
    }
  }
  return sizes;
}

// The palette trials: three palette orders, and which one the search keeps.
SearchStage palette_entry(SearchContext& c) {
  Job& job = c.job;
  raise_png_level(job);
  SearchStage next = SearchStage::palette_modes;
  if (fingerprint_again(c, next)) return next;
  const LodePNGColorMode& palette = last_palette(c);
  const size_t entries = palette.palettesize;
  const unsigned trns_length = translucent_entries(palette);
  job.trns_length = uint16_t(trns_length);
  bool grey = job.is_grey != 0;
  if (job.png_level < 2 && grey) grey = trns_length == 0;
  apply_filter_code(8, c.main_state, job);
  const PaletteTrialSizes sizes = run_palette_trials(c, grey, entries);
  keep_smallest_trial(c, sizes);
  select_palette_order(c, sizes, trns_length);
  return SearchStage::palette_modes;
}

// A co-occurrence order is kept by decoding its stream and encoding the decoded palette
// as it stands.
SearchStage palette_modes(SearchContext& c) {
  Job& job = c.job;
  const int32_t mode = c.tuning.palette_mode;
  if (mode < 10 || mode > 35) return SearchStage::final_stage;
  use_deflate_preset(7, c.main_state, job);
  c.tuning.weight_3 = 24.0f;
  if (job.search_size_best == 0 || candidate_size(c.spare_a) == kNoResult) encode_main(c.spare_a, c);
  const uint32_t size = candidate_size(c.spare_a);
  if (size != kNoResult) job.search_size_best = size;
  // Without the decoded palette the encoder keeps choosing the colours itself.
  if (decode_into_image(c, c.spare_a)) c.main_state.encoder.auto_convert = 0;
  c.tuning.weight_3 = 0.0f;
  return SearchStage::final_stage;
}

struct Selection {
  bool qualified[3] = {false, false, false};
  bool by_qualification = false;  // the qualified trials are taken whatever their size
  bool adjust = false;
};

// A trial qualifies when it is the smallest of the three, a real result, and not
// above c; each one lowers c. Returns c.
uint32_t mark_qualifying(const PaletteTrialSizes& s, uint32_t c, Job& job, Selection& sel) {
  for (int i = 0; i < 3; ++i) {
    const uint32_t size = s.size[i];
    const bool smallest = size <= s.size[(i + 1) % 3] && size <= s.size[(i + 2) % 3];
    if (smallest && size != kNoResult && size <= c) {
      sel.qualified[i] = true;
      c = size;
      job.search_size_b = size;
    }
  }
  return c;
}

// Takes the trials that beat the best so far (or qualified), then, when asked, adjusts the record
// for a plain order. A trial without a result is never taken.
void take_trials(SearchContext& c, const PaletteTrialSizes& s, const Selection& sel, unsigned trns_length) {
  Job& job = c.job;
  const PaletteOrderParams* records[3] = {&c.tuning_55, &c.tuning_57, &c.tuning_58};
  uint32_t b = job.search_size_best;
  for (int i = 0; i < 3; ++i) {
    if (s.size[i] == kNoResult) continue;
    if (s.size[i] < b || (sel.by_qualification && sel.qualified[i])) {
      c.tuning = *records[i];
      job.search_size_best = b = s.size[i];
    }
  }
  if (!sel.adjust) return;
  set_trial_tuning(trns_length < 24 ? 1 : 2, c.tuning, job);
  if (trns_length == 0) set_trial_tuning(0, c.tuning, job);
  if (job.repeat_percent < job.changed_percent) set_trial_tuning(2, c.tuning, job);
  apply_filter_code(0, c.main_state, job);
}

}  // namespace

void raise_png_level(Job& job) {
  // The quick levels keep their own final encode: a step up costs more than it gains there (and
  // from level 2 it would be Zopfli).
  if (job.png_level > 4 || job.png_level <= kQuickTop) return;
  const unsigned old_level = job.png_level;
  unsigned level = old_level + 1;
  if (level > 4 && job.pixel_count > kLargePixels) level = old_level + 2;
  job.png_level = uint8_t(level);
}

void keep_smallest_trial(SearchContext& c, const PaletteTrialSizes& sizes) {
  int best = k55;
  if (sizes.size[k57] < sizes.size[best]) best = k57;
  if (sizes.size[k58] < sizes.size[best]) best = k58;
  if (best == k57) c.spare_a.swap(c.spare_b);
  if (best == k58) c.spare_a.swap(c.spare_c);
}

void select_palette_order(SearchContext& c, const PaletteTrialSizes& s, unsigned trns_length) {
  Job& job = c.job;
  Selection sel;
  const float b = float(job.search_size_best);
  bool to_sub_3 = true;
  if (!job.variant_b_smaller) {
    const uint32_t lowered = mark_qualifying(s, job.search_size_b, job, sel);
    const float cf = float(lowered);
    if (!(cf <= b)) {
      const float ratio = b * 100.0f / cf;
      const bool above = ratio > 96.0f;
      job.variant_b_smaller = above ? 1 : 0;
      if (job.color_count < 97 && above) {
        job.variant_b_smaller = 0;
        to_sub_3 = false;
      } else if (job.repeat_percent > 70 && job.near_first_percent > 65) {
        job.variant_b_smaller = 0;
        to_sub_3 = false;
      } else if (above) {
        set_trial_tuning(8, c.tuning, job);
      } else {
        to_sub_3 = false;
      }
      sel.adjust = !to_sub_3;
    }
  } else {
    set_trial_tuning(8, c.tuning, job);
  }
  if (to_sub_3) {
    if (!sel.qualified[k55] && !sel.qualified[k57]) {
      if (sel.qualified[k58]) {
        job.variant_b_smaller = 1;
        c.tuning = c.tuning_58;
        job.search_size_best = s.size[k58];
        return;
      }
      sel.adjust = !job.variant_b_smaller;
    } else {
      job.variant_b_smaller = 1;
      sel.adjust = false;
      sel.by_qualification = true;
    }
  }
  take_trials(c, s, sel, trns_length);
}

SearchStage run_palette_stage(SearchStage stage, SearchContext& c) {
  switch (stage) {
    case SearchStage::colour_type_entry: return colour_type_entry(c);
    case SearchStage::small_truecolour: return small_truecolour(c);
    case SearchStage::forced_type: return forced_type(c);
    case SearchStage::automatic_colour: return automatic_colour(c);
    case SearchStage::min_sum: return min_sum(c);
    case SearchStage::min_sum_tail: return min_sum_tail(c);
    case SearchStage::after_colour_trials: return after_colour_trials(c);
    case SearchStage::palette_entry: return palette_entry(c);
    case SearchStage::palette_modes: return palette_modes(c);
    default: return SearchStage::done;
  }
}
