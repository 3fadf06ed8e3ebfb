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
// Two packings (the automatic one's depth and one byte a sample) of the automatic colour type and
// two of grey.
constexpr unsigned kPackings = 4;
constexpr unsigned kMaxCandidates = kPackings * sizeof(kStrategies) / sizeof(kStrategies[0]);

// Grey output for an image the colour choice wrote as a palette: its smallest exact depth and the
// colour key of its invisible pixels. Grey needs no PLTE chunk (3 bytes a colour and 12 of
// chunk), which on small black-and-white images is a tenth of the file.
struct GreyPacking {
  unsigned depth = 0;  // 0: the image has no grey form
  bool keyed = false;
  uint8_t key = 0;     // at depth 8
};

// A sample value v survives depth d when it is a multiple of 255 / (2^d - 1).
bool fits_depth(uint8_t v, unsigned depth) { return v % (255u / ((1u << depth) - 1u)) == 0; }

// Every visible pixel grey and opaque, and the invisible ones (alpha 0) one grey value no visible
// pixel has, which a colour key can name; any other alpha rules grey output out.
GreyPacking grey_packing(const std::vector<uint8_t>& rgba) {
  GreyPacking none;
  bool used[256] = {};
  bool invisible = false;
  uint8_t key = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint8_t* p = &rgba[i];
    if (p[0] != p[1] || p[1] != p[2]) return none;
    if (p[3] == 255) {
      used[p[0]] = true;
    } else if (p[3] != 0 || (invisible && p[0] != key)) {
      return none;
    } else {
      invisible = true;
      key = p[0];
    }
  }
  if (invisible && used[key]) return none;
  GreyPacking grey;
  grey.keyed = invisible;
  grey.key = key;
  for (unsigned depth : {1u, 2u, 4u}) {
    bool fits = !invisible || fits_depth(key, depth);
    for (unsigned v = 0; v < 256 && fits; ++v) fits = !used[v] || fits_depth(uint8_t(v), depth);
    if (fits) {
      grey.depth = depth;
      return grey;
    }
  }
  grey.depth = 8;
  return grey;
}

struct Candidate {
  unsigned depth = 8;
  bool grey = false;  // grey output in place of the automatic colour type
  unsigned strategy = 0;
  uint32_t size = kNoResult;
  std::vector<uint8_t> bytes;
};

// The colour type and depth of a candidate: the decoded format's type, or grey with its key.
void set_packing(const Candidate& cand, const GreyPacking& grey, EncoderState& state) {
  state.encoder.auto_convert = 0;
  if (cand.grey) {
    LodePNGColorMode& color = state.info_png.color;
    color.colortype = LCT_GREY;
    color.key_defined = grey.keyed ? 1 : 0;
    color.key_r = color.key_g = color.key_b = unsigned(grey.key) >> (8 - cand.depth);
  }
  state.info_png.color.bitdepth = cand.depth;
}

// One ranking encode of the decoded image at a given packing and row-filter strategy, on a copy of
// the main state and the Job.
void rank(Candidate& cand, const GreyPacking& grey, const std::vector<uint8_t>& image, EncoderState state,
          const PaletteOrderParams& tuning, Job job) {
  set_packing(cand, grey, state);
  state.filter_strategy = cand.strategy;
  use_deflate_preset(kRankPreset, state, job);
  cand.size = encode_candidate(cand.bytes, image, job, state, tuning);
}

// The settings that repeat a ranked candidate with the strong back end: its packing and its row
// filters (interlaced streams carry their filters per pass: those measure again instead).
void strong_settings(const Candidate& cand, const GreyPacking& grey, EncoderState& state,
                     std::vector<uint8_t>& filters, Job& job) {
  set_packing(cand, grey, state);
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

  // A palette of greys may also be written as grey, at its exact depth and at depth 8 (the key
  // given at each depth). Grey at more bits a pixel than the palette only pays on small images,
  // where the PLTE chunk weighs: elsewhere its trials cost a strong encode for nothing.
  const LodePNGColorMode& raw = c.main_state.info_raw;
  const bool rgba8 = raw.colortype == LCT_RGBA && raw.bitdepth == 8;
  GreyPacking grey = rgba8 && decoded.colortype == LCT_PALETTE ? grey_packing(c.image) : GreyPacking{};
  if (grey.depth > low && job.pixel_count > kSmallImage) grey = GreyPacking{};

  Candidate cands[kMaxCandidates];
  unsigned count = 0;
  auto add_packing = [&](unsigned depth, bool as_grey) {
    for (unsigned strategy : kStrategies) {
      cands[count].depth = depth;
      cands[count].grey = as_grey;
      cands[count].strategy = strategy;
      ++count;
    }
  };
  add_packing(low, false);
  if (low != 8 && byte_depth) add_packing(8, false);
  if (grey.depth != 0) add_packing(grey.depth, true);
  if (grey.depth != 0 && grey.depth != 8 && (low == 8 || job.pixel_count <= kSmallImage)) add_packing(8, true);
#pragma omp parallel for schedule(dynamic) if (fork_pays(job))
  for (unsigned i = 0; i < count; ++i) rank(cands[i], grey, c.image, c.main_state, c.tuning, job);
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
  bool packing_seen[kPackings] = {};
  unsigned confirmed = 0;
  for (unsigned k = 0; k < count && confirmed < most; ++k) {
    Candidate& cand = cands[order[k]];
    if (cand.size == kNoResult) break;
    const unsigned packing = (cand.grey ? 2 : 0) + (cand.depth == 8 ? 1 : 0);
    if (cand.size > reach && packing_seen[packing]) continue;
    packing_seen[packing] = true;
    ++confirmed;
    EncoderState state = c.main_state;
    std::vector<uint8_t> filters;
    strong_settings(cand, grey, state, filters, job);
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
