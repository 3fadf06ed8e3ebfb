#include "core/png/png_pipeline.h"

#include <lodepng.h>

#include <optional>
#include <vector>

#include "core/png/chunk_scan.h"
#include "core/engine/engine_result.h"
#include "core/engine/png_coding/filter_choice.h"
#include "core/engine/icc_srgb.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/mode_decision.h"
#include "core/png/mode_strategies.h"
#include "core/png/output_writer.h"
#include "core/engine/png_coding/pixel_analyses.h"
#include "core/png/reference_pixels.h"
#include "core/engine/resize.h"
#include "core/png/sixteen_bit_search.h"
#include "core/engine/png_coding/transparent_pixels.h"
#include "libs/png_encoder/encoder_entries.h"

namespace {

void analyse(std::vector<uint8_t>& pixels, const EncoderState& state, Job& job) {
  note_color_type(0, state, job);
  if (job.may_have_alpha) analyse_alpha(pixels, job);
  if (job.color_type == LCT_PALETTE && job.trns_length != 0) count_palette_alpha(state, job);
  if (job.mode == kModePerImage && job.near_opaque) flatten_near_opaque(pixels, job);
  test_grey(pixels, job);
  choose_color_type(pixels, state, job);
  analyse_texture(pixels, job);
  decide_keep_alpha(job);
  settle_job_flags(job);
}

// "-noalpha": every pixel shows its stored colour at full opacity (RGBA 8-bit, and the 16-bit
// samples when the image has them).
void make_opaque(std::vector<uint8_t>& pixels, std::vector<uint8_t>& deep) {
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  for (size_t i = 6; i + 1 < deep.size(); i += 8) deep[i] = deep[i + 1] = 255;
}

void run_strategy(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result) {
  switch (job.mode) {
    case kModePosterize:
      return run_posterize_strategy(pixels, job, result);
    case kModeQuantize:
      return run_quantize_strategy(pixels, job, result);
    default:
      return run_lossless_strategy(pixels, job, result);
  }
}

}  // namespace

void process_png(const std::vector<uint8_t>& input, Job* job_ptr, EngineResult& out) {
  Job& job = *job_ptr;
  EncoderState state;

  job.failed = status_byte(scan_png(input, state, job));
  if (job.failed) return;
  if (job.is_apng) return;  // the engine call decides what becomes of an animation
  if (job.preview_check) return;

  std::vector<uint8_t> pixels;
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> deep;  // 16-bit samples that 8 bits cannot hold
  const unsigned decoded = takes_sixteen_bit_route(state, job)
                               ? decode_sixteen_bit(pixels, deep, input, state, width, height)
                               : decode_png(pixels, input, state, width, height);
  if (decoded != 0) {
    job.failed = status_byte(decoded);
    return;
  }
  job.width = width;
  job.height = height;
  job.pixel_count = width * height;
  if (job.drop_alpha) make_opaque(pixels, deep);

  if (state.info_png.color.colortype == LCT_PALETTE) capture_source_palette(state, job);
  std::vector<uint8_t> result;
  if (job.preview_original) {
    write_png_result(input, result, pixels, job, out);
    return;
  }
  if (!deep.empty()) {
    run_sixteen_bit_strategy(deep, input, job, result);
    if (job.failed == kJobOk) write_png_result(input, result, pixels, job, out, &deep, 16);
    return;
  }

  analyse(pixels, state, job);
  if (job.resize != 0) resize_image(pixels, job);
  // Pixels the conversion could not touch keep their own profile (unless everything is stripped);
  // dropping it would shift their colours.
  if (job.srgb && !convert_png_to_srgb(input, pixels, job)) job.keep_iccp = job.strip != 2;
  if (job.mode == kModePerImage) choose_mode(job);

  // The lossless search works on the pixels in place (transparent colours, palette decodes), so
  // its result is checked against a copy of what it was given, held deflated meanwhile.
  const bool lossless = job.mode != kModePosterize && job.mode != kModeQuantize;
  std::optional<ReferencePixels> reference;
  if (lossless) reference.emplace(pixels, job.image_threads);
  run_strategy(pixels, job, result);
  if (job.failed != kJobOk) return;
  std::vector<uint8_t> encoder_input;
  if (lossless) {
    encoder_input = reference->restore();
    reference.reset();
  }
  write_png_result(input, result, pixels, job, out, lossless ? &encoder_input : nullptr);
}
