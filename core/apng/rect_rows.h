// The rows of a frame rectangle as PNG scanlines (filter byte first), unfiltered or with an
// adaptive per-row filter choice.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/apng/apng_frames.h"
#include "core/apng/frame_compose.h"

// Receives the scanlines one by one.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void put(const uint8_t* row, size_t size) = 0;
};

// image: image_width pixels of bpp bytes a row. The row above a rectangle row is the image row
// above it, inside the rectangle's columns; the first row of the rectangle has none.
void filter_rect_rows(const uint8_t* image, uint32_t image_width, unsigned bpp, const FrameRect& rect,
                      const RowFilterFlags& flags, RowSink& sink);

// Appends the scanlines to a vector.
class VectorRowSink : public RowSink {
 public:
  explicit VectorRowSink(std::vector<uint8_t>& out) : out_(out) {}
  void put(const uint8_t* row, size_t size) override { out_.insert(out_.end(), row, row + size); }

 private:
  std::vector<uint8_t>& out_;
};
