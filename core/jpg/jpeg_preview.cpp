#include "core/jpg/jpeg_preview.h"

// Not built yet: the preview writer is still to come. Until it exists nothing is written.
void write_jpeg_preview(const std::string& path, Job* job) {
  (void)path;
  (void)job;
}
