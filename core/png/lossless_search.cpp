#include "core/png/lossless_search.h"

#include <lodepng.h>

#include <utility>

#include "core/engine/png_coding/deflate_selection.h"
#include "core/png/few_colour_trials.h"
#include "core/png/final_candidates.h"
#include "core/engine/png_coding/filter_choice.h"
#include "core/png/fingerprints.h"
#include "core/engine/deadline.h"
#include "core/engine/job.h"
#include "core/png/palette_trials.h"
#include "core/png/photo_filter_trial.h"
#include "core/engine/png_coding/pixel_analyses.h"
#include "core/png/quick_final.h"
#include "core/png/truecolour_check.h"
#include "core/png/unfiltered_palette_order.h"
#include "core/engine/png_coding/transparent_pixels.h"
#include "core/engine/png_coding/trial_settings.h"
#include "libs/png_encoder/encoder_entries.h"

namespace {

constexpr unsigned kNoTrial = 255;
constexpr uint32_t kRetryColors = 1280;  // strategy 11 pays off only on many-coloured images
// Palette-order presets (trial numbers) of the base pair: the plain trial keeps the palette as
// the colour choice made it; the filtered trial sorts it by luma and chroma (sequentially), or,
// in the parallel sections, chains it from the entry of the largest key (small images) or from
// white (large ones).
constexpr unsigned kPlainTrial = 0;
constexpr unsigned kFilteredTrial = 8;
constexpr unsigned kFilteredTrialSmall = 10;
constexpr unsigned kFilteredTrialLarge = 3;
constexpr uint32_t kSmallTrialPixels = 65536;
// Filter codes: none, the cost model, each row measured against a running zlib stream.
constexpr unsigned kNoFilterCode = 0;
constexpr unsigned kCostModelCode = 8;
constexpr unsigned kStreamRowsCode = 11;
constexpr unsigned kSubFilterCode = 3;  // every row Sub: the quickest useful filter for huge photographs
constexpr unsigned kRepeatFilterStrategy = 6;  // the rows chosen earlier, one type each
// The literal-only back end: photographs' trials and the palette images' literal retry.
constexpr unsigned kLiteralPreset = 77;
// Palette mode that gives the invisible palette entry a neighbour's colour, so the probe's
// palette is the one the encoder would write.
constexpr int32_t kRecolourInvisibleMode = 36;
// A filtered trial a little larger than the plain one still wins, since its row filters often
// pay under the strong final back end: by up to 4 % on palette images, 2 % otherwise.
constexpr float kPaletteWinPercent = 96.0f;
constexpr float kOtherWinPercent = 98.0f;
constexpr uint32_t kFewColorsForLoss = 97;  // below, the plain trial keeps its win
// Images mostly made of repeats of the row above or of their first colour (percent of pixels)
// compress best unfiltered whatever the trials say, unless the pass-1 back end was a quick one.
constexpr uint64_t kRepeatPercent = 70;
constexpr uint64_t kNearFirstPercent = 65;
constexpr uint8_t kQuickPresetCeiling = 5;

bool threaded(const Job& job) { return job.image_threads > 1; }

SearchStage final_encode(SearchContext& c, bool pass_0);

SearchStage fail_search(SearchContext& c) {
  c.job.failed = kJobFailed;
  c.status = 1;
  c.image.clear();
  c.result.clear();
  return SearchStage::done;
}

// The settings a fingerprint row found for this image, and where the search goes on.
SearchStage take_fingerprint_hit(unsigned trial, SearchContext& c) {
  Job& job = c.job;
  set_trial_tuning(trial, c.tuning, job);
  if (job.fingerprint_matched) c.main_state.info_png.interlace_method = 1;
  c.tuning.weight_0 = job.fingerprint_weights[0];
  c.tuning.weight_1 = job.fingerprint_weights[1];
  c.tuning.weight_2 = job.fingerprint_weights[2];
  c.tuning.weight_3 = job.fingerprint_weights[3];
  return job.color_type == LCT_PALETTE ? SearchStage::palette_entry : SearchStage::final_stage;
}

// A known input palette: the fingerprint tables may name its trial outright.
SearchStage fingerprint_step(SearchContext& c) {
  Job& job = c.job;
  if (job.png_level >= 4 && job.source_palette_captured && job.fingerprint_allowed) fingerprint_exclude(job);
  if (job.source_palette_captured && job.fingerprint_allowed) {
    const unsigned trial = fingerprint_trial(job);
    job.fingerprint_index = uint8_t(trial);
    if (trial != kNoTrial) return take_fingerprint_hit(trial, c);
  }
  return SearchStage::transparent;
}

// The colour of invisible pixels, then the branch: few colours, photographs, or the trials.
SearchStage transparent_step(SearchContext& c) {
  Job& job = c.job;
  if (!job.keep_alpha) {
    c.main_state.alpha_clean = 0;
  } else if (job.single_alpha && job.color_type != LCT_PALETTE) {
    choose_key_color(c.image, job);
    job.keep_alpha = 0;
    c.main_state.alpha_clean = 0;
  } else {
    fill_transparent_rgb(c.image, 0, 0, 0, job);
  }
  if (job.few_colors) return SearchStage::few_colors;
  // Without a palette to choose, the quick levels' ranked final encode is the whole search.
  const bool palette_possible = job.color_count >= 1 && job.color_count <= 256;
  if (quick_final_applies(job) && !palette_possible) return final_encode(c, true);
  if (job.photo_like) return SearchStage::photographic;
  return SearchStage::probe;
}

// The encoder reports the palette it wrote in chosen_format; the fingerprints read it like the
// palette of an input file.
void capture_chosen_palette(const EncoderState& state, Job& job) {
  lodepng::State view;
  lodepng_color_mode_copy(&view.info_png.color, &state.chosen_format);
  capture_source_palette(view, job);
}

// The palette probe: the palette the encoder would write, looked up like an input palette.
SearchStage probe_step(SearchContext& c) {
  Job& job = c.job;
  select_idat_deflate(1, c.main_state, job);
  const bool probe = job.color_count >= 1 && job.color_count <= 256 && job.fingerprint_allowed &&
                     !job.source_palette_captured;
  if (!probe) return SearchStage::base_pair;
  palette_probe(c.image, c.spare_c, c.main_state, c.tuning, job);
  note_color_type(1, c.main_state, job);
  if (job.color_type != LCT_PALETTE) return SearchStage::base_pair;
  capture_chosen_palette(c.main_state, job);
  if (job.png_level >= 4) fingerprint_exclude(job);
  if (!job.fingerprint_allowed) return SearchStage::base_pair;
  c.probe_done = true;
  const unsigned trial = fingerprint_trial(job);
  job.fingerprint_index = uint8_t(trial);
  if (trial != kNoTrial) return take_fingerprint_hit(trial, c);
  return SearchStage::base_pair;
}

bool spread_applies(const Job& job) {
  return job.keep_alpha && (job.color_type == LCT_GREY_ALPHA || job.color_type == LCT_RGBA) && !job.single_alpha;
}

// The base pair (plain and filtered trial), one after the other on main_state.
SearchStage sequential_base_pair(SearchContext& c) {
  Job& job = c.job;
  set_trial_tuning(kPlainTrial, c.tuning, job);
  apply_filter_code(kNoFilterCode, c.main_state, job);
  job.search_size_a = encode_main(c.result, c);
  if (job.search_size_a == kNoResult) return fail_search(c);

  note_color_type(1, c.main_state, job);
  if (spread_applies(job)) spread_visible_rgb(c.image, job);
  set_trial_tuning(kFilteredTrial, c.tuning, job);
  choose_filter_strategy(c.main_state, job);
  if (job.color_type == LCT_GREY_ALPHA) bake_grey_alpha(c.image, c.result, c.main_state, c.tuning, job);
  // A filtered encode that fails is no result: the plain trial then wins the comparison.
  job.search_size_b = encode_main(c.result, c);
  return SearchStage::comparison;
}

bool strategy_11_section_runs(const Job& job) {
  return job.png_level >= 4 && job.pixel_count < job.pixel_threshold && job.color_type != LCT_PALETTE &&
         job.color_count > kRetryColors && job.deflate_preset == 0;
}

// The base pair as three sections (plain, filtered, strategy 11), each on its own Job copy, state
// and buffer.
SearchStage parallel_base_pair(SearchContext& c) {
  Job& job = c.job;
  const bool run_11 = strategy_11_section_runs(job);
  // The filtered section alone may write the working image (the spread of visible colours); the
  // others then read private copies, and otherwise all three read the working image.
  const bool writes = spread_applies(job);
  std::vector<uint8_t> plain_copy, copy_11;
  if (writes) plain_copy = c.image;
  if (writes && run_11) copy_11 = c.image;
  std::vector<uint8_t>& plain_image = writes ? plain_copy : c.image;
  std::vector<uint8_t>& image_11 = writes ? copy_11 : c.image;
  for (EncoderState& state : c.section_states) state = c.main_state;
  uint32_t plain = kNoResult, filtered = kNoResult, size_11 = kNoResult;
#pragma omp parallel sections if (fork_fits(job))
  {
#pragma omp section
    plain = base_trial(c.section_states[0], plain_image, c.result, false, false, job, c.tuning);
#pragma omp section
    filtered = base_trial(c.section_states[1], c.image, c.spare_a, true, false, job, c.tuning);
#pragma omp section
    {
      if (run_11) size_11 = base_trial(c.section_states[2], image_11, c.spare_b, true, true, job, c.tuning);
    }
  }
  c.palette_source = &c.section_states[0];
  if (plain == kNoResult) return fail_search(c);
  job.pixel_threshold = 0;
  job.search_size_a = plain;
  job.search_size_b = filtered;
  if (size_11 < filtered) {
    job.search_size_b = size_11;
    c.spare_a.swap(c.spare_b);
  }
  if (plain < filtered) {
    set_trial_tuning(kPlainTrial, c.tuning, job);
    apply_filter_code(kNoFilterCode, c.main_state, job);
  } else {
    set_trial_tuning(kFilteredTrial, c.tuning, job);
    choose_filter_strategy(c.main_state, job);
  }
  if (job.color_count >= 1 && job.color_count <= 256) job.color_type = 3;
  return SearchStage::comparison;
}

// Which of the base pair wins, and where the search goes from there.
SearchStage comparison_step(SearchContext& c) {
  Job& job = c.job;
  const uint32_t a = job.search_size_a;
  const uint32_t b = job.search_size_b;
  c.won = filtered_trial_wins(a, b, job);
  if (!c.won) {
    if ((job.color_type == LCT_GREY_ALPHA || job.color_type == LCT_RGBA) && job.keep_alpha) fill_transparent_rgb(c.image, 0, 0, 0, job);
    set_trial_tuning(kPlainTrial, c.tuning, job);
    apply_filter_code(kNoFilterCode, c.main_state, job);
    job.search_size_best = a;
    return job.color_type == LCT_PALETTE ? SearchStage::colour_type_entry : SearchStage::final_stage;
  }
  job.search_size_best = b;
  if (job.color_type == LCT_PALETTE) return SearchStage::colour_type_entry;
  if (candidate_size(c.spare_a) != kNoResult) c.result.swap(c.spare_a);
  return SearchStage::filtered_won;
}

// After a filtered win: the strategy-11 retry and the winner's row filters for the final encode.
SearchStage filtered_won_step(SearchContext& c) {
  Job& job = c.job;
  if (job.png_level >= 4 && job.pixel_count < job.pixel_threshold && job.color_count > kRetryColors &&
      job.deflate_preset == 0) {
    job.search_hint = 1;
    choose_filter_strategy(c.main_state, job);
    const uint32_t size = encode_main(c.spare_a, c);
    if (size < job.search_size_best) {
      c.result.swap(c.spare_a);
      job.search_size_b = job.search_size_best = size;
    } else {
      job.search_hint = 0;
    }
  }
  // The final encode repeats the winner's row filters; without them it keeps its strategy.
  if (extract_row_filters(c.result, job.height, c.row_filters) == 0 && c.row_filters.size() >= job.height) {
    c.main_state.predefined_filters = c.row_filters.data();
    c.main_state.filter_strategy = 6;
  }
  if (job.color_type == LCT_RGBA && job.translucent_percent >= 3 && job.keep_alpha) decode_into_image(c, c.result);
  return job.color_type == LCT_PALETTE ? SearchStage::palette_entry : SearchStage::final_stage;
}

// The search's status when it ends on a kept candidate.
SearchStage end_with(SearchContext& c, unsigned status) {
  c.status = status;
  return SearchStage::done;
}

// Images of a handful of colours: packings and depths tried with the strong back end.
SearchStage few_colors_step(SearchContext& c) {
  Job& job = c.job;
  set_trial_tuning(kPlainTrial, c.tuning, job);
  apply_filter_code(kNoFilterCode, c.main_state, job);
  if (few_colour_trials_apply(job.png_level)) return end_with(c, few_colour_trials(c));
  if (job.png_level < 3 || job.color_count < 5) {
    return job.photo_like ? SearchStage::photographic : final_encode(c, true);
  }
  select_idat_deflate(1, c.main_state, job);
  unsigned status = 0;
  const uint32_t automatic = encode_candidate(c.result, c.image, job, c.main_state, c.tuning, &status);
  if (automatic == kNoResult) return end_with(c, status == 0 ? 1u : status);
  job.search_size_best = automatic;
  // A colour key of a depth below 8 would name another sample value at depth 8.
  if (!decode_into_image(c, c.result)) return end_with(c, 0);
  const LodePNGColorMode& decoded = c.main_state.info_png.color;
  if (decoded.key_defined && decoded.colortype != LCT_PALETTE) return end_with(c, 0);
  // The decoded format at depth 8: palette indices or grey samples a byte each.
  c.main_state.encoder.auto_convert = 0;
  c.main_state.info_raw.bitdepth = 8;
  c.main_state.info_png.color.bitdepth = 8;
  const uint32_t byte_depth = encode_main(c.spare_a, c);
  if (automatic < byte_depth) {
    c.main_state.encoder.auto_convert = 1;
    job.search_size_best = automatic;
  } else {
    c.result.swap(c.spare_a);
    job.search_size_best = byte_depth;
  }
  return end_with(c, 0);
}

// The photographic trial filtered the rows with the cost model; the final encode, which would run
// the same model on the same rows, repeats its choice instead. Only rows without alpha, not
// interlaced, are written exactly as the model writes them (strategy 6 cleans no pixels), and
// grey photographs, palette images and the measured trial choose their rows otherwise.
void repeat_photo_trial_rows(SearchContext& c) {
  const Job& job = c.job;
  const EncoderState& state = c.main_state;
  const unsigned type = state.chosen_format.colortype;
  if (job.filter_strategy != kCostModelCode || (job.is_grey && job.translucent_count == 0) ||
      job.color_type == LCT_PALETTE || photo_filter_trial_applies(job) || state.info_png.interlace_method != 0 ||
      (type != LCT_RGB && type != LCT_GREY) || candidate_size(c.spare_a) == kNoResult)
    return;
  if (extract_row_filters(c.spare_a, job.height, c.row_filters) != 0 || c.row_filters.size() < job.height) return;
  c.main_state.predefined_filters = c.row_filters.data();
  c.main_state.filter_strategy = kRepeatFilterStrategy;
}

// Photographs: their own trials, then the final encode (with pass 0 unless the branch installed its own back end).
SearchStage photographic_step(SearchContext& c) {
  Job& job = c.job;
  const uint64_t trial_start = steady_now_ns();
  const bool keep_backend = photo_trials(c.image, c.spare_a, c.main_state, c.tuning, job);
  const uint64_t trial_ns = steady_now_ns() - trial_start;
  c.palette_source = &c.main_state;
  // The photographic trial's stream, when there is one, is the result past the time limit, and
  // also when less time is left than the trial took: the final encode, which costs more, would
  // then run mostly in its hurried form and come out no better.
  if (job.deadline_ns != 0 && steady_now_ns() + trial_ns >= job.deadline_ns &&
      candidate_size(c.spare_a) != kNoResult) {
    c.result.swap(c.spare_a);
    job.search_size_best = uint32_t(c.result.size());
    return end_with(c, 0);
  }
  if (!keep_backend) repeat_photo_trial_rows(c);
  // The cost model guesses; on photographs a measured choice of row filters often wins by a few
  // per cent, which the strong final back end keeps.
  if (!keep_backend && photo_filter_trial_applies(job)) {
    photo_filter_trial(c.image, c.main_state, c.tuning, job, c.row_filters);
    c.photo_rows_measured = true;
  }
  if (job.color_type == LCT_PALETTE) {
    set_trial_tuning(2, c.tuning, job);
    if (job.filter_strategy != 0) job.variant_b_smaller = 1;
    if (job.variant_b_smaller) set_trial_tuning(job.png_level < 3 ? 8 : 55, c.tuning, job);
  }
  return final_encode(c, !keep_backend);
}

// The final encode (the candidates of the strong levels, the ranked encode of the quick ones),
// the literal retry, and the choice between them.
SearchStage final_encode(SearchContext& c, bool pass_0) {
  Job& job = c.job;
  if (pass_0) select_idat_deflate(0, c.main_state, job);
  if (c.photo_rows_measured) deepen_photo_encode(c.main_state, job);
  if (pass_0 && unfiltered_palette_order_applies(job, c.main_state))
    order_unfiltered_palette(c.image, c.main_state, c.tuning, job);
  // The best earlier candidate stays at hand: a final encode that fails is no result.
  std::vector<uint8_t> earlier;
  earlier.swap(c.result);
  unsigned status = 0;
  c.clock.mark("trials");
  uint32_t size = kNoResult;
  if (pass_0 && quick_final_applies(job)) {
    size = quick_final_encode(c.result, c.image, c.main_state, c.tuning, job, &status);
  } else if (final_candidates_apply(job)) {
    size = final_candidates_encode(c.result, c.image, c.main_state, c.tuning, job, &status);
  } else if (pass_0 && job.png_level <= 2 && job.deadline_ns != 0) {
    size = limited_final_encode(c.result, c.image, c.main_state, c.tuning, job, &status);
  } else {
    size = encode_candidate(c.result, c.image, job, c.main_state, c.tuning, &status);
  }
  c.clock.mark("final-encode");
  if (size == kNoResult) {
    if (candidate_size(earlier) == kNoResult) {
      c.result.clear();
      return end_with(c, status == 0 ? 1u : status);
    }
    c.result.swap(earlier);
  }
  // The second look at a small palette image uses the final back end, which the literal retry
  // below replaces.
  const bool check_truecolour = truecolour_check_applies(job, c.result);
  EncoderState final_state;
  if (check_truecolour) final_state = c.main_state;
  bool compare_spare = job.photo_like != 0;
  if (job.variant_b_smaller && job.color_type == LCT_PALETTE && job.changed_percent >= 50 && !job.photo_like) {
    use_deflate_preset(kLiteralPreset, c.main_state, job);
    if (extract_row_filters(c.result, job.height, c.row_filters) == 0 && c.row_filters.size() >= job.height) {
      c.main_state.predefined_filters = c.row_filters.data();
      c.main_state.filter_strategy = 6;
      encode_main(c.spare_a, c);
      compare_spare = true;
    }
  }
  if (compare_spare && candidate_size(c.spare_a) < candidate_size(c.result)) c.result.swap(c.spare_a);
  if (check_truecolour && truecolour_check_applies(job, c.result)) truecolour_check(c.result, final_state, c.tuning, job);
  job.search_size_best = uint32_t(c.result.size());
  return end_with(c, 0);
}

// The final stage: the few-colour and photographic branches end in their own final encodes.
SearchStage final_stage(SearchContext& c) {
  if (c.job.few_colors) return SearchStage::few_colors;
  if (c.job.photo_like) return SearchStage::photographic;
  return final_encode(c, true);
}

}  // namespace

