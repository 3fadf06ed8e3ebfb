#include "core/png/final_candidates.h"

#include <lodepng.h>

#include <algorithm>
#include <utility>

#include "core/engine/deadline.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/deflate_selection.h"
#include "core/png/search_context.h"
#include "core/engine/png_coding/transparent_pixels.h"
#include "libs/png_encoder/filters/measured_plan.h"

namespace {

// Level 3 keeps the search's own choice alone: it is the quicker strong level, and with the
// candidates (at its lower strength) it came out smaller than level 4 on the bench set.
constexpr uint8_t kCandidateLevel = 4;
constexpr unsigned kPredefined = 6;        // strategy 6 repeats rows chosen earlier
// Above this size a second strong encode costs more than the whole search before it (8 CPU
// seconds on a 1024 x 768 sprite sheet, for 0.2 %): there the search's own choice is ranked
// against the rows measured with a long-match zlib stream alone, and only the ranking's winner
// goes through the strong back end. Those rows beat the priced rows on both large images of the
// bench set (a 2048 x 2048 wallpaper by 2,414 bytes, the sprite sheet by 51) in three quarters of
// their time. Photographs and palette images keep the search's own choice (see collect). Images
// above kLargestRankedImage keep it alone: the measured rows take seconds there.
constexpr uint32_t kLargestCandidateImage = 700000;
constexpr uint32_t kLargestRankedImage = 4194304;
// Above kLargestCandidateImage, images of at most this many bytes of pixels (a megapixel of grey
// or palette rows, a third of one in RGB) have both candidates confirmed when the ranking prefers
// the measured rows: a strong encode of them costs a fraction of a second.
constexpr uint64_t kBothStrongRowBytes = 2 * 1024 * 1024;

// Encoder strategies tried beside the search's own: none, the cost model, minimum sum, entropy,
// each row measured alone (greedy), libdeflate on row pairs, each row appended to a running zlib
// stream, and each row priced by our deflate encoder's cost model after the rows so far (one
// learning pass, then with a second pass re-priced by the first one's parse). The measuring ones
// cost a fraction of a microsecond to a few microseconds a byte, so they stop at a size each.
struct StrategyLimit {
  unsigned strategy;
  uint32_t pixels;  // tried up to this size
};
constexpr StrategyLimit kStrategies[] = {{0, 262144},  {8, 262144},  {7, 262144},
                                         {15, 262144}, {20, 262144}, {18, 262144},
                                         {11, 65536},  {kPricedRowsStrategy, kLargestCandidateImage},
                                         {kPricedRowsRefinedStrategy, 65536}};
// On images with invisible pixels the search spreads visible colours into them for the filters'
// sake; written unfiltered (or with filters that leave them alone), all-black invisible pixels
// often code smaller, so these strategies are tried on that image as well, without cleaning.
constexpr StrategyLimit kBlackStrategies[] = {{0, 262144}, {7, 262144}, {8, 262144}};
constexpr unsigned kMaxCandidates =
    1 + sizeof kStrategies / sizeof kStrategies[0] + sizeof kBlackStrategies / sizeof kBlackStrategies[0];

// Up to this size every candidate goes through the strong back end: it costs little there, and
// the quick ranking is least reliable on small streams.
constexpr uint32_t kConfirmAllPixels = 4096;
// Up to this size the candidates are ranked with libdeflate's lazy matcher, and the search's own
// choice and the best other go through the strong back end: the lazy order puts the strong
// winner first or second on the bench set, and a ranking encode costs a twentieth of a strong one
// (libdeflate's near-optimal parse would cost as much as the strong encode itself).
constexpr uint32_t kRankedPixels = 262144;
constexpr unsigned kRankPreset = 7;
constexpr unsigned kConfirmedOthers = 1;
// Above, up to kLargestCandidateImage, the only other candidate is the priced rows (the only one
// that won there on the bench set), and both go through the strong back end without a ranking:
// there the lazy order missed the priced rows' win (a 750 x 864 screenshot, 331 bytes). Larger
// images see kLargestCandidateImage above.

struct Candidate {
  unsigned strategy = 0;
  bool black = false;  // on the image with all-black invisible pixels, without alpha cleaning
  uint32_t rank_size = kNoResult;
  uint32_t size = kNoResult;
  unsigned status = 0;
  std::vector<uint8_t> rank_bytes;
  std::vector<uint8_t> bytes;
};

bool has_invisible_pixels(const std::vector<uint8_t>& image) {
  for (size_t i = 3; i < image.size(); i += 4)
    if (image[i] == 0) return true;
  return false;
}

unsigned collect(const Job& job, const EncoderState& main_state, bool black, Candidate* out) {
  unsigned count = 0;
  auto add = [&](unsigned strategy, bool on_black) {
    for (unsigned i = 0; i < count; ++i)
      if (out[i].strategy == strategy && out[i].black == on_black) return;
    out[count].strategy = strategy;
    out[count].black = on_black;
    ++count;
  };
  if (main_state.filter_strategy != kPredefined || main_state.predefined_filters != nullptr)
    add(main_state.filter_strategy, false);
  // Past the time limit no other candidate starts.
  if (count > 0 && deadline_passed(job.deadline_ns)) return count;
  // Above kRankedPixels photographs and palette images keep the search's own choice alone: the
  // priced rows never won on the bench set's large ones.
  if (job.pixel_count > kRankedPixels && (job.photo_like || job.color_type == LCT_PALETTE)) return count;
  // The measured rows of a large image take seconds and cannot stop at a time limit: with one,
  // the search's own choice stays alone there.
  if (job.pixel_count > kLargestCandidateImage) {
    if (job.deadline_ns == 0) add(kLongMatchStreamRowsStrategy, false);
    return count;
  }
  for (const StrategyLimit& s : kStrategies)
    if (job.pixel_count <= s.pixels) add(s.strategy, false);
  if (black)
    for (const StrategyLimit& s : kBlackStrategies)
      if (job.pixel_count <= s.pixels) add(s.strategy, true);
  return count;
}

EncoderState candidate_state(const Candidate& cand, const EncoderState& main_state) {
  EncoderState state = main_state;
  state.filter_strategy = cand.strategy;
  if (cand.black) state.alpha_clean = 0;
  return state;
}

// The strong encode of one candidate on a copy of main_state (whose back end reads the Job's
// settings, which nothing writes meanwhile).
void confirm(Candidate& cand, const std::vector<uint8_t>& image, const EncoderState& main_state,
             const PaletteOrderParams& tuning, const Job& job) {
  EncoderState state = candidate_state(cand, main_state);
  cand.size = encode_candidate(cand.bytes, image, job, state, tuning, &cand.status);
}

void rank(Candidate& cand, const std::vector<uint8_t>& image, const EncoderState& main_state,
          const PaletteOrderParams& tuning, Job job) {
  EncoderState state = candidate_state(cand, main_state);
  use_deflate_preset(kRankPreset, state, job);
  cand.rank_size = encode_candidate(cand.rank_bytes, image, job, state, tuning, &cand.status);
}

// Bytes a pixel of the 8-bit colour types the final encode writes.
unsigned bytes_per_pixel(uint8_t color_type) {
  switch (color_type) {
    case LCT_RGB: return 3;
    case LCT_GREY_ALPHA: return 2;
    case LCT_RGBA: return 4;
    default: return 1;  // grey, palette
  }
}

// Candidate indices in the order they go through the strong back end, and how many do. The
// search's own choice (candidate 0) always does up to kLargestCandidateImage, so the result is
// never worse than it alone; above, only the better ranked of it and the measured rows does, and
// both where the pixels are few bytes (kBothStrongRowBytes).
unsigned strong_order(Candidate* cands, unsigned count, const Job& job, unsigned* order) {
  for (unsigned i = 0; i < count; ++i) order[i] = i;
  if (job.pixel_count <= kConfirmAllPixels) return count;
  if (job.pixel_count > kLargestCandidateImage) {
    for (unsigned i = 1; i < count; ++i)
      if (cands[i].rank_size < cands[order[0]].rank_size) std::swap(order[0], order[i]);
    if (order[0] == 0 || uint64_t(job.pixel_count) * bytes_per_pixel(job.color_type) > kBothStrongRowBytes) return 1;
    // On small rows the search's own choice is confirmed too: the lazy ranking put measured rows
    // (the priced ones) first by 2 % on a 60000 x 16 grey image whose strong encode then came out
    // 15 % larger.
    for (unsigned i = 1; i < count; ++i)
      if (order[i] == 0) std::swap(order[1], order[i]);
    return 2;
  }
  if (job.pixel_count > kRankedPixels) return count;
  std::stable_sort(order + 1, order + count,
                   [&](unsigned a, unsigned b) { return cands[a].rank_size < cands[b].rank_size; });
  unsigned confirmed = 1;
  // Strategies that wrote the very same stream as one taken already need no strong encode.
  for (unsigned k = 1; k < count && confirmed < 1 + kConfirmedOthers; ++k) {
    const Candidate& cand = cands[order[k]];
    if (cand.rank_size == kNoResult) break;
    bool same = false;
    for (unsigned j = 0; j < confirmed && !same; ++j) same = cands[order[j]].rank_bytes == cand.rank_bytes;
    if (same) continue;
    std::swap(order[confirmed], order[k]);
    ++confirmed;
  }
  return confirmed;
}

}  // namespace

