/*
 * Scans and decodes a PNG held in memory, then runs the engine's own analyses on its pixels
 * without encoding anything, and reports the mode they settle on. The steps share one Job and one
 * EncoderState, so they must stay in the order the engine uses.
 */
#include "e2e/lossy_mode_probe.h"

#include <lodepng.h>

#include "core/engine/options.h"
#include "core/png/chunk_scan.h"
#include "core/engine/png_coding/filter_choice.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/mode_decision.h"
#include "core/engine/png_coding/pixel_analyses.h"
#include "libs/png_encoder/encoder_entries.h"

ModeProbe probe_mode(const std::vector<uint8_t>& png) {
  Options o;
  init_options(o, 2);
  Job job;
  init_job(job, o, static_cast<uint32_t>(png.size()));
  EncoderState state;
  ModeProbe d;
  // Leaving here or after a failed decode returns analysed as false, with mode still at its
  // default rather than a decision.
  if (scan_png(png, state, job) != 0 || job.is_apng) return d;
  std::vector<uint8_t> pixels;
  unsigned w = 0, h = 0;
  if (decode_png(pixels, png, state, w, h) != 0) return d;
  job.width = w;
  job.height = h;
  job.pixel_count = w * h;
  // The analyses in the pipeline's order, up to the mode decision.
  note_color_type(0, state, job);
  if (job.may_have_alpha) analyse_alpha(pixels, job);
  if (job.color_type == LCT_PALETTE && job.trns_length != 0) count_palette_alpha(state, job);
  // Needs the translucent count from the alpha steps above: with near_opaque set, a count of 3
  // gives true and a count of 0 gives false.
  d.flattened = job.near_opaque && job.translucent_count != 0;
  test_grey(pixels, job);
  choose_color_type(pixels, state, job);
  analyse_texture(pixels, job);
  decide_keep_alpha(job);
  settle_job_flags(job);
  choose_mode(job);
  d.analysed = true;
  d.mode = job.mode;
  return d;
}