bool filtered_trial_wins(uint32_t a, uint32_t b, Job& job) {
  job.variant_b_smaller = b < a ? 1 : 0;
  if (b < a) return true;
  if (job.color_type < LCT_PALETTE || a >= b) return false;
  const float ratio = float(a) * 100.0f / float(b);
  const float threshold = job.color_type == LCT_PALETTE ? kPaletteWinPercent : kOtherWinPercent;
  const bool above = ratio > threshold;
  job.variant_b_smaller = above ? 1 : 0;
  if (job.color_count < kFewColorsForLoss && above) {
    job.variant_b_smaller = 0;
    return false;
  }
  if (job.repeat_percent > kRepeatPercent && job.near_first_percent > kNearFirstPercent &&
      job.deflate_preset > kQuickPresetCeiling) {
    job.variant_b_smaller = 0;
    return false;
  }
  return above;
}

uint32_t base_trial(EncoderState& state, std::vector<uint8_t>& image, std::vector<uint8_t>& out,
                    bool filtered, bool strategy_11, Job job, PaletteOrderParams tuning) {
  if (!job.keep_alpha || job.single_alpha) state.alpha_clean = 0;
  select_idat_deflate(1, state, job);
  if (!filtered) {
    set_trial_tuning(kPlainTrial, tuning, job);
    apply_filter_code(kNoFilterCode, state, job);
  } else {
    if (spread_applies(job)) spread_visible_rgb(image, job);
    set_trial_tuning(job.pixel_count <= kSmallTrialPixels ? kFilteredTrialSmall : kFilteredTrialLarge, tuning, job);
    if (strategy_11) {
      apply_filter_code(kStreamRowsCode, state, job);
    } else {
      choose_filter_strategy(state, job);
    }
  }
  return encode_candidate(out, image, job, state, tuning);
}

