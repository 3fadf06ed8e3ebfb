// The limits every input meets before anything of it is decoded: a pixel limit for every kind (an
// animation counts all its frames, which the animated path stacks into one image), data that can
// hold what the header declares, and a JPEG scan count no encoder exceeds. Decided from the
// header alone, so a hostile file is turned away before any whole-image buffer exists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/image_kind.h"

// 16383 x 16383, the PNG limit, for every kind.
constexpr uint64_t kMaxPixels = 268402689;
// Progressive encoders write about 6 to 20 scans; each scan costs a pass over every block.
constexpr unsigned kMaxJpegScans = 100;
// Deflate inflates at most 1032 bytes out of one byte (a 258-byte match in two bits).
constexpr uint64_t kMostDeflateExpansion = 1032;

struct InputCheck {
  bool refused = false;
  std::string reason;      // why, in words, with the declared size
  uint64_t width = 0;      // as the header declares (0 when it could not be read)
  uint64_t height = 0;
  uint64_t frames = 1;
  uint64_t pixels = 0;     // width x height x frames: the pixels the pipeline works on
  uint64_t jpeg_blocks = 0;  // 8 x 8 blocks of all components
  bool sixteen_bit = false;  // a PNG of 16-bit samples
  bool many_colours = false;  // a PNG whose format can hold more than 65,536 colours (RGB, RGBA)
  uint64_t raw_bytes = 0;     // PNG: the filtered rows the image data inflates to
  uint64_t coded_bytes = 0;   // the compressed image data the file holds (PNG and JPEG)
};

// kind is the sniffed kind (kPng for animations too).
InputCheck check_input(ImageKind kind, const std::vector<uint8_t>& input);
