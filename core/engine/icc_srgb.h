// Converting pixels that carry an embedded ICC profile to sRGB (perceptual intent), so the output
// needs no colour management. Shared by the PNG, animated-PNG and JPEG paths. Every failure leaves
// pixels and job as they were.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Job;

// Pixel layouts the conversion takes: RGB and RGBA stay in their layout (alpha untouched);
// inverted (Adobe) CMYK becomes RGB, three bytes a pixel at the front of the buffer.
enum class IccPixels { kRgb, kRgba, kCmykInverted };

// Converts count pixels in place; false when the profile cannot be read or does not describe
// pixels of that layout.
bool transform_pixels_to_srgb(const uint8_t* profile, size_t profile_size, IccPixels format, uint8_t* pixels,
                              size_t count);

// RGBA pixels of a PNG whose iCCP chunk holds the profile; alpha is left as it is. On success
// keep_iccp is cleared. The first form reads the chunk from the PNG's bytes, the second takes the
// profile bytes (for example from the chunk scan).
bool convert_png_to_srgb(const std::vector<uint8_t>& png, std::vector<uint8_t>& rgba, Job& job);
bool convert_png_to_srgb(const uint8_t* profile, size_t profile_size, std::vector<uint8_t>& rgba, Job& job);

// The iCCP profile of a PNG held in memory, or false when it has none or libpng refuses it.
bool read_png_icc_profile(const std::vector<uint8_t>& png, std::vector<uint8_t>& profile);
