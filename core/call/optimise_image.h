// The engine call: one image's bytes and the run's options in, the result out. It stands on top of
// the image kinds and hands each image to its kind's pipeline; it reads and writes no file (the
// per-file layer, core/files, and other front ends sit on top of it).
#pragma once
#include <cstdint>
#include <vector>

#include "core/call/image_processors.h"
#include "core/engine/engine_result.h"
#include "core/engine/options.h"

// Refuses inputs of 37 bytes or less and unknown kinds (status 1), leaves disabled kinds and WebP
// alone (status 0), refuses switch combinations the kind cannot honour (status 0, failure set),
// and otherwise runs the kind's pipeline. Thread-safe: all state lives in the call.
EngineResult optimise_image(const std::vector<uint8_t>& input, const Options& options,
                            const ImageProcessors& processors = default_processors());
