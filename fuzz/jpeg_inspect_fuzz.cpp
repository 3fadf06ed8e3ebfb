// JPEG inspection (two header passes, Exif orientation, ICC flag, quality estimate) on an
// arbitrary file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/engine/options.h"
#include "core/jpg/jpeg_inspect.h"
#include "core/engine/job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Options options;
  init_options(options, 1);
  options.rotate = 1;
  derive_options(options);
  Job job;
  init_job(job, options, static_cast<uint32_t>(size));
  inspect_jpeg(std::vector<uint8_t>(data, data + size), &job);
  return 0;
}
