#include "core/jpg/jpeg_reencode.h"

// Not built yet: the lossy re-encoder is still to come. Until it exists the file is left exactly
// as it is and the job keeps its outcome.
void reencode_jpeg(const std::string& path, Job* job) {
  (void)path;
  (void)job;
}
