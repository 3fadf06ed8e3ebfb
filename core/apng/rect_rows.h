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

// How filtered rows pick their filter: the smallest sum of magnitudes, or the smallest Shannon
// entropy of the filtered bytes (often the better guess for deflate on photographic frames).
enum class RowFilterRule { kMinSum, kEntropy };

// Rows of one-byte pixels written below 8 bits: each pixel value is divided by level_step (1 for
// palette indices, 255 / (2^depth - 1) for grey levels) and packed bit_depth bits each, most
// significant first, every row starting on a byte.
struct RowPacking {
  unsigned bit_depth = 8;
  unsigned level_step = 1;
};

// image: image_width pixels of bpp bytes a row. The row above a rectangle row is the image row
// above it, inside the rectangle's columns; the first row of the rectangle has none. Unfiltered
// unless flags.use_row_filters. With free_transparent (grey-alpha and RGBA rows at 8 bits), the
// colour samples of fully transparent pixels, which no viewer shows, are replaced by the filter's
// prediction so they cost nothing.
void filter_rect_rows(const uint8_t* image, uint32_t image_width, unsigned bpp, const FrameRect& rect,
                      const RowFilterFlags& flags, RowSink& sink, RowPacking packing = {},
                      RowFilterRule rule = RowFilterRule::kMinSum, bool free_transparent = false);

// The rectangle's rows as an image of their own, without filter bytes: rect.height rows of
// scanline_bytes - 1 bytes each, packed below 8 bits as the scanlines are.
void copy_rect_rows(const uint8_t* image, uint32_t image_width, unsigned bpp, const FrameRect& rect,
                    const RowPacking& packing, std::vector<uint8_t>& out);

// Bytes of one scanline (filter byte included) of width pixels.
size_t scanline_bytes(uint32_t width, unsigned bpp, unsigned bit_depth);

// Appends the scanlines to a vector.
class VectorRowSink : public RowSink {
 public:
  explicit VectorRowSink(std::vector<uint8_t>& out) : out_(out) {}
  void put(const uint8_t* row, size_t size) override { out_.insert(out_.end(), row, row + size); }

 private:
  std::vector<uint8_t>& out_;
};
