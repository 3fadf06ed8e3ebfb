// Where a JPEG's coded image ends, found by walking its markers the way a decoder reads them, and
// the header segments that describe what may follow that end: the XMP packets and the
// multi-picture index (APP2 "MPF").
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct JpegLayout {
  bool complete = false;  // an end-of-image marker closes the coded image
  size_t image_end = 0;   // offset just past that marker (0 when not complete)
  // The payloads of the standard XMP segments and the pieces of the extended ones, in file order
  // (views into the walked bytes).
  std::vector<std::string_view> xmp;
  bool has_mpf = false;     // a multi-picture index segment is present
  uint32_t mpf_images = 0;  // the number of pictures it lists (0 when it cannot be read)
};

// Walks the markers from the start-of-image marker: segments by their lengths, entropy-coded data
// up to the next marker (stuffed bytes and restart markers stay inside it), stray bytes before a
// marker skipped as a decoder skips them. Stops at the first end-of-image marker after a scan.
JpegLayout read_jpeg_layout(const uint8_t* data, size_t size);
