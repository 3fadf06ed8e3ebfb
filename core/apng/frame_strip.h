// The stacked strip of an animation: all decoded frames one below the other as one tall PNG in
// memory, and the way back from the reduced strip to one working frame per frame.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/apng/apng_frames.h"

struct Job;

// A plain PNG of 8-bit RGBA rows, every row unfiltered, quickly compressed (zlib level 2, RLE).
// Returns false when the data cannot be compressed.
bool encode_strip_png(const uint8_t* rgba, uint32_t width, uint32_t height, std::vector<uint8_t>& png);

// Stacks the frames (first on top) into one strip PNG; sets Job width, height (all frames) and
// pixel_count. False when there are no frames or the data cannot be compressed.
bool stack_frame_strip(const std::vector<ApngFrame>& frames, Job& job, std::vector<uint8_t>& png);

// Reads the strip PNG with libpng (low bit depths widened to one byte a sample) and cuts it into
// `count` working frames of the strip's colour format with the delays of the decoded frames.
// False when the bytes are no readable PNG or its height is not a multiple of count.
bool cut_frame_strip(const std::vector<uint8_t>& png, size_t count, uint32_t canvas_height,
                     const std::vector<ApngFrame>& decoded, std::vector<FrameImage>& frames);
