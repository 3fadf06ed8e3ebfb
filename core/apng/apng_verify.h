// A last check before an animation is written over its file: the new bytes, decoded again, must
// show exactly the working frames.
#pragma once
#include <cstdint>
#include <vector>

#include "core/apng/apng_frames.h"

// The RGBA picture of a working frame (transparency from its tRNS bytes).
std::vector<uint8_t> frame_to_rgba(const FrameImage& frame);

// True when the file decodes to one frame per working frame with the same visible pixels and
// delays; with hidden_first the first working frame must be the default image outside the
// animation.
bool plays_as_frames(const std::vector<uint8_t>& file, const std::vector<FrameImage>& frames,
                     bool hidden_first = false);

// True when the file shows what the original frames showed: the same default image (the first
// decoded frame) for viewers without animation, and for animating viewers the same visible pixels
// at every moment with the same loop count, identical neighbours possibly joined into one frame.
// A still file matches when every animation frame shows its picture.
bool plays_like_original(const std::vector<uint8_t>& file, const std::vector<ApngFrame>& original,
                         bool original_hidden, uint32_t original_loops);
