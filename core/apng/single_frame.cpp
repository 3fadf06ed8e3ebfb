/*
 * Turns a single-frame animation into still-image input, changing the bytes and the job's facts
 * together or not at all.
 */
#include "core/apng/single_frame.h"

#include "core/apng/apng_structure.h"
#include "core/engine/job.h"

bool unwrap_single_frame(std::vector<uint8_t>& input, Job& job) {
  if (!job.is_apng || !job.apng_enabled || apng_layout(input) != ApngLayout::kSingleFrame) return false;
  drop_animation_chunks(input);
  job.is_apng = 0;
  job.fctl_count = 0;
  return true;
}
