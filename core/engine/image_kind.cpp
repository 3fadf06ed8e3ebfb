/*
 * Tells a file's kind from its first three bytes alone, so fewer than three give kUnknown and
 * nothing behind them is examined, and turns a kind into its word.
 */
#include "core/engine/image_kind.h"

ImageKind sniff_kind(const uint8_t* b, size_t size) {
  if (size < 3) return ImageKind::kUnknown;
  if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N') return ImageKind::kPng;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageKind::kJpeg;
  if (b[0] == 'R' && b[1] == 'I' && b[2] == 'F') return ImageKind::kWebp;
  return ImageKind::kUnknown;
}

const char* kind_name(ImageKind kind) {
  switch (kind) {
    case ImageKind::kPng: return "png";
    case ImageKind::kApng: return "apng";
    case ImageKind::kJpeg: return "jpeg";
    case ImageKind::kWebp: return "webp";
    default: return "unknown";
  }
}
