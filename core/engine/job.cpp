/*
 * Seeds a file's working record from the options, then reconciles its flags with what was found in
 * the file. init_job has to run first, because the other functions change only a few fields and
 * lean on its defaults for the rest. Results travel solely through the Job's fields.
 */
#include "core/engine/job.h"

#include "core/engine/deadline.h"

#include "core/engine/options.h"

void init_job(Job& job, const Options& o, uint32_t file_size) {
  // Zeroes every field not set below, so a reused record carries over no failure, count or trailer
  // pointer.
  job = Job{};
  job.apng_enabled = o.apng_enabled;
  job.preview = o.preview;
  job.preview_original = o.preview_original;
  job.preview_check = o.preview_check;
  job.image_threads = o.image_threads;
  job.original_size = file_size;
  job.deadline_ns = deadline_after(o.timeout_seconds);
  job.best_size = file_size;
  job.color_type = 6;
  job.png_level = o.png_level;
  job.jpg_level = o.jpg_level;
  job.mode = o.lossless ? kModeLossless : kModePerImage;
  job.quality = static_cast<uint8_t>(o.quality & 0xFF);
  job.quality_unset = o.quality_unset;
  job.palette_target = 256;
  job.fingerprint_allowed = 1;
  job.fingerprint_index = 255;
  job.pixel_threshold = 409600;
  job.fork_pixel_limit = kForkPixelLimit;
  job.decode_scale = 1;
  job.orientation = 1;
  job.is_grey = 1;
  job.noalpha = o.noalpha;
  job.drop_alpha = o.noalpha;
  job.quiet_warnings = o.quiet_warnings;
  job.may_have_alpha = 1;
  job.keep_alpha = 1;
  job.single_alpha = 1;
  job.near_opaque = 1;
  job.color_count_limit = 8192;
  job.srgb = o.srgb;
  job.first_visible_color[0] = job.first_visible_color[1] = job.first_visible_color[2] = 255;
  job.resize = o.resize;
  job.rotate = o.rotate;
  job.strip = o.strip;
  job.keep_iccp = 1;
  job.keep_exif_orientation = 1;
  job.hooks = o.hooks;
}

// Never clears failed, so an earlier failure stays a failure.
void check_conflicts(Job& job, unsigned kind) {
  if (kind != kJobKindPng && kind != kJobKindJpeg) return;
  if (kind == kJobKindPng && job.noalpha && job.resize != 0) job.failed = kJobFailed;
  if (job.mode == kModeLossless && (job.srgb || job.resize != 0)) job.failed = kJobFailed;
}

// With translucent pixels but neither noalpha nor a trns_length, no branch applies and keep_alpha
// stays at init_job's 1.
void decide_keep_alpha(Job& job) {
  if (job.translucent_count == 0) {
    job.keep_alpha = (job.trns_length != 0 && !job.noalpha) ? 1 : 0;
  } else if (job.noalpha) {
    job.keep_alpha = 0;
  } else if (job.trns_length != 0) {
    job.keep_alpha = 1;
  }
}

void settle_job_flags(Job& job) {
  if (!job.has_iccp) {
    job.srgb = 0;
    job.keep_iccp = 0;
  } else if (job.srgb) {
    job.keep_iccp = 0;
  }
  if (job.strip == 2) job.keep_iccp = 0;
  // has_iccp is cleared only after the block above has read it, so a grey image can leave with
  // keep_iccp still 1; a second call would reset that to 0.
  if (job.is_grey) {
    job.grey_convert = 0;
    job.srgb = 0;
    job.has_iccp = 0;
  }
  if (job.translucent_count == 0) job.single_alpha = 0;
}
