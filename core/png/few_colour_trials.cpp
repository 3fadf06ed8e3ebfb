#include "core/png/few_colour_trials.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/engine/job.h"
#include "core/engine/png_coding/deflate_selection.h"
#include "core/png/search_context.h"
#include "libs/data/lodepng/encoder_entries.h"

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
constexpr unsigned kMaxCandidates = 2 * sizeof(kStrategies) / sizeof(kStrategies[0]);

struct Candidate {
  unsigned depth = 8;
  unsigned strategy = 0;
  uint32_t size = kNoResult;
  std::vector<uint8_t> bytes;
};

// One ranking encode of the decoded image at a given depth and row-filter strategy, on a copy of
// the main state and the Job.
void rank(Candidate& cand, const std::vector<uint8_t>& image, EncoderState state, const PaletteOrderParams& tuning,
          Job job) {
  state.encoder.auto_convert = 0;
  state.info_png.color.bitdepth = cand.depth;
  state.filter_strategy = cand.strategy;
  use_deflate_preset(kRankPreset, state, job);
  cand.size = encode_candidate(cand.bytes, image, job, state, tuning);
}

// The settings that repeat a ranked candidate with the strong back end: its packing and its row
// filters (interlaced streams carry their filters per pass: those measure again instead).
void strong_settings(const Candidate& cand, EncoderState& state, std::vector<uint8_t>& filters, Job& job) {
  state.encoder.auto_convert = 0;
  state.info_png.color.bitdepth = cand.depth;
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

  Candidate cands[kMaxCandidates];
  unsigned count = 0;
  for (unsigned depth : {low, 8u}) {
    if (depth == 8 && depth != low && !byte_depth) continue;
    if (depth == 8 && low == 8 && count > 0) continue;
    for (unsigned strategy : kStrategies) {
      cands[count].depth = depth;
      cands[count].strategy = strategy;
      ++count;
    }
  }
#pragma omp parallel for schedule(dynamic) if (fork_pays(job))
  for (unsigned i = 0; i < count; ++i) rank(cands[i], c.image, c.main_state, c.tuning, job);
  unsigned order[kMaxCandidates];
  for (unsigned i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order, order + count, [&](unsigned a, unsigned b) { return cands[a].size < cands[b].size; });
  if (cands[order[0]].size == kNoResult) return 1;

  // The quick back end's order is not the strong one's: the packings compress differently at
  // depth 8, so the best of each packing is confirmed with the strong back end, and so are the
  // runners-up within a few per cent.
  c.result.clear();
  uint32_t best_size = kNoResult;
  const bool small = job.pixel_count <= kSmallImage;
  const unsigned most = small ? kConfirmMostSmall : kConfirmMost;
  const uint64_t reach = uint64_t(cands[order[0]].size) * (100 + (small ? kConfirmPercentSmall : kConfirmPercent)) / 100;
  bool depth_seen[2] = {false, false};
  unsigned confirmed = 0;
  for (unsigned k = 0; k < count && confirmed < most; ++k) {
    Candidate& cand = cands[order[k]];
    if (cand.size == kNoResult) break;
    const unsigned packing = cand.depth == 8 ? 1 : 0;
    if (cand.size > reach && depth_seen[packing]) continue;
    depth_seen[packing] = true;
    ++confirmed;
    EncoderState state = c.main_state;
    std::vector<uint8_t> filters;
    strong_settings(cand, state, filters, job);
    std::vector<uint8_t> bytes;
    const uint32_t size = encode_candidate(bytes, c.image, job, state, c.tuning);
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
