#include "core/jpg/jpeg_driver.h"

#include "core/engine/engine_result.h"
#include "core/engine/job.h"
#include "core/engine/result_check.h"
#include "core/engine/verify_jpeg.h"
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
    job->failed = kJobOk;  // the preview's own outcome never fails the file
    return;
  }
  if (job->mode != kModeLossless) {
    reencode_jpeg(input, job, out);
    if (job->resize != 0 && job->best_size < job->original_size) job->failed = kJobOk;
    return;
  }
  out.mode = "jpeg lossless";
  if (job->grey_convert) out.mode += " grey";
  std::vector<uint8_t> stream;
  TranscodeChange applied;
  if (!transcode_jpeg(input, stream, job, &applied)) return;
  hand_over_checked(std::move(stream), ImageKind::kJpeg, *job, out, [&](const std::vector<uint8_t>& result) {
    return verify_jpeg_transcode(input.data(), input.size(), result.data(), result.size(), applied);
  });
}
