// A file's peak memory, estimated from what its header declares and what its data holds before
// anything is decoded. The factors come from the real peaks (maximum resident set) of the bench
// sets, real 16-megapixel PNG and JPEG files and noise images of 1 to 16 megapixels at the
// default, lossless and strongest settings (bench/limits/memory_estimate.py), and err on the high side.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/call/input_limits.h"
#include "core/engine/image_kind.h"

struct Options;

// From options: whether the lossy modes run, and the threads the run gives one image (the final
// compression of a big image widens to the machine's threads).
uint64_t estimate_peak_bytes(ImageKind kind, const InputCheck& check, size_t input_size, const Options& options);
