// Reads the scans of a Huffman-coded JPEG (sequential or progressive, 8-bit samples, no restart
// intervals) with a decoder of its own and compares every value and every bit they code with the
// coefficients a block is expected to hold, as it decodes them. The check of a transcoded result
// then needs no coefficient buffer for the result, and the result is read by other code than the
// library that wrote it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// One component of the frame as the stream declares it.
struct ScanFrameComponent {
  int id = 0;
  int h_samp = 1;
  int v_samp = 1;
  uint32_t width_in_blocks = 0;   // blocks of the component's own samples
  uint32_t height_in_blocks = 0;
};

struct ScanFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;
  bool progressive = false;
  ScanFrameComponent comp[4];
};

// The expected quantised coefficients (natural order) of a block of a component, or null for a
// block that lies outside the component (an interleaved scan's padding), which may hold anything.
struct ExpectedBlocks {
  const int16_t* (*block)(void* context, int component, uint32_t row, uint32_t col) = nullptr;
  void* context = nullptr;
  // Called once the frame header is read; false stops the comparison (the frame does not fit).
  bool (*frame)(void* context, const ScanFrame& frame) = nullptr;
};

enum class ScanCompareOutcome {
  same,         // every coefficient of every block coded exactly as expected, and nothing missing
  differs,      // a value or a bit differs from the expected one
  malformed,    // the stream breaks the format, or ends early, or leaves coefficients uncoded
  unsupported,  // a kind of stream this reader does not read (arithmetic coding, 12-bit samples,
                // restart intervals, tables redefined after the first scan): read it otherwise
};

struct ScanCompareResult {
  ScanCompareOutcome outcome = ScanCompareOutcome::malformed;
  std::string reason;
};

// Reads the stream from its start-of-image marker to its end-of-image marker (what follows that
// marker is not read).
ScanCompareResult compare_scans(const uint8_t* data, size_t size, const ExpectedBlocks& expected);
