#include "core/jpg/jpeg_settle.h"

#include "core/engine/job.h"

namespace {

constexpr unsigned kStripNone = 0;
constexpr unsigned kStripAll = 2;

// The ICC profile stays kept only for an image that stays in colour and has one; this never
// brings back a profile that an earlier rule (such as "-strip") dropped.
void settle_icc(Job* job) {
  if (job->grey_convert || !job->has_iccp) job->keep_iccp = 0;
}

}  // namespace

void settle_jpeg_options(Job* job) {
  if (job->failed) return;
  const unsigned n = job->channels;
  bool colour_icc_step = false;  // whether the ICC rule applies (skipped for grey images)

  if (job->strip == kStripNone) {
    // That level copies every segment unchanged, so neither a conversion nor a rotation may
    // change what they describe.
    job->srgb = 0;
    job->rotate = 0;
    if (n == 4) {
      job->mode = kModeLossless;
      job->is_grey = 0;
      colour_icc_step = true;
    }
  } else {
    if (job->srgb) job->rotate = 0;
    if (n == 4) {
      if (!(job->srgb && job->has_iccp)) {
        if (job->strip == kStripAll) {
          job->failed = kJobRefused;  // the CMYK pixels would need their profile, which "-strip" drops
          return;
        }
        job->mode = kModeLossless;
      }
      job->is_grey = 0;
      colour_icc_step = true;
    }
  }

  if (n != 4) {
    if (n == 1 || (n == 3 && job->is_grey)) {
      job->srgb = 0;
      job->has_iccp = 0;
      job->keep_iccp = 0;
      if (n == 1) job->grey_convert = 0;
    } else if (n == 3) {
      colour_icc_step = true;
    }
  }
  if (colour_icc_step) settle_icc(job);

  if (job->orientation == 1) job->keep_exif_orientation = 0;
  if (job->jpg_level == 255) job->jpg_level = job->mode == kModeLossless ? 1 : 0;
}
