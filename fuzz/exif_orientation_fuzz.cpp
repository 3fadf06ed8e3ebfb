// The Exif orientation probe on arbitrary APP1 segment data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/jpg/exif_orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the given length, so that any read past the segment is caught.
  const std::vector<uint8_t> segment(data, data + size);
  const int value = read_exif_orientation(segment.data(), segment.size());
  if (value != kExifOrientationNone && (value < 0 || value > 255)) __builtin_trap();
  return 0;
}
