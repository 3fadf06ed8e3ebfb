// A file's peak memory, estimated from what its header declares before anything is decoded. The
// factors come from the real peaks (maximum resident set) of the bench sets and of 16-megapixel
// PNG and JPEG files at the default and lossless settings, and err on the high side.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/call/input_limits.h"
#include "core/engine/image_kind.h"

uint64_t estimate_peak_bytes(ImageKind kind, const InputCheck& check, size_t input_size);
