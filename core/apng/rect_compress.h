// Deflate for frame rectangles: a fast level-2 zlib measure of candidate rows, and the strong
// zlib-wrapped compression of the chosen rows by effort level.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/apng/rect_rows.h"

// Counts the compressed size of the scanlines fed to it, with one of two level-2 zlib streams
// (default strategy for unfiltered rows, filtered strategy for filtered ones).
class MeasureSink : public RowSink {
 public:
  MeasureSink();
  ~MeasureSink() override;
  MeasureSink(const MeasureSink&) = delete;
  MeasureSink& operator=(const MeasureSink&) = delete;
  bool ok() const;
  void begin(bool filtered);
  void put(const uint8_t* row, size_t size) override;
  // Finishes the stream, resets it and returns the total compressed size.
  size_t finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Compresses raw scanlines into a zlib stream with the back end of the effort level: libdeflate
// presets 8, 9, 10 for levels 0..2, our own deflate encoder for 3 and above. Past deadline_ns
// (steady-clock nanoseconds, 0 none) our own encoder stops refining and finishes quickly.
class RectCompressor {
 public:
  RectCompressor(unsigned png_level, unsigned threads, uint64_t deadline_ns = 0);
  ~RectCompressor();
  RectCompressor(const RectCompressor&) = delete;
  RectCompressor& operator=(const RectCompressor&) = delete;
  // Replaces out with the zlib stream; returns 0 or an encoder status (83 out of memory).
  unsigned compress(const std::vector<uint8_t>& raw, std::vector<uint8_t>& out);
  // True when compress is fast enough to run on every candidate instead of estimating first.
  bool is_fast() const;
  // A quick stand-in for the compressed size that ranks row filterings (libdeflate's lazy
  // matcher); 0 on failure.
  size_t rank(const std::vector<uint8_t>& raw);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
