// Reading an animated PNG into full-canvas RGBA frames, with the dispose and blend operations
// already applied. Each frame's data is handed to libpng's progressive reader as a small
// standalone PNG.
#pragma once
#include <cstdint>
#include <vector>

#include "core/apng/apng_frames.h"

// Walks the file's bytes. Returns -1 when the file cannot be used (bad signature or header, no
// frame), 0 when the first frame is a default image outside the animation, 1 otherwise. A malformed
// chunk or frame ends the walk; the frames completed before it are kept, as when the frames would
// take more than 512 MiB. 16-bit samples are reduced to 8 bits.
int decode_apng(const std::vector<uint8_t>& file, std::vector<ApngFrame>& frames,
                uint32_t& loop_count);
