// Converting pixels that carry an embedded ICC profile to sRGB (perceptual intent), so the output
// needs no colour management. Every failure leaves pixels and job as they were.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/jpg/jpeg_segments.h"

struct Job;

// The profile split over "ICC_PROFILE" APP2 segments, joined by sequence number; false for a
// missing, repeated or inconsistent piece, or an empty profile.
bool read_icc_profile_segments(const std::vector<JpegSegment>& segments, std::vector<uint8_t>& profile);

// Decoded JPEG pixels: job.channels 4 (Adobe CMYK, stored inverted) or 3 (RGB), job.pixel_count
// of them. On success the buffer holds RGB pixels (shrunk for CMYK), channels is 3 and keep_iccp
// is cleared. Returns whether the conversion ran.
bool convert_jpeg_to_srgb(const std::vector<JpegSegment>& segments, std::vector<uint8_t>& pixels, Job& job);

// RGBA pixels of a PNG whose iCCP chunk holds the profile; alpha is left as it is. On success
// keep_iccp is cleared. The first form reads the chunk from the file, the second takes the
// profile bytes (for example from the chunk scan).
bool convert_png_to_srgb(const std::string& path, std::vector<uint8_t>& rgba, Job& job);
bool convert_png_to_srgb(const uint8_t* profile, size_t profile_size, std::vector<uint8_t>& rgba, Job& job);

// The iCCP profile of a PNG file, or false when it has none or libpng refuses the file.
bool read_png_icc_profile(const std::string& path, std::vector<uint8_t>& profile);
