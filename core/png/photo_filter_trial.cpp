#include "core/png/photo_filter_trial.h"

#include <lodepng.h>

#include "core/engine/png_coding/deflate_selection.h"
#include "core/engine/png_coding/filter_choice.h"
#include "core/engine/job.h"
#include "core/png/search_context.h"
#include "libs/png_encoder/encoder_entries.h"

namespace {

constexpr unsigned kModelCode = 8;        // the cost model the photographic branch installs
constexpr unsigned kMeasuredCode = 11;    // each row appended to a running zlib stream
constexpr unsigned kMeasurePreset = 8;    // near-optimal parse: ranks the two the way the final back end does
constexpr uint8_t kStrongLevel = 3;
constexpr uint32_t kMaxPixels = 3686400;  // the running-stream measurement costs ~2 us a pixel
constexpr unsigned kRepeatFilters = 6;

// One trial encode on private copies of the state and the Job.
uint32_t trial_encode(std::vector<uint8_t>& out, const std::vector<uint8_t>& image, EncoderState state,
                      const PaletteOrderParams& tuning, Job job, unsigned code, unsigned& chosen_type) {
  apply_filter_code(code, state, job);
  use_deflate_preset(kMeasurePreset, state, job);
  const uint32_t size = encode_candidate(out, image, job, state, tuning);
  chosen_type = state.chosen_format.colortype;
  return size;
}

// Strategy 6 does no alpha cleaning, so only output without an alpha channel repeats the measured
// rows exactly; interlaced streams carry their filters per pass.
bool repeatable(unsigned chosen_type, const EncoderState& state) {
  return (chosen_type == LCT_RGB || chosen_type == LCT_GREY) && state.info_png.interlace_method == 0;
}

}  // namespace

bool photo_filter_trial_applies(const Job& job) {
  return job.png_level >= kStrongLevel && job.pixel_count <= kMaxPixels && job.color_type != LCT_PALETTE;
}

bool photo_filter_trial(const std::vector<uint8_t>& image, EncoderState& main_state, const PaletteOrderParams& tuning,
                        const Job& job, std::vector<uint8_t>& row_filters) {
  std::vector<uint8_t> model_bytes, measured_bytes;
  uint32_t model = kNoResult, measured = kNoResult;
  unsigned model_type = 0, measured_type = 0;
#pragma omp parallel sections if (fork_pays(job))
  {
#pragma omp section
    model = trial_encode(model_bytes, image, main_state, tuning, job, kModelCode, model_type);
#pragma omp section
    measured = trial_encode(measured_bytes, image, main_state, tuning, job, kMeasuredCode, measured_type);
  }
  if (!(measured < model) || !repeatable(measured_type, main_state)) return false;
  std::vector<uint8_t> filters;
  if (extract_row_filters(measured_bytes, job.height, filters) != 0 || filters.size() < job.height) return false;
  row_filters.swap(filters);
  main_state.predefined_filters = row_filters.data();
  main_state.filter_strategy = kRepeatFilters;
  return true;
}
