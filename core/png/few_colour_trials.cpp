#include "core/png/few_colour_trials.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/engine/job.h"
#include "core/png/colour_forms.h"
#include "core/engine/png_coding/deflate_selection.h"
#include "core/png/search_context.h"
#include "libs/png_encoder/encoder_entries.h"

namespace {

constexpr uint8_t kStrongLevel = 3;
constexpr unsigned kRankPreset = 12;  // libdeflate's strongest level orders packings like Zopfli does
constexpr unsigned kRepeatFilters = 6;
constexpr uint32_t kRouteColors = 5;
// Small images confirm more runners-up: there the strong back end is cheap and the quick one's
// order least reliable.
constexpr uint32_t kSmallImage = 16384;
constexpr unsigned kConfirmPercentSmall = 3, kConfirmMostSmall = 4;
constexpr unsigned kConfirmPercent = 1, kConfirmMost = 3;
// Row filters tried on every packing: none, smallest sum, and each row measured against the
// running stream.
constexpr unsigned kStrategies[] = {0, 7, 11};
// Packings: the automatic colour type at its depth and at one byte a sample, grey at its exact
// depth and at one byte, and truecolour (grey or colour, with alpha unless a key will do).
constexpr unsigned kPackings = 5;
constexpr unsigned kMaxCandidates = kPackings * sizeof(kStrategies) / sizeof(kStrategies[0]);
constexpr int kDecodedType = -1;
constexpr unsigned kMaxFewColours = 16;

struct Candidate {
  int type = kDecodedType;  // a colour type in place of the automatic one
  unsigned depth = 8;
  unsigned strategy = 0;
  uint32_t size = kNoResult;
  std::vector<uint8_t> bytes;
};

// The colour type and depth of a candidate, with the key of its invisible pixels where it has one.
void set_packing(const Candidate& cand, const ColourForms& forms, EncoderState& state) {
  if (cand.type != kDecodedType) return set_colour_form(state, forms, LodePNGColorType(cand.type), cand.depth);
  state.encoder.auto_convert = 0;
  state.info_png.color.bitdepth = cand.depth;
}

// One ranking encode of the decoded image at a given packing and row-filter strategy, on a copy of
// the main state and the Job.
void rank(Candidate& cand, const ColourForms& forms, const std::vector<uint8_t>& image, EncoderState state,
          const PaletteOrderParams& tuning, Job job) {
  set_packing(cand, forms, state);
  state.filter_strategy = cand.strategy;
  use_deflate_preset(kRankPreset, state, job);
  cand.size = encode_candidate(cand.bytes, image, job, state, tuning);
}

// The settings that repeat a ranked candidate with the strong back end: its packing and its row
// filters (interlaced streams carry their filters per pass: those measure again instead).
void strong_settings(const Candidate& cand, const ColourForms& forms, EncoderState& state,
                     std::vector<uint8_t>& filters, Job& job) {
  set_packing(cand, forms, state);
  state.filter_strategy = cand.strategy;
  if (cand.strategy != 0 && state.info_png.interlace_method == 0 &&
      extract_row_filters(cand.bytes, job.height, filters) == 0 && filters.size() >= job.height) {
    state.predefined_filters = filters.data();
    state.filter_strategy = kRepeatFilters;
  }
  // Two or more colours below five keep the search's final choice of back end, the others that of
  // the few-colour route.
  select_idat_deflate(job.color_count < kRouteColors ? 0 : 1, state, job);
}

}  // namespace

bool few_colour_trials_apply(uint8_t png_level) { return png_level >= kStrongLevel; }

