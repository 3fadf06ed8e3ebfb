// A last check before an animation is written over its file: the new bytes, decoded again, must
// show exactly the working frames.
#pragma once
#include <cstdint>
#include <vector>

#include "core/apng/apng_frames.h"

// The RGBA picture of a working frame (transparency from its tRNS bytes).
std::vector<uint8_t> frame_to_rgba(const FrameImage& frame);

// True when the file decodes to one frame per working frame with the same visible pixels and
// delays.
bool plays_as_frames(const std::vector<uint8_t>& file, const std::vector<FrameImage>& frames);
