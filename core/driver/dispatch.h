// Per-file dispatch for the batch driver: the per-file layer's outcome becomes the file's status
// byte and the two run-wide flags.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "core/call/optimise_image.h"
#include "core/engine/options.h"

// The run-wide flags: only ever set to 1 by the workers and read after they are joined.
struct RunFlags {
  std::atomic<uint8_t> failure{0};
  std::atomic<uint8_t> attention{0};
  std::atomic<uint8_t> would_shrink{0};  // under "-check": a file would lose more than the threshold
};

// Returns the file's status byte: 0 success or skipped, else the failure value.
uint8_t dispatch_file(const std::string& path, const Options& options, RunFlags& flags,
                      const ImageProcessors& processors = default_processors());
