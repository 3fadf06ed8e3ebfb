/*
 * Runs one JPEG through inspection and then at most one of three routes: preview, re-encode or
 * lossless transcode. inspect_jpeg comes first because it can set job->mode to 1, the value that
 * selects the transcode.
 */
#include "core/jpg/jpeg_driver.h"

#include "core/engine/engine_result.h"
#include "core/engine/job.h"
#include "core/jpg/jpeg_inspect.h"
#include "core/jpg/jpeg_preview.h"
#include "core/jpg/jpeg_reencode.h"
#include "core/jpg/jpeg_settle.h"
#include "core/jpg/jpeg_transcode.h"

void process_jpeg(const std::vector<uint8_t>& input, Job* job, EngineResult& out) {
  inspect_jpeg(input, job);
  if (job->preview_check) return;
  settle_jpeg_options(job);
  if (job->failed) return;
  if (job->preview_original) {
    make_jpeg_preview(input, job, out, false);
    job->failed = 0;  // the preview's own outcome never fails the file
    return;
  }
  if (job->mode != 1) {
    reencode_jpeg(input, job, out);
    // With a resize requested, a best_size below original_size clears failed, whatever
    // reencode_jpeg left in it.
    if (job->resize != 0 && job->best_size < job->original_size) job->failed = 0;
    return;
  }
  out.mode = "jpeg lossless";
  if (job->grey_convert) out.mode += " grey";
  std::vector<uint8_t> stream;
  if (transcode_jpeg(input, stream, job)) out.replace_with(std::move(stream));
}
