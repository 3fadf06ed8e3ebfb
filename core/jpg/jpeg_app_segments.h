// Which APP segments of a source JPEG are carried into a transcoded file, by strip level.
#pragma once
#include <cstddef>
#include <cstdint>

struct Job;

// marker: the APP marker code (0xE0..0xEF); data/length: the segment data after the length
// bytes. "-nostrip" keeps everything, "-strip" nothing; the default level keeps an Exif segment
// with a valid orientation while that orientation is still needed, an ICC segment while the
// profile is kept, and every APP14 segment. XMP that describes a carried trailer is kept at every
// level; an index of further pictures that were dropped is not kept at any.
bool keep_app_segment(unsigned marker, const uint8_t* data, size_t length, const Job& job);

// True for an APP1 segment that holds a standard or an extended XMP packet.
bool is_xmp_segment(unsigned marker, const uint8_t* data, size_t length);

// True for an APP2 segment that holds a multi-picture index ("MPF").
bool is_mpf_segment(unsigned marker, const uint8_t* data, size_t length);

// True for an APP2 segment that holds (a piece of) an ICC profile.
bool is_icc_segment(unsigned marker, const uint8_t* data, size_t length);
