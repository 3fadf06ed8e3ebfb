/*
 * Decides which APP segments of a source JPEG reach the re-encoded one, and in what form.
 * collect_metadata joins the ICC profile first, totals the extended XMP bytes, then walks the
 * segments in file order and sorts them by claim_of into Exif, XMP, extended pieces or raw copies.
 * ExtendedXmpState holds the half-built packet between calls and points at the metadata's own XMP,
 * so the standard packet must be stored before the last extended piece arrives.
 */
#include "core/jpg/jpeg_metadata.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <md5.h>

#include "core/jpg/exif_orientation.h"
#include "core/jpg/jpeg_app_segments.h"
#include "core/engine/job.h"

namespace {

constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp2 = 0xE2;
constexpr uint8_t kApp14 = 0xEE;

bool starts_with(const SegmentView& s, uint8_t marker, const char* signature, size_t size) {
  // The length must exceed the signature, so a claimed segment has at least one payload byte and
  // the later subtraction of the signature size cannot wrap.
  return s.marker == marker && s.length > size && std::memcmp(s.data, signature, size) == 0;
}

enum class Claim { kNone, kExif, kXmp, kExtendedXmp, kIcc };

Claim claim_of(const SegmentView& s) {
  if (starts_with(s, kApp1, kExifSignature, kExifSignatureSize)) return Claim::kExif;
  if (starts_with(s, kApp1, kXmpSignature, kXmpSignatureSize)) return Claim::kXmp;
  if (starts_with(s, kApp1, kExtendedXmpSignature, kExtendedXmpSignatureSize)) return Claim::kExtendedXmp;
  if (starts_with(s, kApp2, kIccSignature, kIccSignatureSize)) return Claim::kIcc;
  return Claim::kNone;
}

uint32_t read_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Writes exactly 32 characters and no terminating zero, so the result must be compared with
// memcmp. The digits are upper case, and a GUID in lower case does not match.
void md5_hex_upper(const std::vector<uint8_t>& bytes, char out[32]) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, bytes.data(), bytes.size());
  uint8_t digest[MD5_DIGEST_LENGTH];
  MD5Final(digest, &ctx);
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < MD5_DIGEST_LENGTH; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
}

}  // namespace

void store_first_payload(const uint8_t* payload, size_t size, std::vector<uint8_t>& target) {
  if (target.empty()) target.assign(payload, payload + size);
}

IccAssembly assemble_icc_segments(const std::vector<SegmentView>& segments, std::vector<uint8_t>& profile) {
  profile.clear();
  const SegmentView* pieces[256] = {};
  int count = 0;
  int found = 0;
  int highest = 0;
  for (const SegmentView& s : segments) {
    // Fourteen header bytes and at least one profile byte are required; a shorter piece is skipped
    // and then counts as absent in the final test.
    if (s.marker != kApp2 || s.length < 15 || std::memcmp(s.data, kIccSignature, kIccSignatureSize) != 0) continue;
    const int sequence = s.data[12];
    const int announced = s.data[13];
    if (sequence == 0 || announced == 0) return IccAssembly::kInvalid;
    if (found == 0) count = announced;
    if (announced != count || pieces[sequence]) return IccAssembly::kInvalid;
    pieces[sequence] = &s;
    ++found;
    highest = std::max(highest, sequence);
  }
  if (found == 0) return IccAssembly::kNone;
  // Accepted numbers are distinct and nonzero, so found equal to highest proves that 1 to highest
  // are all there and the loop below meets no null pointer. Pieces 1 and 3 of 3 give found 2 and
  // highest 3, which is refused.
  if (found != highest || highest != count) return IccAssembly::kInvalid;
  for (int i = 1; i <= count; ++i) profile.insert(profile.end(), pieces[i]->data + 14, pieces[i]->data + pieces[i]->length);
  return IccAssembly::kProfile;
}

void collect_extended_xmp(const uint8_t* payload, size_t size, ExtendedXmpState& state) {
  // Cleared on entry and set only at the very end, so the verdict is that of the latest piece.
  state.valid = false;
  // The payload opens with a 32-byte GUID, a 4-byte full length and a 4-byte offset; the piece's
  // data follows at byte 40. The first GUID seen is kept, and pieces with another one are ignored.
  if (size < 40) return;
  if (!state.has_guid) {
    std::memcpy(state.guid, payload, 32);
    state.has_guid = true;
  } else if (std::memcmp(state.guid, payload, 32) != 0) {
    return;
  }
  const uint32_t full_length = read_be32(payload + 32);
  const uint32_t offset = read_be32(payload + 36);
  const uint8_t* piece = payload + 40;
  const size_t piece_size = size - 40;
  // The announced length is only the file's word: a buffer the file's pieces cannot fill is never
  // allocated, since a hostile length would reserve up to 4 GiB.
  if (state.buffer.empty()) {
    // With pieces of 100 and 50 bytes in the file, an announced 151 is refused. The flag stays
    // set, so later pieces return here too.
    if (full_length > state.available) state.unfillable = true;
    if (state.unfillable) return;
    state.buffer.assign(full_length, 0);
  }
  // The offset is tested before the subtraction, which would otherwise wrap. In a 1000-byte packet
  // at offset 900, a piece of 100 bytes fits and one of 101 is dropped.
  if (state.buffer.size() != full_length || full_length < piece_size || offset > state.buffer.size() ||
      piece_size > state.buffer.size() - offset)
    return;
  std::copy(piece, piece + piece_size, state.buffer.begin() + offset);
  // Counts bytes copied, not the ranges they cover, so overlapping pieces can reach the full
  // length while leaving a gap; the digest below is what proves the content.
  state.received += piece_size;
  if (state.received != full_length) return;

  char digest[32];
  md5_hex_upper(state.buffer, digest);
  // The GUID doubles as the MD5 of the whole packet in hex.
  if (std::memcmp(digest, state.guid, 32) != 0 || !state.xmp) return;
  static const char kAnnouncement[] = "xmpNote:HasExtendedXMP=\"";
  const size_t announcement_size = sizeof kAnnouncement - 1;
  const std::vector<uint8_t>& xmp = *state.xmp;
  auto at = std::search(xmp.begin(), xmp.end(), kAnnouncement, kAnnouncement + announcement_size);
  if (at == xmp.end()) return;
  const size_t after = static_cast<size_t>(at - xmp.begin()) + announcement_size;
  // Requires the 32 digits and at least one byte after them, so the comparison stays inside the
  // packet.
  if (xmp.size() - after < 33 || std::memcmp(&xmp[after], digest, 32) != 0) return;
  state.valid = true;
}