unsigned few_colour_trials(SearchContext& c) {
  Job& job = c.job;
  // The automatic choice of colour type and depth, unfiltered, with the quick back end.
  EncoderState first = c.main_state;
  Job first_job = job;
  use_deflate_preset(kRankPreset, first, first_job);
  unsigned status = 0;
  std::vector<uint8_t> automatic;
  if (encode_candidate(automatic, c.image, job, first, c.tuning, &status) == kNoResult) return status == 0 ? 1u : status;
  // From here on the decoded format is encoded as it is (palette order included).
  if (!decode_into_image(c, automatic)) return 1;
  const LodePNGColorMode& decoded = c.main_state.info_png.color;
  const unsigned low = decoded.bitdepth;
  // A colour key of a depth below 8 would name another sample value at depth 8.
  const bool byte_depth = low < 8 && !(decoded.key_defined && decoded.colortype != LCT_PALETTE);

  // A palette may also be written as grey, at its exact depth and at depth 8 (the key given at
  // each depth), and on small images as truecolour. Grey at more bits a pixel than the palette
  // only pays on small images, where the PLTE chunk weighs: elsewhere its trials cost a strong
  // encode for nothing.
  const LodePNGColorMode& raw = c.main_state.info_raw;
  const bool rgba8 = raw.colortype == LCT_RGBA && raw.bitdepth == 8;
  const bool others = rgba8 && decoded.colortype == LCT_PALETTE;
  const ColourForms forms = others ? colour_forms(c.image, kMaxFewColours) : ColourForms{};
  const bool small = job.pixel_count <= kSmallImage;
  // A key may need the invisible pixels in a colour of their own.
  std::vector<uint8_t> keyed_image;
  if (forms.recolour) {
    keyed_image = c.image;
    apply_key(keyed_image, forms);
  }
  auto image_of = [&](const Candidate& cand) -> const std::vector<uint8_t>& {
    return cand.type != kDecodedType && forms.recolour ? keyed_image : c.image;
  };

  Candidate cands[kMaxCandidates];
  unsigned count = 0;
  auto add_packing = [&](int type, unsigned depth) {
    for (unsigned strategy : kStrategies) {
      cands[count].type = type;
      cands[count].depth = depth;
      cands[count].strategy = strategy;
      ++count;
    }
  };
  add_packing(kDecodedType, low);
  if (low != 8 && byte_depth) add_packing(kDecodedType, 8);
  const unsigned grey_depth = others ? forms.grey_depth : 0;
  if (grey_depth != 0 && (grey_depth <= low || small)) add_packing(LCT_GREY, grey_depth);
  if (grey_depth != 0 && grey_depth != 8 && (low == 8 || small)) add_packing(LCT_GREY, 8);
  if (others && small) {
    const LodePNGColorType truecolour = truecolour_type(forms);
    if (truecolour != LCT_GREY) add_packing(truecolour, 8);
  }
#pragma omp parallel for schedule(dynamic) if (fork_pays(job))
  for (unsigned i = 0; i < count; ++i) rank(cands[i], forms, image_of(cands[i]), c.main_state, c.tuning, job);
  unsigned order[kMaxCandidates];
  for (unsigned i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order, order + count, [&](unsigned a, unsigned b) { return cands[a].size < cands[b].size; });
  if (cands[order[0]].size == kNoResult) return 1;

  // The quick back end's order is not the strong one's: the packings compress differently at
  // depth 8, so the best of each packing is confirmed with the strong back end, and so are the
  // runners-up within a few per cent.
  c.result.clear();
  uint32_t best_size = kNoResult;
  const unsigned most = small ? kConfirmMostSmall : kConfirmMost;
  const uint64_t reach = uint64_t(cands[order[0]].size) * (100 + (small ? kConfirmPercentSmall : kConfirmPercent)) / 100;
  bool packing_seen[kPackings] = {};
  unsigned confirmed = 0;
  // Every candidate starts from the decoded format: main_state takes each winner's packing.
  const EncoderState decoded_state = c.main_state;
  for (unsigned k = 0; k < count && confirmed < most; ++k) {
    Candidate& cand = cands[order[k]];
    if (cand.size == kNoResult) break;
    const unsigned packing = cand.type == kDecodedType ? (cand.depth == 8 ? 1 : 0)
                             : cand.type == LCT_GREY ? (cand.depth == 8 ? 3 : 2)
                                                     : 4;
    if (cand.size > reach && packing_seen[packing]) continue;
    packing_seen[packing] = true;
    ++confirmed;
    EncoderState state = decoded_state;
    std::vector<uint8_t> filters;
    strong_settings(cand, forms, state, filters, job);
    std::vector<uint8_t> bytes;
    const uint32_t size = encode_candidate(bytes, image_of(cand), job, state, c.tuning);
    if (size < best_size) {
      best_size = size;
      c.result.swap(bytes);
      c.row_filters.swap(filters);
      c.main_state = state;
      if (c.main_state.filter_strategy == kRepeatFilters) c.main_state.predefined_filters = c.row_filters.data();
    }
    if (cand.size < best_size) {
      best_size = cand.size;
      c.result.swap(cand.bytes);
    }
  }
  job.search_size_best = uint32_t(c.result.size());
  return 0;
}
