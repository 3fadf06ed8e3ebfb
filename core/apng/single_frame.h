// An animation of a single frame that is its own default image (acTL, one full-canvas fcTL before
// the image data, no fdAT) shows exactly what the still image shows, so the still-image path takes
// it with the animation chunks dropped.
#pragma once
#include <cstdint>
#include <vector>

struct Job;

// When the file is such an animation (and animated files are handled at all), removes its acTL
// and fcTL chunks from input and clears the Job's animation facts; returns whether it did.
bool unwrap_single_frame(std::vector<uint8_t>& input, Job& job);
