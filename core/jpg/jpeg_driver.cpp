#include "core/jpg/jpeg_driver.h"

#include <memory>

#include "core/engine/engine_result.h"
#include "core/engine/job.h"
#include "core/engine/result_check.h"
#include "core/engine/verify_jpeg.h"
#include "core/jpg/jpeg_inspect.h"
#include "core/jpg/jpeg_preview.h"
#include "core/jpg/jpeg_reencode.h"
#include "core/jpg/jpeg_settle.h"
#include "core/jpg/jpeg_source.h"
#include "core/jpg/jpeg_transcode.h"

void process_jpeg(const std::vector<uint8_t>& input, Job* job, EngineResult& out) {
  // The input's coefficients are read at most once for the lossless path: by the grey test of a
  // progressive file or by the transcode, and the check compares the result with them.
  auto source = std::make_unique<JpegSource>(input.data(), input.size(), job->quiet_warnings != 0);
  inspect_jpeg(input, job, source.get());
  if (job->preview_check) return;
  settle_jpeg_options(job);
  if (job->failed) return;
  if (job->mode != kModeLossless || job->preview_original) source.reset();  // the other paths decode pixels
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
  if (!transcode_jpeg(input, stream, job, &applied, source.get())) return;
  hand_over_checked(std::move(stream), ImageKind::kJpeg, *job, out, [&](const std::vector<uint8_t>& result) {
    if (!source->coefficients()) return Verdict::fail("jpeg check: the source does not read back");
    return verify_jpeg_transcode(source->view(), result.data(), result.size(), applied);
  });
}
