// JPEG inspection (two header passes, Exif orientation, ICC flag, quality estimate) on an
// arbitrary file that passed the first look at its header, as in the engine call (a file claiming
// more than it can hold never reaches the inspection).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/call/input_limits.h"
#include "core/engine/options.h"
#include "core/jpg/jpeg_inspect.h"
#include "core/engine/job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Options options;
  init_options(options, 1);
  options.rotate = 1;
  derive_options(options);
  const std::vector<uint8_t> input(data, data + size);
  if (check_input(ImageKind::kJpeg, input).refused) return 0;
  Job job;
  init_job(job, options, static_cast<uint32_t>(size));
  inspect_jpeg(input, &job);
  return 0;
}
