#include "core/jpg/jpeg_driver.h"

#include "core/jpg/jpeg_inspect.h"
#include "core/jpg/jpeg_preview.h"
#include "core/jpg/jpeg_reencode.h"
#include "core/jpg/jpeg_settle.h"
#include "core/jpg/jpeg_transcode.h"
#include "core/png/job.h"

void process_jpeg(const std::string& path, Job* job) {
  inspect_jpeg(path, job);
  if (job->preview_check) return;
  settle_jpeg_options(job);
  if (job->failed) return;
  if (job->preview_original) {
    write_jpeg_preview(path, job);
    job->failed = 0;  // the preview's own outcome never fails the file
    return;
  }
  if (job->mode != 1) {
    reencode_jpeg(path, job);
    if (job->resize != 0 && job->best_size < job->original_size) job->failed = 0;
    return;
  }
  transcode_jpeg(path, path, job);
}
