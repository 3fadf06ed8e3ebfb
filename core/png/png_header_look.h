// What a PNG's chunks declare and hold, read before anything is decoded: the image size and
// format, the animation frames, and how many bytes of compressed image data the file carries.
#pragma once
#include <cstdint>
#include <vector>

struct PngHeaderLook {
  bool has_header = false;  // an IHDR chunk first
  uint32_t width = 0;
  uint32_t height = 0;
  unsigned bit_depth = 0;
  unsigned colour_type = 0;
  bool interlaced = false;
  uint64_t frames = 1;             // animation frames (fcTL chunks), at least 1
  uint64_t frame_pixels = 0;       // pixels of all animation frames' rectangles together
  uint64_t raw_bytes = 0;          // filtered rows the image data must inflate to (still image and
                                   // every frame's rectangle)
  uint64_t image_data_bytes = 0;   // IDAT and fdAT data bytes present in the file
};

PngHeaderLook look_at_png(const std::vector<uint8_t>& input);
