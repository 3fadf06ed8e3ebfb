// Decoding a JPEG stream to 8-bit pixels at a DCT scale, for the lossy path and the preview.
#pragma once
#include <cstdint>
#include <vector>

#include "core/jpg/jpeg_segments.h"

struct DecodedJpeg {
  uint32_t header_width = 0;   // frame size before scaling
  uint32_t header_height = 0;
  uint32_t width = 0;          // header size / scale, rounded down
  uint32_t height = 0;
  int channels = 0;            // bytes per pixel: 3 (RGB, also for grey sources) or 4 (CMYK)
  int components = 0;          // components of the frame
  bool chroma_subsampled = false;  // first component sampled 2x horizontally or vertically
  std::vector<uint8_t> pixels;     // width * height pixels, rows joined
  std::vector<SegmentView> segments;  // APP0..APP15 segments in file order, views into the input
  bool damaged = false;  // the library warned while decoding the image data (truncated, corrupt)
};

// Decodes the stream at 1/scale (1, 2, 4 or 8). save_segments finds the APP segments, which stay
// valid as long as input does. Returns false on any library error or an image too large to hold;
// out is then unspecified.
bool decode_jpeg(const std::vector<uint8_t>& input, unsigned scale, bool save_segments, bool quiet_warnings,
                 DecodedJpeg& out);
