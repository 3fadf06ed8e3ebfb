/*
 * Finds an embedded ICC profile, joined from JPEG APP2 segments or read from a PNG's iCCP chunk,
 * and rewrites the pixel buffer in sRGB with Little CMS. Both converters check the buffer size,
 * run transform_in_place and touch the job only once that has succeeded. Since the checks that can
 * fail come before the first pixel is written, a false result leaves pixels and job unchanged.
 */
#include "core/jpg/icc_srgb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <lcms2.h>
#include <png.h>

#include "core/png/job.h"

namespace {

struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;
using TransformHandle = std::unique_ptr<void, TransformDeleter>;

// Transforms count pixels in place from the profile's space to sRGB; false when the profile
// cannot be read or does not describe pixels of the input format.
bool transform_in_place(const uint8_t* profile, size_t size, cmsUInt32Number in_format, cmsUInt32Number out_format,
                        uint8_t* pixels, size_t count) {
  // cmsOpenProfileFromMem takes a 32-bit size, so a larger one is refused before the cast could
  // cut it short.
  if (!profile || size == 0 || size > 0xFFFFFFFFu) return false;
  ProfileHandle source(cmsOpenProfileFromMem(profile, static_cast<cmsUInt32Number>(size)));
  if (!source) return false;
  ProfileHandle srgb(cmsCreate_sRGBProfile());
  if (!srgb) return false;
  // Creation fails when the profile's colour space does not fit in_format, for example a grey
  // profile with RGB pixels. With flags 0 lcms does not write the extra channel, so alpha in the
  // shared RGBA buffer stays as it was.
  TransformHandle transform(cmsCreateTransform(source.get(), in_format, srgb.get(), out_format, INTENT_PERCEPTUAL, 0));
  if (!transform) return false;
  // Output never overtakes input (3 or 4 bytes out per 3 or 4 bytes in), so one buffer serves both.
  constexpr size_t kChunk = size_t(1) << 30;  // cmsDoTransform counts pixels in 32 bits
  const size_t in_bytes = T_BYTES(in_format) * (T_CHANNELS(in_format) + T_EXTRA(in_format));
  const size_t out_bytes = T_BYTES(out_format) * (T_CHANNELS(out_format) + T_EXTRA(out_format));
  // Reading and writing advance at their own rates: for CMYK, pixel 10 is read at byte 40 and
  // written at byte 30.
  for (size_t done = 0; done < count; done += kChunk) {
    const size_t n = std::min(kChunk, count - done);
    cmsDoTransform(transform.get(), pixels + done * in_bytes, pixels + done * out_bytes, static_cast<cmsUInt32Number>(n));
  }
  return true;
}

// libpng reader whose error exit returns here; the frame holds plain pointers only.
bool read_iccp(std::FILE* file, std::vector<uint8_t>* profile) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // libpng reports errors by longjmp to this point. png and info are set before setjmp and not
  // changed until they are destroyed, so both still hold their values here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  // The profile precedes the image data, so the chunks before it are all that is needed.
  png_read_info(png, info);
  png_charp name = nullptr;
  int compression = 0;
  png_bytep data = nullptr;
  png_uint_32 length = 0;
  bool found = png_get_iCCP(png, info, &name, &compression, &data, &length) != 0 && data && length > 0;
  // The data pointer belongs to info, so the bytes are copied out before the structs are
  // destroyed.
  if (found) profile->assign(data, data + length);
  png_destroy_read_struct(&png, &info, nullptr);
  return found;
}

}  // namespace

bool read_icc_profile_segments(const std::vector<JpegSegment>& segments, std::vector<uint8_t>& profile) {
  profile.clear();
  // Sequence numbers are one byte and start at 1, so 256 slots cover each index and slot 0 stays
  // empty.
  const JpegSegment* pieces[256] = {};
  int count = 0;
  for (const JpegSegment& s : segments) {
    if (s.marker != 0xE2 || s.data.size() <= 13 || std::memcmp(s.data.data(), kIccSignature, kIccSignatureSize) != 0)
      continue;
    const int sequence = s.data[12];
    const int announced = s.data[13];
    // The first piece sets the expected count and later ones must agree. Pieces may come in any
    // order: 2 of 3, 1 of 3, 3 of 3 are joined as 1, 2, 3.
    if (count == 0) count = announced;
    if (announced != count || sequence == 0 || sequence > count || pieces[sequence]) return false;
    pieces[sequence] = &s;
  }
  if (count == 0) return false;
  size_t total = 0;
  for (int i = 1; i <= count; ++i) {
    if (!pieces[i]) return false;
    total += pieces[i]->data.size() - 14;
  }
  if (total == 0) return false;
  profile.reserve(total);
  for (int i = 1; i <= count; ++i) profile.insert(profile.end(), pieces[i]->data.begin() + 14, pieces[i]->data.end());
  return true;
}

bool convert_jpeg_to_srgb(const std::vector<JpegSegment>& segments, std::vector<uint8_t>& pixels, Job& job) {
  const bool cmyk = job.channels == 4;
  if (!cmyk && job.channels != 3) return false;
  if (pixels.size() < static_cast<size_t>(job.pixel_count) * job.channels) return false;
  std::vector<uint8_t> profile;
  if (!read_icc_profile_segments(segments, profile)) return false;
  // TYPE_CMYK_8_REV makes lcms read 255 as no ink, as the inverted samples need.
  if (!transform_in_place(profile.data(), profile.size(), cmyk ? TYPE_CMYK_8_REV : TYPE_RGB_8, TYPE_RGB_8,
                          pixels.data(), job.pixel_count))
    return false;
  pixels.resize(static_cast<size_t>(job.pixel_count) * 3);
  job.channels = 3;
  job.keep_iccp = 0;
  return true;
}

bool convert_png_to_srgb(const uint8_t* profile, size_t profile_size, std::vector<uint8_t>& rgba, Job& job) {
  if (rgba.size() < static_cast<size_t>(job.pixel_count) * 4) return false;
  if (!transform_in_place(profile, profile_size, TYPE_RGBA_8, TYPE_RGBA_8, rgba.data(), job.pixel_count)) return false;
  job.keep_iccp = 0;
  return true;
}

bool read_png_icc_profile(const std::string& path, std::vector<uint8_t>& profile) {
  profile.clear();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return false;
  return read_iccp(file.get(), &profile);
}

bool convert_png_to_srgb(const std::string& path, std::vector<uint8_t>& rgba, Job& job) {
  std::vector<uint8_t> profile;
  if (!read_png_icc_profile(path, profile)) return false;
  return convert_png_to_srgb(profile.data(), profile.size(), rgba, job);
}
