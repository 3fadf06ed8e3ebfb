// The APP segments of arbitrary bytes, walked the way a JPEG decoder saves them: after SOI, each
// marker with its 16-bit length up to the first SOS, EOI or malformed marker.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/jpg/jpeg_segments.h"

inline std::vector<JpegSegment> walk_app_segments(const uint8_t* data, size_t size) {
  std::vector<JpegSegment> segments;
  size_t at = size >= 2 && data[0] == 0xFF && data[1] == 0xD8 ? 2 : 0;
  while (at + 4 <= size && data[at] == 0xFF) {
    const uint8_t marker = data[at + 1];
    if (marker == 0xDA || marker == 0xD9) break;
    const size_t length = (size_t(data[at + 2]) << 8) | data[at + 3];
    if (length < 2 || at + 2 + length > size) break;
    if (marker >= 0xE0 && marker <= 0xEF) {
      JpegSegment segment;
      segment.marker = marker;
      segment.data.assign(data + at + 4, data + at + 2 + length);
      segments.push_back(std::move(segment));
    }
    at += 2 + length;
  }
  return segments;
}