void palette_probe(std::vector<uint8_t>& image, std::vector<uint8_t>& out, EncoderState& main_state,
                   PaletteOrderParams& tuning, Job& job) {
  main_state.encoder.zlibsettings.btype = 0;
  apply_filter_code(kNoFilterCode, main_state, job);
  tuning.palette_mode = kRecolourInvisibleMode;
  if (job.translucent_count > 0) encode_candidate(out, image, job, main_state, tuning);
  main_state.encoder.zlibsettings.btype = 2;
}

bool bake_grey_alpha(std::vector<uint8_t>& image, std::vector<uint8_t>& result, EncoderState& main_state,
                     PaletteOrderParams& tuning, Job& job) {
  main_state.encoder.auto_convert = 0;
  main_state.encoder.zlibsettings.btype = 0;
  force_png_color_type(main_state, 6);
  bool baked = false;
  if (encode_candidate(result, image, job, main_state, tuning) != kNoResult) {
    std::vector<uint8_t> pixels;
    unsigned width = 0, height = 0;
    if (decode_png(pixels, result, main_state, width, height) == 0 && width == job.width && height == job.height) {
      image.swap(pixels);
      baked = true;
    }
  }
  main_state.encoder.auto_convert = 1;
  main_state.encoder.zlibsettings.btype = 2;
  return baked;
}

