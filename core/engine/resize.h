// Shrinking the working image so that its longer side (per animation frame) meets Job.resize.
#pragma once
#include <cstdint>
#include <vector>

struct Job;

// In place on an image of Job.channels (3 or 4) bytes per pixel; never enlarges. Updates width,
// height and pixel_count, or clears Job.resize when nothing is done.
void resize_image(std::vector<uint8_t>& image, Job& job);
