// The Exif orientation probe: reads the Orientation tag from the data of one APP1 segment.
#pragma once
#include <cstddef>
#include <cstdint>

// Returned when the segment is not Exif, is malformed or has no Orientation entry.
constexpr int kExifOrientationNone = -1;

// data/length: the segment data after its two length bytes. Returns the low byte of the
// Orientation value (0..255, which the callers range-check) or kExifOrientationNone.
int read_exif_orientation(const uint8_t* data, size_t length);
