// Predictor-aligned posterisation: pixels are changed so that every residual under the PNG
// Average predictor is a multiple of a quality-dependent step, with the error diffused forward.
#pragma once
#include <cstdint>
#include <vector>

#include "core/engine/png_coding/posteriser/posterize_steps.h"

struct Job;

// The band of the step table that a quality falls into.
const PosterizeStep& posterize_step(uint8_t quality);

// Rewrites the RGBA image (Job.width x Job.height) in place; never fails. Sets Job.quality to
// the default when no quality was given, then prepares the colour of transparent pixels.
void posterize(std::vector<uint8_t>& image, Job& job);

// Mode 2: posterises the image and encodes it once, the encoder choosing colour type and depth.
// Returns the encoder's status (0 on success), which is also stored in Job.failed; result gets the
// PNG stream on success.
unsigned posterize_mode(std::vector<uint8_t>& result, std::vector<uint8_t>& image, Job& job);
