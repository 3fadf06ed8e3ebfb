#include "core/png/mode_strategies.h"

#include "core/png/deflate_selection.h"
#include "core/png/filter_choice.h"
#include "core/png/job.h"
#include "libs/data/lodepng/encoder_entries.h"

namespace {

void single_encode(const std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result) {
  EncoderState state;
  choose_filter_strategy(state, job);
  select_idat_deflate(0, state, job);
  result.clear();
  const unsigned status = encode_pixels(result, pixels, job.width, job.height, state, PaletteOrderParams{});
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
  single_encode(pixels, job, result);
}

void run_quantize_strategy(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result) {
  single_encode(pixels, job, result);
}
