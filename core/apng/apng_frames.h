// The frame records of the animated path: decoded full-canvas frames and the working frames that
// the frame-set steps and the assembler share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// One displayed picture of an animation: the whole canvas after that frame was composed.
struct ApngFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t delay_num = 1;
  uint16_t delay_den = 10;
  std::vector<uint8_t> rgba;  // width x height x 4, rows top to bottom
};

// A frame in the colour format the whole set will be written in. The palette and transparency of
// the first frame serve the whole set.
struct FrameImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t channels = 4;    // bytes per pixel, 1..4
  uint8_t color_type = 6;  // PNG colour type
  uint8_t bit_depth = 8;   // as written; below 8 only for grey or palette, pixels still one byte each
  std::vector<uint8_t> palette;  // RGB triples, at most 256
  std::vector<uint8_t> trns;     // as in a tRNS chunk
  uint16_t delay_num = 1;
  uint16_t delay_den = 10;
  std::vector<uint8_t> pixels;  // width x height x channels

  size_t palette_size() const { return palette.size() / 3; }
};

// How the assembler filters frame rows; chosen per file by the strip re-encode.
struct RowFilterFlags {
  bool use_row_filters = false;   // rows are filtered adaptively rather than left unfiltered
  bool avg_only_filters = false;  // the adaptive filter may only choose None or Average
};
