// JPEG helpers for the tests, built directly on libjpeg (independent of the engine's code):
// fixture writer, pixel decoder, coefficient reader and APP segment lister.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace testsupport {

struct JpegSegment {
  unsigned marker = 0;        // 0xE0..0xEF
  std::vector<uint8_t> data;  // bytes after the length field
};

struct JpegFixture {
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 3;                   // 1 grey or 3 RGB samples in
  std::vector<uint8_t> samples;       // rows top to bottom
  int quality = 90;
  bool progressive = false;
  bool optimize = false;
  bool write_jfif = true;
  int sampling = 2;                   // luma h and v factor for colour images (1 = 4:4:4)
  std::vector<JpegSegment> segments;  // written after the header, in order
};
std::vector<uint8_t> encode_jpeg(const JpegFixture& fixture);

// Decodes with libjpeg to 8-bit RGBA (alpha 255). Returns false when libjpeg fails. Without
// fancy upsampling, chroma is replicated, which commutes with rotations and flips. With ycc the
// three samples are Y, Cb, Cr (no colour conversion to amplify rounding differences).
bool decode_jpeg(const std::vector<uint8_t>& jpeg, Image& out, bool fancy_upsampling = true,
                 bool ycc = false);

struct JpegComponentCoefficients {
  uint32_t width_in_blocks = 0;
  uint32_t height_in_blocks = 0;
  int h_samp = 0;
  int v_samp = 0;
  std::vector<uint16_t> quant;  // natural order
  std::vector<int16_t> blocks;  // width_in_blocks * height_in_blocks blocks of 64, natural order
  const int16_t* block(uint32_t row, uint32_t col) const {
    return blocks.data() + (size_t(row) * width_in_blocks + col) * 64;
  }
};
struct JpegCoefficients {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<JpegComponentCoefficients> components;
  bool progressive = false;
};
// Reads the quantised coefficients. Returns false when libjpeg fails.
bool read_jpeg_coefficients(const std::vector<uint8_t>& jpeg, JpegCoefficients& out);

// The APP segments of the stream before its first scan, in file order.
std::vector<JpegSegment> jpeg_app_segments(const std::vector<uint8_t>& jpeg);

// One scan of a progressive script.
struct ScanSpec {
  int components;
  int index[4];
  int ss, se, ah, al;
};
// Rewrites the stream's coefficients with libjpeg, optimised Huffman tables and this script.
// Returns an empty vector when libjpeg refuses.
std::vector<uint8_t> transcode_with_script(const std::vector<uint8_t>& jpeg, const std::vector<ScanSpec>& script);

// One quantised coefficient to change: component, block position, index in natural order, amount.
struct CoefficientChange {
  int component = 0;
  uint32_t block_row = 0;
  uint32_t block_col = 0;
  int index = 0;
  int delta = 1;
};
// Rewrites the stream's coefficients with libjpeg (optimised Huffman tables) with that one change.
// Returns an empty vector when libjpeg refuses.
std::vector<uint8_t> transcode_with_change(const std::vector<uint8_t>& jpeg, const CoefficientChange& change);

// Bytes of every scan of a stream: its DHT and SOS segments and its entropy-coded data, and how
// many of those data bytes are stuffed zero bytes after 0xFF.
struct ScanBytes {
  size_t total = 0;
  size_t stuffed = 0;
};
std::vector<ScanBytes> scan_bytes(const std::vector<uint8_t>& jpeg);

// A minimal Exif APP1 body holding one Orientation entry.
std::vector<uint8_t> exif_with_orientation(unsigned orientation, bool little_endian = true);

}  // namespace testsupport
