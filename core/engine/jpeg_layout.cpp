#include "core/engine/jpeg_layout.h"

#include <cstring>

namespace {

constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp2 = 0xE2;

constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // and a zero byte: 29 bytes
constexpr size_t kXmpSignatureSize = 29;
constexpr char kExtendedXmpSignature[] = "http://ns.adobe.com/xmp/extension/";  // 35 bytes with the zero
constexpr size_t kExtendedXmpSignatureSize = 35;
constexpr size_t kExtendedXmpHeader = 40;  // GUID, full length, offset of the piece

bool begins_with(const uint8_t* data, size_t size, const char* signature, size_t signature_size) {
  return size > signature_size && std::memcmp(data, signature, signature_size) == 0;
}

// Markers that stand alone, without a length: restarts and the temporary marker.
bool stands_alone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

uint32_t read_u16(const uint8_t* p, bool big) { return big ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]; }
uint32_t read_u32(const uint8_t* p, bool big) {
  return big ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
             : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// The number of pictures a multi-picture index lists: its NumberOfImages entry, else the size of
// its MP entry table; 0 when neither can be read. data starts after the "MPF\0" identifier; its
// offsets count from there (the MP header's byte-order mark).
uint32_t mpf_picture_count(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  bool big;
  if (data[0] == 'M' && data[1] == 'M') big = true;
  else if (data[0] == 'I' && data[1] == 'I') big = false;
  else return 0;
  if (read_u16(data + 2, big) != 42) return 0;
  const uint32_t ifd = read_u32(data + 4, big);
  if (ifd > size || size - ifd < 2) return 0;
  const uint32_t entries = read_u16(data + ifd, big);
  uint32_t from_table = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t at = size_t(ifd) + 2 + size_t(i) * 12;
    if (at + 12 > size) break;
    const uint32_t tag = read_u16(data + at, big);
    const uint32_t count = read_u32(data + at + 4, big);
    if (tag == 0xB001) return read_u32(data + at + 8, big);  // NumberOfImages, one LONG
    if (tag == 0xB002) from_table = count / 16;              // MPEntry, 16 bytes per picture
  }
  return from_table;
}

void note_segment(uint8_t marker, const uint8_t* data, size_t size, JpegLayout& layout) {
  if (marker == kApp1) {
    if (begins_with(data, size, kXmpSignature, kXmpSignatureSize)) {
      layout.xmp.emplace_back(reinterpret_cast<const char*>(data) + kXmpSignatureSize, size - kXmpSignatureSize);
    } else if (begins_with(data, size, kExtendedXmpSignature, kExtendedXmpSignatureSize) &&
               size > kExtendedXmpSignatureSize + kExtendedXmpHeader) {
      const size_t skip = kExtendedXmpSignatureSize + kExtendedXmpHeader;
      layout.xmp.emplace_back(reinterpret_cast<const char*>(data) + skip, size - skip);
    }
  } else if (marker == kApp2 && size >= 4 && std::memcmp(data, "MPF", 4) == 0) {
    layout.has_mpf = true;
    if (layout.mpf_images == 0) layout.mpf_images = mpf_picture_count(data + 4, size - 4);
  }
}

// The offset of the marker that ends the entropy-coded data starting at pos (its first 0xFF), or
// size when the data runs to the end.
size_t end_of_scan(const uint8_t* data, size_t size, size_t pos) {
  while (pos < size) {
    const void* found = std::memchr(data + pos, 0xFF, size - pos);
    if (!found) return size;
    const size_t ff = static_cast<size_t>(static_cast<const uint8_t*>(found) - data);
    size_t next = ff + 1;
    while (next < size && data[next] == 0xFF) ++next;  // fill bytes
    if (next >= size) return size;
    if (data[next] == 0x00 || (data[next] >= 0xD0 && data[next] <= 0xD7)) {
      pos = next + 1;  // a stuffed zero or a restart marker: still the same scan
      continue;
    }
    return ff;
  }
  return size;
}

}  // namespace

JpegLayout read_jpeg_layout(const uint8_t* data, size_t size) {
  JpegLayout layout;
  if (size < 4 || data[0] != 0xFF || data[1] != kSoi) return layout;
  size_t pos = 2;
  while (pos < size) {
    // A decoder skips anything that is not a marker, then any number of 0xFF fill bytes.
    while (pos < size && data[pos] != 0xFF) ++pos;
    while (pos < size && data[pos] == 0xFF) ++pos;
    if (pos >= size) break;
    const uint8_t marker = data[pos++];
    if (marker == kEoi) {
      layout.complete = true;
      layout.image_end = pos;
      return layout;
    }
    if (marker == 0x00 || marker == kSoi || stands_alone(marker)) continue;
    if (size - pos < 2) break;
    const size_t length = (size_t(data[pos]) << 8) | data[pos + 1];
    if (length < 2 || size - pos < length) break;
    note_segment(marker, data + pos + 2, length - 2, layout);
    pos += length;
    if (marker == kSos) pos = end_of_scan(data, size, pos);
  }
  layout.xmp.clear();
  return layout;
}
