// Builds the Job the dispatcher would build for a JPEG, with the switches a test names.
#pragma once
#include <cstdint>
#include <functional>

#include "core/engine/options.h"
#include "core/engine/job.h"

inline Job make_jpeg_job(uint32_t file_size, const std::function<void(Options&)>& switches = {}) {
  Options o;
  init_options(o, 2);
  if (switches) switches(o);
  derive_options(o);
  Job job;
  init_job(job, o, file_size);
  return job;
}
