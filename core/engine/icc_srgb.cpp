#include "core/engine/icc_srgb.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <lcms2.h>
#include <png.h>

#include "core/engine/job.h"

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
  if (!profile || size == 0 || size > 0xFFFFFFFFu) return false;
  ProfileHandle source(cmsOpenProfileFromMem(profile, static_cast<cmsUInt32Number>(size)));
  if (!source) return false;
  ProfileHandle srgb(cmsCreate_sRGBProfile());
  if (!srgb) return false;
  TransformHandle transform(cmsCreateTransform(source.get(), in_format, srgb.get(), out_format, INTENT_PERCEPTUAL, 0));
  if (!transform) return false;
  // Output never overtakes input (3 or 4 bytes out per 3 or 4 bytes in), so one buffer serves both.
  constexpr size_t kChunk = size_t(1) << 30;  // cmsDoTransform counts pixels in 32 bits
  const size_t in_bytes = T_BYTES(in_format) * (T_CHANNELS(in_format) + T_EXTRA(in_format));
  const size_t out_bytes = T_BYTES(out_format) * (T_CHANNELS(out_format) + T_EXTRA(out_format));
  for (size_t done = 0; done < count; done += kChunk) {
    const size_t n = std::min(kChunk, count - done);
    cmsDoTransform(transform.get(), pixels + done * in_bytes, pixels + done * out_bytes, static_cast<cmsUInt32Number>(n));
  }
  return true;
}

struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t offset;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (count > source->size - source->offset) png_error(png, "read past the end");
  std::memcpy(out, source->data + source->offset, count);
  source->offset += count;
}

// libpng prints nothing of ours: an error only ends the read, a warning is dropped.
void silent_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void silent_warning(png_structp, png_const_charp) {}

// libpng reader whose error exit returns here; the frame holds plain pointers only.
bool read_iccp(MemorySource* source, std::vector<uint8_t>* profile) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, silent_error, silent_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, source, read_from_memory);
  // The profile precedes the image data, so the chunks before it are all that is needed.
  png_read_info(png, info);
  png_charp name = nullptr;
  int compression = 0;
  png_bytep data = nullptr;
  png_uint_32 length = 0;
  bool found = png_get_iCCP(png, info, &name, &compression, &data, &length) != 0 && data && length > 0;
  if (found) profile->assign(data, data + length);
  png_destroy_read_struct(&png, &info, nullptr);
  return found;
}

}  // namespace

bool convert_png_to_srgb(const uint8_t* profile, size_t profile_size, std::vector<uint8_t>& rgba, Job& job) {
  if (rgba.size() < static_cast<size_t>(job.pixel_count) * 4) return false;
  if (!transform_in_place(profile, profile_size, TYPE_RGBA_8, TYPE_RGBA_8, rgba.data(), job.pixel_count)) return false;
  job.keep_iccp = 0;
  return true;
}

bool transform_pixels_to_srgb(const uint8_t* profile, size_t profile_size, IccPixels format, uint8_t* pixels,
                              size_t count) {
  switch (format) {
    case IccPixels::kRgb:
      return transform_in_place(profile, profile_size, TYPE_RGB_8, TYPE_RGB_8, pixels, count);
    case IccPixels::kRgba:
      return transform_in_place(profile, profile_size, TYPE_RGBA_8, TYPE_RGBA_8, pixels, count);
    case IccPixels::kCmykInverted:
      return transform_in_place(profile, profile_size, TYPE_CMYK_8_REV, TYPE_RGB_8, pixels, count);
  }
  return false;
}

bool read_png_icc_profile(const std::vector<uint8_t>& png, std::vector<uint8_t>& profile) {
  profile.clear();
  if (png.empty()) return false;
  MemorySource source{png.data(), png.size(), 0};
  return read_iccp(&source, &profile);
}

bool convert_png_to_srgb(const std::vector<uint8_t>& png, std::vector<uint8_t>& rgba, Job& job) {
  std::vector<uint8_t> profile;
  if (!read_png_icc_profile(png, profile)) return false;
  return convert_png_to_srgb(profile.data(), profile.size(), rgba, job);
}
