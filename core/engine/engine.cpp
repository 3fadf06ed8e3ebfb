// The one place that hands an image to its kind's pipeline; it stands above the image kinds it
// dispatches to, although it lives with the shared layer whose types it returns.
#include "core/engine/engine.h"

#include <string>
#include <utility>

#include <mutex>

#include "core/apng/apng_driver.h"
#include "core/engine/job.h"
#include "core/engine/trailer_step.h"
#include "core/jpg/jpeg_driver.h"
#include "core/png/png_pipeline.h"

namespace {

constexpr size_t kSmallestAcceptedFile = 38;

// What the PNG search settled on, in words.
std::string png_mode_words(const Job& job) {
  switch (job.mode) {
    case 1: return "lossless";
    case 2: return "posterize q" + std::to_string(job.quality);
    case 3: return "palette " + std::to_string(job.palette_target);
    default: return "unchanged";
  }
}

// A PNG whose chunk scan found an animation. Animated files get no preview: a preview of one
// needs the front end's attention. "-no-apng" leaves them untouched.
void hand_to_animated_path(const std::vector<uint8_t>& input, Job& job, EngineResult& out) {
  if (job.preview_check || job.preview || job.preview_original) {
    job.warning = 1;
    return;
  }
  if (!job.apng_enabled) return;
  std::vector<uint8_t> output;
  std::string check_failure;
  std::lock_guard<std::mutex> hold(animated_file_lock());
  process_apng(input, output, job, &check_failure);
  if (!output.empty()) out.replace_with(std::move(output));
  if (!check_failure.empty()) out.error = check_failure;
}

}  // namespace

const ImageProcessors& default_processors() {
  static const ImageProcessors processors = {process_png, process_jpeg};
  return processors;
}

ImageKind sniff_kind(const uint8_t* b, size_t size) {
  if (size < 3) return ImageKind::kUnknown;
  if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N') return ImageKind::kPng;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageKind::kJpeg;
  if (b[0] == 'R' && b[1] == 'I' && b[2] == 'F') return ImageKind::kWebp;
  return ImageKind::kUnknown;
}

const char* kind_name(ImageKind kind) {
  switch (kind) {
    case ImageKind::kPng: return "png";
    case ImageKind::kApng: return "apng";
    case ImageKind::kJpeg: return "jpeg";
    case ImageKind::kWebp: return "webp";
    default: return "unknown";
  }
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
  void (*process)(const std::vector<uint8_t>&, Job*, EngineResult&) = nullptr;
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
  if (!enabled) {
    result.mode = "skipped";
    return result;
  }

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
    job.carried_trailer = &trailer.carried;
    job.keep_trailer_xmp = 1;
  }
  process(image, &job, result);
  if (result.kind == ImageKind::kPng && job.is_apng && !job.failed) hand_to_animated_path(image, job, result);

  if (result.kind == ImageKind::kPng) {
    if (job.is_apng) {
      result.kind = ImageKind::kApng;
      result.mode = "apng " + std::to_string(job.fctl_count) + " frames";
      if (job.mode != 0) result.mode += " " + png_mode_words(job);
    } else if (result.mode.empty()) {
      result.mode = "png " + png_mode_words(job);
    }
  }
  result.attention = job.warning != 0;
  if (job.failed) {
    result.status = job.failed;
    result.failure = true;
    result.keep_input = true;
    std::vector<uint8_t>().swap(result.bytes);
    if (result.error.empty()) result.error = job.failed == 2 ? "refused" : "could not be optimised";
    return result;
  }
  finish_trailer(trailer, result);
  // Only a strictly smaller file of a plausible size ever replaces the input.
  if (!result.keep_input && (result.bytes.size() >= input.size() || result.bytes.size() < kSmallestAcceptedFile)) {
    result.keep_input = true;
    std::vector<uint8_t>().swap(result.bytes);
  }
  return result;
}
