// Keeping a frame set in a colour type its ICC profile can describe: an RGB profile does not apply
// to grey samples, so grey sets are widened to RGB when such a profile is kept.
#pragma once
#include <cstdint>
#include <vector>

#include "core/apng/apng_frames.h"
#include "core/engine/png_coding/icc_colour_space.h"

// Grey (0) and grey-with-alpha (4) sets become RGB (2) and RGBA (6) when the kept profile is an
// RGB one; a grey key becomes the same key in RGB. Anything else is left as it is.
void fit_frames_to_profile(std::vector<FrameImage>& frames, const std::vector<uint8_t>& iccp_chunk);