// Raw copies keep their signatures, and the joined packet is emptied so that the XMP is held in
// one form only.
void carry_xmp_segments(const std::vector<SegmentView>& segments, JpegMetadata& metadata) {
  metadata.xmp.clear();
  metadata.xmp_segments.clear();
  for (const SegmentView& s : segments) {
    const Claim claim = claim_of(s);
    if (claim == Claim::kXmp || claim == Claim::kExtendedXmp)
      append_segment(uint8_t(s.marker), s.data, s.length, metadata.xmp_segments);
  }
}

void collect_metadata(const std::vector<SegmentView>& segments, const Job& job, JpegMetadata& metadata) {
  metadata = JpegMetadata{};
  if (job.keep_iccp) {
    std::vector<uint8_t> profile;
    const IccAssembly icc = assemble_icc_segments(segments, profile);
    if (icc == IccAssembly::kInvalid) return;  // an inconsistent set discards all metadata
    if (icc == IccAssembly::kProfile) metadata.iccp.swap(profile);
  }
  const bool nostrip = job.strip == 0;
  ExtendedXmpState extended;
  extended.xmp = &metadata.xmp;
  // This total has to be ready before the main walk, because the first extended piece already
  // tests its announced length against it. The 40 header bytes of each piece are left out.
  for (const SegmentView& s : segments) {
    if (claim_of(s) == Claim::kExtendedXmp && s.length >= kExtendedXmpSignatureSize + 40)
      extended.available += s.length - kExtendedXmpSignatureSize - 40;
  }
  // Unclaimed segments share the fate of the one before them: they are copied when that one was
  // taken and dropped when it was not.
  bool previous_taken = false;
  for (const SegmentView& s : segments) {
    switch (claim_of(s)) {
      case Claim::kExif:
      case Claim::kXmp:
      case Claim::kExtendedXmp: {
        const Claim claim = claim_of(s);
        const size_t skip = claim == Claim::kExif ? kExifSignatureSize
                            : claim == Claim::kXmp ? kXmpSignatureSize
                                                   : kExtendedXmpSignatureSize;
        const uint8_t* payload = s.data + skip;
        const size_t size = s.length - skip;
        if (nostrip) {
          if (claim == Claim::kExif) store_first_payload(payload, size, metadata.exif);
          else if (claim == Claim::kXmp) store_first_payload(payload, size, metadata.xmp);
          else collect_extended_xmp(payload, size, extended);
          previous_taken = true;
        } else if (claim == Claim::kExif) {
          const int orientation = read_exif_orientation(s.data, s.length);
          // When stripping, Exif survives only for an orientation that changes the picture, 2 to
          // 8, and only if the job asks to keep it.
          previous_taken = orientation >= 2 && orientation <= 8 && job.keep_exif_orientation;
          if (previous_taken) store_first_payload(payload, size, metadata.exif);
        } else {
          previous_taken = false;
        }
        break;
      }
      case Claim::kIcc:
        // The profile itself was assembled before the walk; here only the fate of the following
        // segments is set.
        previous_taken = nostrip;
        break;
      case Claim::kNone:
        // An index of pictures that were dropped from after the image would point at nothing.
        if (job.trailer_dropped && is_mpf_segment(s.marker, s.data, s.length)) break;
        // APP14 is copied whatever preceded it unless srgb is set, and unclaimed segments after it
        // are then copied too.
        if (s.marker == kApp14 && !job.srgb) {
          append_segment(uint8_t(s.marker), s.data, s.length, metadata.app_markers);
          previous_taken = true;
        } else if (previous_taken) {
          append_segment(uint8_t(s.marker), s.data, s.length, metadata.app_markers);
        }
        break;
    }
  }
  // Appended only after the walk, so the announcement search above sees the standard packet alone.
  if (extended.valid) metadata.xmp.insert(metadata.xmp.end(), extended.buffer.begin(), extended.buffer.end());
}