bool photo_trials(std::vector<uint8_t>& image, std::vector<uint8_t>& out, EncoderState& main_state,
                  PaletteOrderParams& tuning, Job& job) {
  if (job.pixel_count > kHugeImage) {
    if (job.width == job.height) return false;
    apply_filter_code(job.png_level == 0 ? kSubFilterCode : kCostModelCode, main_state, job);
    use_deflate_preset(kLiteralPreset, main_state, job);
    return true;
  }
  // Grey output without alpha is only lossless for an opaque image.
  const bool grey = job.is_grey && job.translucent_count == 0;
  if (grey && job.png_level == 0) {
    main_state.encoder.auto_convert = 0;
    force_png_color_type(main_state, 0);
    apply_filter_code(kCostModelCode, main_state, job);
    use_deflate_preset(kLiteralPreset, main_state, job);
    return !quick_final_applies(job);
  }
  if (grey) {
    set_trial_tuning(3, tuning, job);
    apply_filter_code(kCostModelCode, main_state, job);
    use_deflate_preset(kLiteralPreset, main_state, job);
    EncoderState grey_state;
    apply_filter_code(kCostModelCode, grey_state, job);
    use_deflate_preset(kLiteralPreset, grey_state, job);
    grey_state.encoder.auto_convert = 0;
    force_png_color_type(grey_state, 0);
    std::vector<uint8_t> grey_bytes;
    uint32_t automatic = kNoResult, grey_size = kNoResult;
#pragma omp parallel sections if (fork_pays(job))
    {
#pragma omp section
      automatic = encode_candidate(out, image, job, main_state, tuning);
#pragma omp section
      grey_size = encode_candidate(grey_bytes, image, job, grey_state, tuning);
    }
    job.variant_b_smaller = 1;
    if (grey_size < automatic) {
      main_state.encoder.auto_convert = 0;
      force_png_color_type(main_state, 0);
      out.swap(grey_bytes);
    }
    select_idat_deflate(1, main_state, job);
    return false;
  }
  apply_filter_code(kCostModelCode, main_state, job);
  use_deflate_preset(kLiteralPreset, main_state, job);
  if (job.png_level == 0) return !quick_final_applies(job);
  encode_candidate(out, image, job, main_state, tuning);
  select_idat_deflate(1, main_state, job);
  return false;
}

