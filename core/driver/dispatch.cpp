/*
 * Runs one file through the per-file layer, raises the run-wide flags its outcome calls for and
 * returns its status.
 */
#include "core/driver/dispatch.h"

#include "core/files/optimise_file.h"

uint8_t dispatch_file(const std::string& path, const Options& options, RunFlags& flags,
                      const ImageProcessors& processors) {
  const FileOutcome outcome = optimise_file(path, options, false, processors);
  // Relaxed order is enough, since joining the workers makes their stores visible to the reader.
  if (outcome.result.attention) flags.attention.store(1, std::memory_order_relaxed);
  if (outcome.result.failure) flags.failure.store(1, std::memory_order_relaxed);
  return outcome.result.status;
}
