// Writing an optimised frame set as an animated PNG: minimal change rectangles, the cheapest
// dispose and blend operations measured with a fast deflate, and the strong back end of the effort
// level for the chosen rectangles. A single frame is written as a plain PNG.
#pragma once
#include <cstdint>
#include <vector>

#include "core/apng/apng_frames.h"

struct Job;

// Replaces out with the file's bytes. Size, colour type, palette and transparency come from the
// first frame. header_chunks (complete chunks, e.g. a kept iCCP) go right after IHDR. Sets Job
// width, height and pixel_count from the first frame. Returns 0 or an encoder status (out is then
// empty).
unsigned assemble_apng(std::vector<uint8_t>& out, const std::vector<FrameImage>& frames,
                       uint32_t loop_count, bool hidden_first, const RowFilterFlags& flags, Job& job,
                       const std::vector<uint8_t>& header_chunks = {});
