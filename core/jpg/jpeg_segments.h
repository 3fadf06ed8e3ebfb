// APP segments as (marker code, data) pairs, and the metadata members of the encoder turned into
// the segments it writes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/jpg/jpeg_encoder.h"
#include "core/jpg/jpeg_segment_views.h"

struct JpegSegment {
  uint8_t marker = 0;         // 0xE0..0xEF
  std::vector<uint8_t> data;  // the bytes after the two length bytes
};

// Signatures of the metadata segments (each including its terminating zero byte).
constexpr char kExifSignature[] = "Exif\0";                                 // 6 bytes
constexpr size_t kExifSignatureSize = 6;
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";            // 28 + 1 bytes
constexpr size_t kXmpSignatureSize = 29;
constexpr char kExtendedXmpSignature[] = "http://ns.adobe.com/xmp/extension/";  // 34 + 1 bytes
constexpr size_t kExtendedXmpSignatureSize = 35;
constexpr char kIccSignature[] = "ICC_PROFILE";                             // 11 + 1 bytes
constexpr size_t kIccSignatureSize = 12;

// The segments of the metadata in output order: app_markers, Exif APP1, ICC APP2 segments, XMP
// APP1, xmp_segments. False (segments cleared) when a payload exceeds its segment, the profile
// needs more than 255 segments, or app_markers or xmp_segments is not a well-formed sequence of
// APP segments.
bool metadata_segments(const JpegMetadata& metadata, std::vector<JpegSegment>& segments);

// Appends one complete segment (FF, marker, big-endian length, data) to the byte string.
void append_segment(uint8_t marker, const std::vector<uint8_t>& data, std::vector<uint8_t>& out);
void append_segment(uint8_t marker, const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// Views of owned segments (valid while segments lives).
std::vector<SegmentView> segment_views(const std::vector<JpegSegment>& segments);
