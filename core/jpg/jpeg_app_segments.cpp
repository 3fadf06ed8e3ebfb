/*
 * Recognises APP segments by their leading signature bytes and decides from the job's settings
 * which ones a transcoded file keeps. keep_app_segment tests in order of precedence, so the first
 * rule that applies wins.
 */
#include "core/jpg/jpeg_app_segments.h"

#include <cstring>

#include "core/jpg/exif_orientation.h"
#include "core/jpg/jpeg_segments.h"
#include "core/engine/job.h"

namespace {

constexpr unsigned kApp1 = 0xE1;
constexpr unsigned kApp2 = 0xE2;
constexpr unsigned kApp14 = 0xEE;

}  // namespace

bool is_icc_segment(unsigned marker, const uint8_t* data, size_t length) {
  return marker == kApp2 && length > 12 && data[0] == 'I' && data[1] == 'C' && data[2] == 'C';
}

bool is_xmp_segment(unsigned marker, const uint8_t* data, size_t length) {
  if (marker != kApp1) return false;
  return (length > kXmpSignatureSize && std::memcmp(data, kXmpSignature, kXmpSignatureSize) == 0) ||
         (length > kExtendedXmpSignatureSize &&
          std::memcmp(data, kExtendedXmpSignature, kExtendedXmpSignatureSize) == 0);
}

bool is_mpf_segment(unsigned marker, const uint8_t* data, size_t length) {
  // Comparing 4 bytes includes the zero byte that ends the literal.
  return marker == kApp2 && length >= 4 && std::memcmp(data, "MPF", 4) == 0;
}

bool keep_app_segment(unsigned marker, const uint8_t* data, size_t length, const Job& job) {
  // These two rules precede the strip level: trailer XMP survives strip 2, and the index of a
  // dropped trailer goes even under strip 0.
  if (job.keep_trailer_xmp && is_xmp_segment(marker, data, length)) return true;
  if (job.trailer_dropped && is_mpf_segment(marker, data, length)) return false;
  if (job.strip == 0) return true;
  if (job.strip == 2) return false;
  if (marker == kApp14) return true;
  if (marker == kApp1) {
    int orientation = read_exif_orientation(data, length);
    // A missing tag gives -1 and fails the range test.
    return job.keep_exif_orientation && orientation >= 1 && orientation <= 8;
  }
  if (marker == kApp2) return job.keep_iccp && is_icc_segment(marker, data, length);
  return false;
}
