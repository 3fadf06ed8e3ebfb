#include "core/engine/png_coding/deflate_selection.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/posteriser/posterize.h"
#include "libs/png_encoder/encoder_entries.h"

unsigned posterize_mode(std::vector<uint8_t>& result, std::vector<uint8_t>& image, Job& job) {
  EncoderState state;
  // The colour under transparent pixels is prepared here (smear or key), so the encoder must keep it.
  if (!job.keep_alpha || job.single_alpha) state.alpha_clean = 0;
  state.filter_strategy = 8;
  posterize(image, job);
  select_quantized_deflate(state, job);
  result.clear();
  const unsigned status = encode_pixels(result, image, job.width, job.height, state, PaletteOrderParams{});
  if (status != 0) result.clear();
  job.failed = status_byte(status);
  return status;
}
