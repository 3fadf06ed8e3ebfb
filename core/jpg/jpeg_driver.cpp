#include "core/jpg/jpeg_driver.h"

#include "core/png/job.h"

// Inspection and the two JPEG paths arrive later; until then a JPEG is left as it is.
void process_jpeg(const std::string& path, Job* job) {
  (void)path;
  (void)job;
}
