// The decisions of the lossy JPEG path: decode scale for a resize, the content analysis of the
// decoded pixels, the chroma mode and the quality clamp.
#pragma once
#include <cstdint>
#include <vector>

#include "core/jpg/jpeg_encoder.h"

struct Job;

// Sets decode_scale (1, 2, 4 or 8) from width, height and resize; clears resize (and sets the
// scale to 1) when there is nothing to shrink or the target is out of range.
void choose_decode_scale(Job& job);

// Grey test, repeated and changed pixels, red edges and the photo verdict over pixel_count pixels
// of channels bytes (the first three taken as R, G, B), rows joined.
void analyze_jpeg_content(const std::vector<uint8_t>& pixels, Job& job);

// The chroma mode from the analysis and the source (may lower quality by 3 for red edges).
// single_component: the decoded source had one component.
ChromaMode choose_chroma_mode(Job& job, bool single_component);

// Keeps quality within 70..99 for photo-like images and 80..99 otherwise.
void clamp_jpeg_quality(Job& job);
