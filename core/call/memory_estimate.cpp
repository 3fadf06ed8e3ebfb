#include "core/call/memory_estimate.h"

#include <algorithm>

#include "core/engine/options.h"
#include "core/platform/platform.h"

namespace {

constexpr uint64_t kMegabyte = uint64_t(1) << 20;
// What every run holds whatever the image: code, libraries, thread stacks, encoder tables.
constexpr uint64_t kBaseBytes = 32 * kMegabyte;
// The input and the output are held whole, next to each other.
constexpr uint64_t kInputCopies = 3;

// A still 8-bit PNG: the decoded RGBA image and its working copies, a pixel; the filtered rows of
// the trials and the memory the allocator keeps between them, a byte of rows; the trial encodes,
// a byte of compressed data the file holds.
constexpr uint64_t kPngBytesPerPixel = 8;
constexpr uint64_t kPngBytesPerRawByte = 5;
constexpr uint64_t kPngBytesPerCodedByte = 2;
constexpr uint64_t kLeastRowBytesPerPixel = 2;
// The lossy modes of an RGB or RGBA image build a table of its distinct colours and their
// neighbourhoods, about 75 bytes a colour. Noise holds as many colours as pixels, a flat image
// few; how much of its raw size the file needs tells which: 30 bytes a pixel at full size.
constexpr uint64_t kColourTableBytesPerPixel = 30;
// Each thread of the final compression beyond the two the factors were measured with holds its
// own window state and output.
constexpr uint64_t kBytesPerExtraThread = 8 * kMegabyte;
// Big images get the machine's threads for the final compression, up to this many.
constexpr uint64_t kWidenedThreadsPixels = 1048576;
constexpr unsigned kMostWidenedThreads = 16;

// A 16-bit PNG: its wide pixels and their working copies, a pixel; the trials of its lossless
// search hold encodes and parses that grow with its compressed data (about 9 bytes a byte on noise).
constexpr uint64_t kSixteenBitPngBytesPerPixel = 96;
constexpr uint64_t kSixteenBitPngBytesPerCodedByte = 10;
// An animation's frames are worked on as one stacked image, with the still image's terms, and held
// once more as frames beside it; at least 32 bytes a pixel of the stack.
constexpr uint64_t kAnimationFrameBytesPerPixel = 8;
constexpr uint64_t kLeastAnimationBytesPerPixel = 32;
constexpr uint64_t kJpegBytesPerPixel = 24;

uint64_t still_png_bytes(const InputCheck& check, const Options& options) {
  const uint64_t raw = std::max<uint64_t>(check.raw_bytes, 1);
  const uint64_t coded = std::min(check.coded_bytes, raw);
  // Rows of fewer than two bytes a pixel (palette, grey) are worked on widened: they count as two.
  const uint64_t worked_rows = std::max(raw, check.pixels * kLeastRowBytesPerPixel);
  uint64_t bytes =
      check.pixels * kPngBytesPerPixel + worked_rows * kPngBytesPerRawByte + coded * kPngBytesPerCodedByte;
  if (check.many_colours && !options.lossless) {
    // The colour table scales with the share of its raw size the image data needs.
    const double share = double(coded) / double(raw);
    bytes += uint64_t(double(check.pixels * kColourTableBytesPerPixel) * share);
  }
  return bytes;
}

unsigned threads_in_flight(const InputCheck& check, const Options& options) {
  unsigned threads = std::max<unsigned>(options.image_threads, 1);
  if (check.pixels > kWidenedThreadsPixels)
    threads = std::max(threads, std::clamp(platform::hardware_threads(), 1u, kMostWidenedThreads));
  return threads;
}

}  // namespace

uint64_t estimate_peak_bytes(ImageKind kind, const InputCheck& check, size_t input_size, const Options& options) {
  uint64_t bytes = kBaseBytes + kInputCopies * uint64_t(input_size);
  if (kind == ImageKind::kJpeg) return bytes + check.pixels * kJpegBytesPerPixel;
  if (check.sixteen_bit) {
    const uint64_t coded = std::min(check.coded_bytes, std::max<uint64_t>(check.raw_bytes, 1));
    return bytes + check.pixels * kSixteenBitPngBytesPerPixel + coded * kSixteenBitPngBytesPerCodedByte;
  }
  const unsigned threads = threads_in_flight(check, options);
  if (threads > 2) bytes += (threads - 2) * kBytesPerExtraThread;
  if (check.frames > 1)
    return bytes + std::max(check.pixels * kLeastAnimationBytesPerPixel,
                            still_png_bytes(check, options) + check.pixels * kAnimationFrameBytesPerPixel);
  return bytes + still_png_bytes(check, options);
}
