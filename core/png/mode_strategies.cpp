/*
 * Forwards each mode's pixels to its encoder, which fills result; only the lossless path turns a
 * returned status into Job.failed here.
 */
#include "core/png/mode_strategies.h"

#include "core/engine/job.h"
#include "core/png/lossless_search.h"
#include "core/engine/png_coding/posteriser/posterize.h"
#include "core/engine/png_coding/quantiser/quantize.h"

void run_lossless_strategy(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result) {
  const unsigned status = lossless_search(result, pixels, job);
  if (status != 0) {
    job.failed = status_byte(status);
    // Empty is below the output writer's 38-byte minimum, so nothing left by a failed search can
    // replace the input.
    result.clear();
  }
}

void run_posterize_strategy(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result) {
  posterize_mode(result, pixels, job);
}

void run_quantize_strategy(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result) {
  quantize_mode(result, pixels, false, job);
}
