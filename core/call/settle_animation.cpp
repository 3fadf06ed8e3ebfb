/*
 * Sorts a PNG by its animation layout and acts on the route chosen: refusal and preview attention
 * are recorded in the job, while new bytes and check failures go to the result.
 */
#include "core/call/settle_animation.h"

#include <mutex>
#include <string>
#include <utility>

#include "core/apng/apng_driver.h"
#include "core/apng/apng_structure.h"
#include "core/engine/engine_result.h"
#include "core/engine/job.h"

namespace {

void hand_to_animated_path(const std::vector<uint8_t>& input, Job& job, EngineResult& out) {
  if (job.preview_check || job.preview || job.preview_original) {
    job.warning = 1;
    return;
  }
  if (!job.apng_enabled) return;
  std::vector<uint8_t> output;
  std::string check_failure;
  // Taken after the early returns, so preview and switched-off files never wait; held until the
  // result has its bytes.
  std::lock_guard<std::mutex> hold(animated_file_lock());
  process_apng(input, output, job, &check_failure);
  if (!output.empty()) out.replace_with(std::move(output));
  if (!check_failure.empty()) out.error = check_failure;
}

}  // namespace

AnimationRoute animation_route(const std::vector<uint8_t>& input, const Job& job) {
  switch (apng_layout(input)) {
    case ApngLayout::kInvalid: return AnimationRoute::kRefused;
    // With "-no-apng" a single frame takes the animated route too, where hand_to_animated_path
    // returns before any work, so the file keeps its animation chunks.
    case ApngLayout::kSingleFrame: return job.apng_enabled ? AnimationRoute::kStill : AnimationRoute::kAnimated;
    default: return AnimationRoute::kAnimated;
  }
}

void settle_animation(const std::vector<uint8_t>& input, Job& job, EngineResult& out, ImageProcessor still_png) {
  switch (animation_route(input, job)) {
    case AnimationRoute::kRefused:
      job.critical_chunk_count = 0;
      job.failed = kJobFailed;
      return;
    case AnimationRoute::kStill: {
      // The scan runs again on the bytes without the animation chunks.
      std::vector<uint8_t> still = input;
      drop_animation_chunks(still);
      // Cleared before still_png runs; otherwise the job would still describe an animation that
      // the stripped copy no longer holds.
      job.is_apng = 0;
      job.fctl_count = 0;
      still_png(still, &job, out);
      return;
    }
    case AnimationRoute::kAnimated:
      hand_to_animated_path(input, job, out);
      return;
  }
}
