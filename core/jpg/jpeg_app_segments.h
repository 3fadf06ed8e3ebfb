// Which APP segments of a source JPEG are carried into a transcoded file, by strip level.
#pragma once
#include <cstddef>
#include <cstdint>

struct Job;

// marker: the APP marker code (0xE0..0xEF); data/length: the segment data after the length
// bytes. "-nostrip" keeps everything, "-strip" nothing; the default level keeps an Exif segment
// with a valid orientation while that orientation is still needed, an ICC segment while the
// profile is kept, and every APP14 segment.
bool keep_app_segment(unsigned marker, const uint8_t* data, size_t length, const Job& job);

// True for an APP2 segment that holds (a piece of) an ICC profile.
bool is_icc_segment(unsigned marker, const uint8_t* data, size_t length);
