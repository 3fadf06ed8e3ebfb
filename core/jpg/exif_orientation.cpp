#include "core/jpg/exif_orientation.h"

namespace {

constexpr size_t kTiffStart = 6;  // after "Exif\0\0"
constexpr unsigned kOrientationTag = 0x0112;

unsigned read16(const uint8_t* p, bool little) {
  return little ? unsigned(p[0]) | unsigned(p[1]) << 8 : unsigned(p[0]) << 8 | unsigned(p[1]);
}

uint32_t read32(const uint8_t* p, bool little) {
  return little ? uint32_t(read16(p, true)) | uint32_t(read16(p + 2, true)) << 16
                : uint32_t(read16(p, false)) << 16 | uint32_t(read16(p + 2, false));
}

}  // namespace

int read_exif_orientation(const uint8_t* data, size_t length) {
  if (!data || length < kTiffStart + 12) return kExifOrientationNone;
  if (data[0] != 'E' || data[1] != 'x' || data[2] != 'i' || data[3] != 'f' || data[4] != 0 ||
      data[5] != 0)
    return kExifOrientationNone;
  const uint8_t* tiff = data + kTiffStart;
  bool little;
  if (tiff[0] == 'I' && tiff[1] == 'I' && tiff[2] == 0x2A && tiff[3] == 0x00) {
    little = true;
  } else if (tiff[0] == 'M' && tiff[1] == 'M' && tiff[2] == 0x00 && tiff[3] == 0x2A) {
    little = false;
  } else {
    return kExifOrientationNone;
  }
  // Offsets are relative to the TIFF header, bounds to the segment length: an IFD offset up to
  // length - 8 keeps the entry count inside the segment, an entry start up to length - 18 keeps
  // all 12 bytes of the entry inside it.
  uint32_t ifd = read32(tiff + 4, little);
  if (ifd >> 16) return kExifOrientationNone;
  if (ifd > length - 8) return kExifOrientationNone;
  unsigned count = read16(tiff + ifd, little);
  if (count == 0) return kExifOrientationNone;
  for (unsigned k = 0; k < count; ++k) {
    size_t entry = size_t(ifd) + 2 + 12 * size_t(k);
    if (entry > length - 18) break;
    const uint8_t* e = tiff + entry;
    if (read16(e, little) == kOrientationTag) return little ? e[8] : e[9];
  }
  return kExifOrientationNone;
}
