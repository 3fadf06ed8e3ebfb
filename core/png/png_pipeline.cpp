#include "core/png/png_pipeline.h"

#include "core/png/job.h"

// The pipeline's steps arrive with the encoder; until then a PNG is left as it is.
void process_png(const std::string& path, Job* job) {
  (void)path;
  (void)job;
}
