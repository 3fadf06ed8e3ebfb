#include "core/png/quick_final.h"

#include <algorithm>
#include <utility>

#include "core/engine/deadline.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/deflate_selection.h"
#include "core/png/search_context.h"

namespace {

constexpr unsigned kPredefined = 6;        // strategy 6 repeats rows chosen earlier
constexpr unsigned kMaxCandidates = 8;

// Encoder strategies ranked at each level, cheapest first: none, the cost model, minimum sum,
// entropy, each row measured alone (greedy), libdeflate on row pairs.
constexpr unsigned kLevel0[] = {0, 8};
constexpr unsigned kLevel1[] = {0, 8, 7, 15};
constexpr unsigned kLevel2[] = {0, 8, 7, 15, 20, 18};
// On photographs every row filtered Up often beats the adaptive choices under the near-optimal
// parse (smooth vertical gradients), and costs one quick ranking encode.
constexpr unsigned kUpFilter = 2;
// How many of the best ranked go through the final back end (on large images only the best).
constexpr unsigned kConfirmed[] = {1, 1, 2};
constexpr uint32_t kConfirmOnePixels = 1048576;
// Under a time limit the final back end, which cannot stop early, runs only when it is expected
// to end in time: libdeflate's near-optimal parse took 17 to 23 times as long as the ranking's
// lazy matcher on a 16-megapixel photograph (filtering included in neither), so a confirmation is
// reckoned at this many times its ranking encode.
constexpr uint64_t kConfirmCostFactor = 24;

struct Candidate {
  unsigned strategy = 0;
  uint32_t size = kNoResult;
  unsigned status = 0;
  uint64_t ranking_ns = 0;  // wall time of its ranking encode
  std::vector<uint8_t> bytes;
};

unsigned collect(const Job& job, const EncoderState& main_state, unsigned* out) {
  const unsigned* list = kLevel0;
  unsigned n = sizeof kLevel0 / sizeof kLevel0[0];
  if (job.png_level == 1) {
    list = kLevel1;
    n = sizeof kLevel1 / sizeof kLevel1[0];
  } else if (job.png_level == 2) {
    list = kLevel2;
    n = sizeof kLevel2 / sizeof kLevel2[0];
  }
  unsigned count = 0;
  // Rows the search already measured (or the strategy it settled on) compete as well.
  if (main_state.filter_strategy == kPredefined ? main_state.predefined_filters != nullptr : true)
    out[count++] = main_state.filter_strategy;
  for (unsigned i = 0; i < n && count < kMaxCandidates; ++i)
    if (std::find(out, out + count, list[i]) == out + count) out[count++] = list[i];
  if (job.photo_like && count < kMaxCandidates && std::find(out, out + count, kUpFilter) == out + count)
    out[count++] = kUpFilter;
  return count;
}

void rank(Candidate& cand, const std::vector<uint8_t>& image, EncoderState state, const PaletteOrderParams& tuning,
          Job job) {
  state.filter_strategy = cand.strategy;
  select_quick_rank_deflate(state, job);
  const uint64_t start = steady_now_ns();
  cand.size = encode_candidate(cand.bytes, image, job, state, tuning, &cand.status);
  cand.ranking_ns = steady_now_ns() - start;
}

// Whether the final back end can still run on a candidate before the file's time limit.
bool confirmation_fits(const Candidate& cand, const Job& job) {
  if (job.deadline_ns == 0) return true;
  return steady_now_ns() + cand.ranking_ns * kConfirmCostFactor < job.deadline_ns;
}

}  // namespace

bool quick_final_applies(const Job& job) { return job.png_level <= 2 && job.pixel_count <= kHugeImage; }

uint32_t quick_final_encode(std::vector<uint8_t>& out, const std::vector<uint8_t>& image, EncoderState& main_state,
                            const PaletteOrderParams& tuning, Job& job, unsigned* status) {
  unsigned strategies[kMaxCandidates];
  const unsigned count = collect(job, main_state, strategies);
  Candidate cands[kMaxCandidates];
  for (unsigned i = 0; i < count; ++i) cands[i].strategy = strategies[i];
  // Past the time limit only the first candidate is ranked: one complete stream is needed.
#pragma omp parallel for schedule(dynamic) if (fork_pays(job))
  for (unsigned i = 0; i < count; ++i)
    if (i == 0 || !deadline_passed(job.deadline_ns)) rank(cands[i], image, main_state, tuning, job);
  unsigned order[kMaxCandidates];
  for (unsigned i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order, order + count, [&](unsigned a, unsigned b) { return cands[a].size < cands[b].size; });
  out.clear();
  if (cands[order[0]].size == kNoResult) {
    if (status) *status = cands[order[0]].status == 0 ? 1u : cands[order[0]].status;
    return kNoResult;
  }
  // The ranked stream itself stays a candidate: the final back end may fail or come out larger.
  uint32_t best = kNoResult;
  const unsigned wanted = job.pixel_count > kConfirmOnePixels ? 1 : kConfirmed[std::min<unsigned>(job.png_level, 2)];
  const unsigned confirmed = std::min(count, wanted);
  for (unsigned k = 0; k < confirmed; ++k) {
    Candidate& cand = cands[order[k]];
    if (cand.size == kNoResult) break;
    if (!confirmation_fits(cand, job)) {
      // The ranked stream itself is the result.
      if (cand.size < best) {
        best = cand.size;
        out.swap(cand.bytes);
      }
      break;
    }
    EncoderState state = main_state;
    state.filter_strategy = cand.strategy;
    select_idat_deflate(0, state, job);
    std::vector<uint8_t> bytes;
    const uint32_t size = encode_candidate(bytes, image, job, state, tuning);
    if (size < best) {
      best = size;
      out.swap(bytes);
      main_state = state;
    }
    if (cand.size < best) {
      best = cand.size;
      out.swap(cand.bytes);
    }
  }
  if (status) *status = 0;
  return best;
}

uint32_t limited_final_encode(std::vector<uint8_t>& out, const std::vector<uint8_t>& image, EncoderState& main_state,
                              const PaletteOrderParams& tuning, Job& job, unsigned* status) {
  Candidate quick;
  quick.strategy = main_state.filter_strategy;
  rank(quick, image, main_state, tuning, job);
  if (quick.size == kNoResult) return encode_candidate(out, image, job, main_state, tuning, status);
  if (status) *status = 0;
  if (confirmation_fits(quick, job)) {
    const uint32_t size = encode_candidate(out, image, job, main_state, tuning);
    if (size < quick.size) return size;
  }
  out.swap(quick.bytes);
  return quick.size;
}
