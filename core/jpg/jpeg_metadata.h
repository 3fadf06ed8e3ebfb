// What a re-encoded JPEG carries over from its source's APP segments: Exif, XMP (with a validated
// extended part), the ICC profile, and other segments copied byte for byte, by strip level.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/jpg/jpeg_encoder.h"
#include "core/jpg/jpeg_segments.h"

struct Job;

// Fills metadata from the saved APP0..APP15 segments (file order). Reads strip, srgb, keep_iccp
// and keep_exif_orientation of the job. Not meant for "-strip", where nothing is carried.
void collect_metadata(const std::vector<SegmentView>& segments, const Job& job, JpegMetadata& metadata);

// Replaces the XMP of metadata with the source's XMP segments (standard and extended) copied
// unchanged, in file order: XMP that describes data after the image must stay exactly as it was.
void carry_xmp_segments(const std::vector<SegmentView>& segments, JpegMetadata& metadata);

enum class IccAssembly { kNone, kProfile, kInvalid };

// Reassembles an ICC profile from its APP2 pieces by sequence number. kInvalid for a zero or
// inconsistent count, a zero or repeated sequence number, or a set whose size, highest number
// and count disagree.
IccAssembly assemble_icc_segments(const std::vector<SegmentView>& segments, std::vector<uint8_t>& profile);

// Keeps the payload when the target is still empty: the first Exif and XMP segments win.
void store_first_payload(const uint8_t* payload, size_t size, std::vector<uint8_t>& target);

struct ExtendedXmpState {
  std::vector<uint8_t>* xmp = nullptr;  // the standard packet, which must announce the extension
  std::vector<uint8_t> buffer;          // the extended packet being assembled
  uint64_t received = 0;
  uint64_t available = 0;   // piece bytes in all extended segments of the file
  bool unfillable = false;  // the announced length exceeds them: the packet can never complete
  char guid[32] = {};
  bool has_guid = false;
  bool valid = false;  // complete, digest matches the GUID, announced by the standard packet
};

// Adds one extended-XMP piece (the payload after the namespace signature).
void collect_extended_xmp(const uint8_t* payload, size_t size, ExtendedXmpState& state);
