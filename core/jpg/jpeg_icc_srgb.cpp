/*
 * Joins the ICC profile split over a JPEG's APP2 segments and converts the decoded pixels through
 * it in place. The conversion tests the channel count and buffer size, then needs a joined profile
 * and a successful transform. The job and the buffer size change only after that, so a false
 * return leaves channels and keep_iccp as they were.
 */
#include "core/jpg/jpeg_icc_srgb.h"

#include <cstring>

#include "core/engine/icc_srgb.h"
#include "core/engine/job.h"

bool read_icc_profile_segments(const std::vector<SegmentView>& segments, std::vector<uint8_t>& profile) {
  profile.clear();
  const SegmentView* pieces[256] = {};
  int count = 0;
  for (const SegmentView& s : segments) {
    // The piece number sits at byte 12, the piece count at byte 13 and profile data from byte 14,
    // so shorter segments are passed over before either is read.
    if (s.marker != 0xE2 || s.length <= 13 || std::memcmp(s.data, kIccSignature, kIccSignatureSize) != 0) continue;
    const int sequence = s.data[12];
    const int announced = s.data[13];
    if (count == 0) count = announced;
    // An announced count of 0 fails here for any sequence number, so an accepted first piece fixes
    // a nonzero count.
    if (announced != count || sequence == 0 || sequence > count || pieces[sequence]) return false;
    pieces[sequence] = &s;
  }
  if (count == 0) return false;
  size_t total = 0;
  for (int i = 1; i <= count; ++i) {
    if (!pieces[i]) return false;
    total += pieces[i]->length - 14;
  }
  if (total == 0) return false;
  profile.reserve(total);
  for (int i = 1; i <= count; ++i) profile.insert(profile.end(), pieces[i]->data + 14, pieces[i]->data + pieces[i]->length);
  return true;
}

bool convert_jpeg_to_srgb(const std::vector<SegmentView>& segments, std::vector<uint8_t>& pixels, Job& job) {
  const bool cmyk = job.channels == 4;
  if (!cmyk && job.channels != 3) return false;
  if (pixels.size() < static_cast<size_t>(job.pixel_count) * job.channels) return false;
  std::vector<uint8_t> profile;
  if (!read_icc_profile_segments(segments, profile)) return false;
  if (!transform_pixels_to_srgb(profile.data(), profile.size(), cmyk ? IccPixels::kCmykInverted : IccPixels::kRgb,
                                pixels.data(), job.pixel_count))
    return false;
  pixels.resize(static_cast<size_t>(job.pixel_count) * 3);
  job.channels = 3;
  job.keep_iccp = 0;
  return true;
}

