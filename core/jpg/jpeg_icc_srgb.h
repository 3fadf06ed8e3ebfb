// The JPEG side of the sRGB conversion: the profile joined from its APP2 segments, and decoded
// JPEG pixels (RGB or inverted CMYK) converted through it.
#pragma once
#include <cstdint>
#include <vector>

#include "core/jpg/jpeg_segments.h"

struct Job;

// The profile split over "ICC_PROFILE" APP2 segments, joined by sequence number; false for a
// missing, repeated or inconsistent piece, or an empty profile.
bool read_icc_profile_segments(const std::vector<SegmentView>& segments, std::vector<uint8_t>& profile);

// Decoded JPEG pixels: job.channels 4 (Adobe CMYK, stored inverted) or 3 (RGB), job.pixel_count
// of them. On success the buffer holds RGB pixels (shrunk for CMYK), channels is 3 and keep_iccp
// is cleared. Returns whether the conversion ran.
bool convert_jpeg_to_srgb(const std::vector<SegmentView>& segments, std::vector<uint8_t>& pixels, Job& job);
