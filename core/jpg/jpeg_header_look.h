// What a JPEG's markers declare and hold, read before any decompressor exists: the frame's size
// and components, the kind of coding, the number of scans, and the bytes of entropy-coded data.
// One walk over the file, without libjpeg.
#pragma once
#include <cstdint>
#include <vector>

struct JpegHeaderLook {
  bool has_frame = false;       // a frame header (SOFn) was found
  uint32_t width = 0;
  uint32_t height = 0;
  unsigned components = 0;
  bool progressive = false;
  bool arithmetic = false;
  unsigned scans = 0;           // start-of-scan markers
  uint64_t coded_bytes = 0;     // entropy-coded data bytes of all scans
  uint64_t blocks = 0;          // 8 x 8 blocks of all components (MCU padding not counted)
  // Bytes the declared image needs at the least: every block costs a Huffman code for its DC
  // difference (and, in sequential files, one for its end of block); arithmetic coding has no
  // such floor (0 then).
  uint64_t least_coded_bytes = 0;
  bool component_without_dc_scan = false;  // progressive: a component no DC scan ever codes
};

JpegHeaderLook look_at_jpeg(const std::vector<uint8_t>& input);
