#include "core/png/mode_strategies.h"

#include "core/png/deflate_selection.h"
#include "core/png/filter_choice.h"
#include "core/png/job.h"
#include "core/png/posterize.h"
#include "core/png/quantize.h"
#include "libs/data/lodepng/encoder_entries.h"

namespace {

constexpr unsigned kEncoderDefaultStrategy = 8;

void single_encode(const std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result) {
  EncoderState state;
  choose_filter_strategy(state, job);
  select_idat_deflate(0, state, job);
  result.clear();
  unsigned status = encode_pixels(result, pixels, job.width, job.height, state, PaletteOrderParams{});
  if (status != 0 && status != 83 && state.filter_strategy != kEncoderDefaultStrategy) {
    // A strategy this encoder build cannot run is a failed trial, not a failed file: encode again
    // with the encoder's own default strategy.
    state.filter_strategy = kEncoderDefaultStrategy;
    result.clear();
    status = encode_pixels(result, pixels, job.width, job.height, state, PaletteOrderParams{});
  }
  if (status != 0) {
    job.failed = uint8_t(status > 255 ? 255 : status);
    result.clear();
  }
}

}  // namespace

void run_lossless_strategy(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result) {
  single_encode(pixels, job, result);
}

void run_posterize_strategy(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result) {
  posterize_mode(result, pixels, job);
}

void run_quantize_strategy(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result) {
  quantize_mode(result, pixels, false, job);
}
