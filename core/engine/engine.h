// The engine call: one image's bytes and the run's options in, the result out. It reads and
// writes no file; the per-file layer (core/files) and other front ends sit on top of it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/engine/engine_result.h"
#include "core/engine/options.h"

struct Job;

// The image kinds' entries; tests substitute their own.
struct ImageProcessors {
  void (*png)(const std::vector<uint8_t>& input, Job* job, EngineResult& out);
  void (*jpeg)(const std::vector<uint8_t>& input, Job* job, EngineResult& out);
};
const ImageProcessors& default_processors();

// The kind from the first bytes (an animation still reads as PNG here); kUnknown for anything else.
ImageKind sniff_kind(const uint8_t* data, size_t size);

// Refuses inputs of 37 bytes or less and unknown kinds (status 1), leaves disabled kinds and WebP
// alone (status 0), refuses switch combinations the kind cannot honour (status 0, failure set),
// and otherwise runs the kind's pipeline. Thread-safe: all state lives in the call.
EngineResult optimise_image(const std::vector<uint8_t>& input, const Options& options,
                            const ImageProcessors& processors = default_processors());

// "png", "apng", "jpeg", "webp" or "unknown".
const char* kind_name(ImageKind kind);
