// JPEG inspection (two header passes, Exif orientation, ICC flag, quality estimate) on an
// arbitrary file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/driver/options.h"
#include "core/jpg/jpeg_inspect.h"
#include "core/platform/file_replace.h"
#include "core/platform/platform.h"
#include "core/png/job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const platform::TempFile file(platform::temp_dir(), "trimvex-fuzz-inspect", ".jpg");
  if (!file.valid()) return 0;
  // A plain write: the engine's replace path syncs, which would slow every run down.
  std::FILE* f = std::fopen(file.path().c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) return 0;
  Options options;
  init_options(options, 1);
  options.rotate = 1;
  derive_options(options);
  Job job;
  init_job(job, options, static_cast<uint32_t>(size));
  inspect_jpeg(file.path(), &job);
  return 0;
}
