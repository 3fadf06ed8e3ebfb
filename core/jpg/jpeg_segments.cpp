/*
 * Flattens encoder metadata into one ordered list of APP segments, and turns such segments into
 * stream bytes or non-owning views. Ready-made marker bytes are parsed and checked, while raw
 * Exif, ICC and XMP payloads get their signature put in front. The list is built aside and handed
 * over only once every check has passed.
 */
#include "core/jpg/jpeg_segments.h"

#include <algorithm>

namespace {

// The 16-bit length field counts its own two bytes, so 65535 - 2 remain for data.
constexpr size_t kMaxSegmentData = 65533;

JpegSegment with_prefix(uint8_t marker, const char* prefix, size_t prefix_size, const uint8_t* payload,
                        size_t size) {
  JpegSegment s;
  s.marker = marker;
  s.data.reserve(prefix_size + size);
  s.data.insert(s.data.end(), prefix, prefix + prefix_size);
  s.data.insert(s.data.end(), payload, payload + size);
  return s;
}

// Appends to segments, and on false leaves those parsed so far, so the caller must discard them.
// Empty input is valid and adds nothing.
bool parse_app_markers(const std::vector<uint8_t>& bytes, std::vector<JpegSegment>& segments) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 4 || bytes[pos] != 0xFF || bytes[pos + 1] < 0xE0 || bytes[pos + 1] > 0xEF) return false;
    const size_t length = (static_cast<size_t>(bytes[pos + 2]) << 8) | bytes[pos + 3];
    // The earlier four-byte check keeps this subtraction from wrapping.
    if (length < 2 || bytes.size() - pos - 2 < length) return false;
    JpegSegment s;
    s.marker = bytes[pos + 1];
    // With a length of 5, the data is the 3 bytes from pos + 4, and the next marker is at pos + 7.
    s.data.assign(bytes.begin() + pos + 4, bytes.begin() + pos + 2 + length);
    segments.push_back(std::move(s));
    pos += 2 + length;
  }
  return true;
}

}  // namespace

bool metadata_segments(const JpegMetadata& metadata, std::vector<JpegSegment>& segments) {
  segments.clear();
  std::vector<JpegSegment> result;
  if (!parse_app_markers(metadata.app_markers, result)) return false;
  if (!metadata.exif.empty()) {
    if (metadata.exif.size() > kMaxExifPayload) return false;
    result.push_back(with_prefix(0xE1, kExifSignature, kExifSignatureSize, metadata.exif.data(), metadata.exif.size()));
  }
  if (!metadata.iccp.empty()) {
    const size_t count = (metadata.iccp.size() + kMaxIccPiece - 1) / kMaxIccPiece;
    // The piece number and the count are each stored in one byte, numbered from 1.
    if (count > 255) return false;
    for (size_t i = 0; i < count; ++i) {
      const size_t start = i * kMaxIccPiece;
      const size_t size = std::min(kMaxIccPiece, metadata.iccp.size() - start);
      const char header[kIccSignatureSize + 2] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0,
                                                  static_cast<char>(i + 1), static_cast<char>(count)};
      result.push_back(with_prefix(0xE2, header, sizeof header, metadata.iccp.data() + start, size));
    }
  }
  if (!metadata.xmp.empty()) {
    if (metadata.xmp.size() > kMaxXmpPayload) return false;
    result.push_back(with_prefix(0xE1, kXmpSignature, kXmpSignatureSize, metadata.xmp.data(), metadata.xmp.size()));
  }
  if (!parse_app_markers(metadata.xmp_segments, result)) return false;
  for (const JpegSegment& s : result)
    if (s.data.size() > kMaxSegmentData) return false;
  segments.swap(result);
  return true;
}

void append_segment(uint8_t marker, const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
  append_segment(marker, data.data(), data.size(), out);
}

// size must not exceed 65533, or the length no longer fits its two bytes. For 300 data bytes it is
// 302, written as 01 2E.
void append_segment(uint8_t marker, const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  const size_t length = size + 2;
  out.push_back(0xFF);
  out.push_back(marker);
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length & 0xFF));
  out.insert(out.end(), data, data + size);
}

std::vector<SegmentView> segment_views(const std::vector<JpegSegment>& segments) {
  std::vector<SegmentView> views;
  views.reserve(segments.size());
  for (const JpegSegment& s : segments) views.push_back(SegmentView{s.marker, s.data.data(), s.data.size()});
  return views;
}
