// Per-file dispatch for the batch driver: the per-file layer's outcome becomes the file's status
// byte and the two run-wide flags.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "core/call/optimise_image.h"
#include "core/engine/options.h"

// The two run-wide flags: only ever set to 1 by the workers and read after they are joined.
struct RunFlags {
  std::atomic<uint8_t> failure{0};
  std::atomic<uint8_t> attention{0};
};

// Returns the file's status byte: 0 success or skipped, else the failure value.
uint8_t dispatch_file(const std::string& path, const Options& options, RunFlags& flags,
                      const ImageProcessors& processors = default_processors());
