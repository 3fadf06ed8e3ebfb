/*
 * Takes one file from raw bytes to an EngineResult: it sniffs the kind, checks the header,
 * compares the memory estimate with the budget, waits for a share of it, plans the trailer, runs
 * the kind's processor and judges the output. The tests that need only the header come first, so
 * an oversized file is turned away before the processor runs. The Job carries switches and
 * findings between the steps, and its failed, mode and is_apng fields steer what happens after
 * process returns. At the end keep_input tells the caller to stay with the bytes it has.
 */
#include "core/call/optimise_image.h"

#include <string>
#include <utility>

#include "core/call/input_limits.h"
#include "core/call/memory_budget.h"
#include "core/call/memory_estimate.h"
#include "core/call/settle_animation.h"
#include "core/engine/job.h"
#include "core/call/trailer_step.h"
#include "core/jpg/jpeg_driver.h"
#include "core/png/png_pipeline.h"

namespace {

constexpr size_t kSmallestAcceptedFile = 38;

// What the PNG search settled on, in words.
std::string png_mode_words(const Job& job) {
  switch (job.mode) {
    case kModeLossless: return "lossless";
    case kModePosterize: return "posterize q" + std::to_string(job.quality);
    case kModeQuantize: return "palette " + std::to_string(job.palette_target);
    default: return "unchanged";
  }
}

}  // namespace

const ImageProcessors& default_processors() {
  static const ImageProcessors processors = {process_png, process_jpeg};
  return processors;
}

EngineResult optimise_image(const std::vector<uint8_t>& input, const Options& options,
                            const ImageProcessors& processors) {
  EngineResult result;
  if (input.size() < kSmallestAcceptedFile) {
    result.status = 1;
    result.error = "too small to be an image";
    return result;
  }
  result.kind = sniff_kind(input.data(), input.size());
  bool enabled = false;
  ImageProcessor process = nullptr;
  unsigned job_kind = 0;
  switch (result.kind) {
    case ImageKind::kPng:
      enabled = options.png_enabled;
      process = processors.png;
      job_kind = kJobKindPng;
      break;
    case ImageKind::kJpeg:
      enabled = options.jpeg_enabled;
      process = processors.jpeg;
      job_kind = kJobKindJpeg;
      break;
    case ImageKind::kWebp:
      result.mode = "left alone";  // WebP files are recognised and left alone
      return result;
    default:
      result.status = 1;
      result.error = "not a PNG, JPEG or WebP file";
      return result;
  }
  // Tested before the header limits, so an image of a kind that is switched off is reported as
  // skipped even when it is oversized.
  if (!enabled) {
    result.mode = "skipped";
    return result;
  }
  const InputCheck check = check_input(result.kind, input);
  if (check.refused) {
    // The sniffed kind is kPng for animations too, so the header's frame count corrects it here,
    // before a pipeline has had the chance to set is_apng.
    if (check.frames > 1) result.kind = ImageKind::kApng;
    result.status = 1;
    result.failure = true;
    result.refused = true;
    result.error = check.reason;
    return result;
  }
  // The file waits for its share of the run's memory budget; a file that alone is over the budget
  // is refused before it starts.
  const uint64_t estimate = estimate_peak_bytes(result.kind, check, input.size(), options);
  const uint64_t budget = options.memory_budget ? options.memory_budget->capacity() : memory_budget_bytes(options);
  if (estimate > budget) {
    if (check.frames > 1) result.kind = ImageKind::kApng;
    result.status = 1;
    result.failure = true;
    result.refused = true;
    // Rounded up to whole megabytes, so an estimate one byte over a 512 MB budget reads as 513 MB
    // and not as 512.
    result.error = "its estimated peak memory of " + std::to_string((estimate + (1 << 20) - 1) >> 20) +
                   " MB (" + std::to_string(check.width) + " x " + std::to_string(check.height) +
                   (check.frames > 1 ? " x " + std::to_string(check.frames) + " frames" : std::string()) +
                   ") is more than the memory budget of " + std::to_string(budget >> 20) + " MB";
    return result;
  }
  // Declared outside the if so that the share is held until the function returns, by whichever
  // path; the destructor then gives it back.
  MemoryBudget::Hold hold;
  if (options.memory_budget) hold = options.memory_budget->acquire(estimate);

  // The kinds work on the image alone; what follows it is carried, dropped or keeps the file as it is.
  TrailerStep trailer;
  plan_trailer(result.kind, input, options.drop_trailing,
               options.preview || options.preview_original || options.preview_check, trailer);
  const std::vector<uint8_t>& image = trailer.image_or(input);

  Job job;
  init_job(job, options, static_cast<uint32_t>(image.size() > UINT32_MAX ? UINT32_MAX : image.size()));
  check_conflicts(job, job_kind);
  if (job.failed) {
    // A refused combination keeps status 0 but counts as a failed file.
    result.failure = true;
    result.error = "switches that this kind of image cannot honour";
    return result;
  }
  if (trailer.action == TrailerAction::kLeaveAlone) {
    result.mode = left_alone_words(trailer);
    return result;
  }
  if (trailer.action == TrailerAction::kCarry) {
    // The Job keeps a pointer into trailer, which is declared before job and therefore outlives
    // it.
    job.carried_trailer = &trailer.carried;
    job.keep_trailer_xmp = 1;
  }
  if (trailer.action == TrailerAction::kDrop) job.trailer_dropped = 1;
  process(image, &job, result);
  if (result.kind == ImageKind::kPng && job.is_apng && !job.failed) settle_animation(image, job, result, process);

  if (result.kind == ImageKind::kPng) {
    if (job.is_apng) {
      // The kind changes only now, because the tests above still look for kPng.
      result.kind = ImageKind::kApng;
      result.mode = "apng " + std::to_string(job.fctl_count) + " frames";
      if (job.mode != kModePerImage) result.mode += " " + png_mode_words(job);
    } else if (result.mode.empty()) {
      result.mode = "png " + png_mode_words(job);
    }
  }
  result.attention = job.warning != 0;
  if (job.failed) {
    result.status = job.failed;
    result.failure = true;
    result.keep_input = true;
    // Swapping with an empty vector releases the buffer, whereas clear would keep its capacity.
    std::vector<uint8_t>().swap(result.bytes);
    if (result.error.empty()) result.error = job.failed == kJobRefused ? "refused" : "could not be optimised";
    return result;
  }
  // Runs before the size test, so that the comparison with the whole input sees the bytes as this
  // step leaves them.
  finish_trailer(trailer, result);
  // Only a strictly smaller file of a plausible size ever replaces the input.
  if (!result.keep_input && (result.bytes.size() >= input.size() || result.bytes.size() < kSmallestAcceptedFile)) {
    result.keep_input = true;
    std::vector<uint8_t>().swap(result.bytes);
  }
  return result;
}
