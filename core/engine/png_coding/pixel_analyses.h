// Measurements of the decoded RGBA pixels that decide the output colour type and the mode:
// greyness, alpha use, colour count, smoothness and repetition, first visible colour.
#pragma once
#include <cstdint>
#include <vector>

#include <lodepng.h>

struct Job;

// Palette size and the sum of R + G + B + A over its visible entries, for the fingerprints.
void capture_source_palette(const LodePNGState& state, Job& job);
// For a palette input with tRNS: trns_length = the number of entries whose alpha is not 255.
void count_palette_alpha(const LodePNGState& state, Job& job);
void test_grey(const std::vector<uint8_t>& rgba, Job& job);
void analyse_alpha(const std::vector<uint8_t>& rgba, Job& job);
// Picks color_type and the colour-count limit, counts the colours, and prefers a palette for
// images of at most 256 colours.
void choose_color_type(const std::vector<uint8_t>& rgba, const LodePNGState& state, Job& job);
void count_colors(const std::vector<uint8_t>& rgba, Job& job);
void analyse_texture(const std::vector<uint8_t>& rgba, Job& job);