SearchStage run_search_stage(SearchStage stage, SearchContext& c) {
  switch (stage) {
    case SearchStage::fingerprint: return fingerprint_step(c);
    case SearchStage::transparent: return transparent_step(c);
    case SearchStage::probe: return probe_step(c);
    case SearchStage::base_pair: return threaded(c.job) ? parallel_base_pair(c) : sequential_base_pair(c);
    case SearchStage::comparison: return comparison_step(c);
    case SearchStage::filtered_won: return filtered_won_step(c);
    case SearchStage::few_colors: return few_colors_step(c);
    case SearchStage::photographic: return photographic_step(c);
    case SearchStage::final_stage: return final_stage(c);
    case SearchStage::done: return SearchStage::done;
    default: return run_palette_stage(stage, c);
  }
}

unsigned lossless_search(std::vector<uint8_t>& result, std::vector<uint8_t>& image, Job& job) {
  result.clear();
  SearchContext c(result, image, job);
  SearchStage stage = SearchStage::fingerprint;
  while (stage != SearchStage::done) {
    // Past the file's time limit no new trial starts: a complete stream in hand is the result
    // (the result check judges it as any other).
    if (deadline_passed(job.deadline_ns) && candidate_size(c.result) != kNoResult) {
      job.search_size_best = uint32_t(c.result.size());
      c.status = 0;
      break;
    }
    stage = run_search_stage(stage, c);
  }
  c.clock.mark("trials");
  return c.status;
}
