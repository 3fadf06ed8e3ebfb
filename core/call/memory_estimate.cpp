#include "core/call/memory_estimate.h"

namespace {

// What every run holds whatever the image: code, libraries, thread stacks, encoder tables.
constexpr uint64_t kBaseBytes = uint64_t(32) << 20;
// Bytes per pixel at the peak: the decoded RGBA image, its working copies and the trial encodes
// of the lossless search (PNG); the stacked frames and their reductions (animations); the
// decoded pixels, the coefficient arrays and the re-encoding (JPEG).
constexpr uint64_t kPngBytesPerPixel = 24;
constexpr uint64_t kSixteenBitPngBytesPerPixel = 96;
constexpr uint64_t kAnimationBytesPerPixel = 32;
constexpr uint64_t kJpegBytesPerPixel = 24;
// The input and the output are held whole, next to each other.
constexpr uint64_t kInputCopies = 3;

}  // namespace

uint64_t estimate_peak_bytes(ImageKind kind, const InputCheck& check, size_t input_size) {
  uint64_t per_pixel = check.sixteen_bit ? kSixteenBitPngBytesPerPixel : kPngBytesPerPixel;
  if (kind == ImageKind::kJpeg) per_pixel = kJpegBytesPerPixel;
  else if (check.frames > 1) per_pixel = kAnimationBytesPerPixel;
  return kBaseBytes + check.pixels * per_pixel + kInputCopies * uint64_t(input_size);
}
