#include "core/engine/png_coding/mode_decision.h"

#include <algorithm>

#include "core/engine/job.h"

namespace {

// The measures are whole percentages; the decision works on them as 16-bit signed values.
int16_t discount_transparency(uint64_t percent, uint64_t transparent) {
  if (percent < 1 || percent > 69) return int16_t(percent);
  return int16_t(std::max<int>(0, int(int16_t(percent)) - int(int16_t(transparent))));
}

}  // namespace

void choose_mode(Job& job) {
  if (job.mode != kModePerImage) return;
  const int16_t gradient = discount_transparency(job.gradient_percent, job.transparent_percent);
  const int16_t changed = discount_transparency(job.changed_percent, job.transparent_percent);
  job.gradient_percent = uint64_t(gradient);
  job.changed_percent = uint64_t(changed);

  // Every image that is not kept lossless goes to the palette quantiser: on the lossy bench it
  // beats posterisation at equal butteraugli distance on every kind of image there (photographs,
  // screenshots, icons, game art, a wallpaper), on most by half the bytes or more.
  job.mode = kModeQuantize;

  if (job.gradient_percent > 95) job.mode = kModeLossless;
  if (job.resize == 0 && (job.is_grey || (job.color_count >= 1 && job.color_count <= 256))) job.mode = kModeLossless;
}