bool final_candidates_apply(const Job& job) {
  return job.png_level >= kCandidateLevel && job.pixel_count <= kLargestRankedImage;
}

bool final_candidates_alone(const Job& job) {
  if (!final_candidates_apply(job)) return true;
  return job.pixel_count > kRankedPixels && (job.photo_like || job.color_type == LCT_PALETTE);
}

uint32_t final_candidates_encode(std::vector<uint8_t>& out, std::vector<uint8_t>& image, EncoderState& main_state,
                                 const PaletteOrderParams& tuning, const Job& job, unsigned* status) {
  std::vector<uint8_t> black;
  // A colour key the caller set names the invisible pixels by their colour: they keep it.
  const bool caller_key = main_state.encoder.auto_convert == 0 && main_state.info_png.color.key_defined != 0;
  if (job.pixel_count <= kLargestCandidateImage && job.keep_alpha && job.channels == 4 && !caller_key &&
      has_invisible_pixels(image)) {
    black = image;
    fill_transparent_rgb(black, 0, 0, 0, job);
    if (black == image) std::vector<uint8_t>().swap(black);
  }
  Candidate cands[kMaxCandidates];
  const unsigned count = collect(job, main_state, !black.empty(), cands);
  auto image_of = [&](const Candidate& cand) -> const std::vector<uint8_t>& { return cand.black ? black : image; };
  // A lone candidate needs no ranking, nor do the candidates that all go through the strong back end.
  const bool ranked = job.pixel_count > kLargestCandidateImage ||
                      (job.pixel_count > kConfirmAllPixels && job.pixel_count <= kRankedPixels);
  if (ranked && count > 1) {
#pragma omp parallel for schedule(dynamic) if (fork_pays(job))
    for (unsigned i = 0; i < count; ++i) rank(cands[i], image_of(cands[i]), main_state, tuning, job);
  }
  unsigned order[kMaxCandidates];
  const unsigned confirmed = strong_order(cands, count, job, order);
#pragma omp parallel for schedule(dynamic) if (fork_pays(job))
  for (unsigned k = 0; k < confirmed; ++k) {
    Candidate& cand = cands[order[k]];
    confirm(cand, image_of(cand), main_state, tuning, job);
  }

  // The smallest stream, strong or ranked: the strong back end may fail or come out larger.
  int best = -1;
  bool best_ranked = false;
  uint32_t best_size = kNoResult;
  for (unsigned i = 0; i < count; ++i) {
    if (cands[i].size < best_size) {
      best = int(i);
      best_ranked = false;
      best_size = cands[i].size;
    }
    if (cands[i].rank_size < best_size) {
      best = int(i);
      best_ranked = true;
      best_size = cands[i].rank_size;
    }
  }
  out.clear();
  if (best < 0) {
    const unsigned failed = count > 0 ? cands[order[0]].status : 0;
    if (status) *status = failed == 0 ? 1u : failed;
    return kNoResult;
  }
  if (status) *status = 0;
  Candidate& winner = cands[best];
  out.swap(best_ranked ? winner.rank_bytes : winner.bytes);
  main_state.filter_strategy = winner.strategy;
  if (winner.black) {
    main_state.alpha_clean = 0;
    image.swap(black);
  }
  return best_size;
}
