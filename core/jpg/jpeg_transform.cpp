/*
 * Turns an Exif orientation into a lossless transform, tells whether the image's block grid allows
 * it, and runs it through TurboJPEG. The enum value from transform_for_orientation can be tested
 * with transform_is_perfect before transform_jpeg does the work. Without trim, the library
 * enforces the same edge rule itself, so a transform that was not tested beforehand fails instead
 * of losing pixels.
 */
#include "core/jpg/jpeg_transform.h"

#include <memory>

#include <turbojpeg.h>

namespace {

struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct BufferFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

int library_operation(JpegTransform transform) {
  switch (transform) {
    case JpegTransform::none: return TJXOP_NONE;
    case JpegTransform::flip_h: return TJXOP_HFLIP;
    case JpegTransform::flip_v: return TJXOP_VFLIP;
    case JpegTransform::transpose: return TJXOP_TRANSPOSE;
    case JpegTransform::transverse: return TJXOP_TRANSVERSE;
    case JpegTransform::rot_90: return TJXOP_ROT90;
    case JpegTransform::rot_180: return TJXOP_ROT180;
    case JpegTransform::rot_270: return TJXOP_ROT270;
  }
  return TJXOP_NONE;
}

}  // namespace

JpegTransform transform_for_orientation(unsigned orientation) {
  switch (orientation) {
    case 2: return JpegTransform::flip_h;
    case 3: return JpegTransform::rot_180;
    case 4: return JpegTransform::flip_v;
    case 5: return JpegTransform::transpose;
    case 6: return JpegTransform::rot_90;
    case 7: return JpegTransform::transverse;
    case 8: return JpegTransform::rot_270;
    default: return JpegTransform::none;
  }
}

bool transform_is_perfect(JpegTransform transform, uint32_t width, uint32_t height,
                          uint32_t imcu_width, uint32_t imcu_height) {
  // A zero iMCU size counts as not whole, which also avoids a division by zero. With 16-pixel
  // iMCUs a width of 1600 is whole (100 x 16), but 1608 leaves 8 pixels over and rules out flip_h.
  bool whole_columns = imcu_width && width % imcu_width == 0;
  bool whole_rows = imcu_height && height % imcu_height == 0;
  switch (transform) {
    // Mirroring left-right moves the partial right column to the left edge.
    case JpegTransform::flip_h:
    case JpegTransform::rot_270: return whole_columns;
    // Mirroring top-bottom moves the partial bottom row to the top edge.
    case JpegTransform::flip_v:
    // A quarter turn is a transpose plus one flip, so it depends on a single source axis: here the
    // bottom row of the source becomes the left edge.
    case JpegTransform::rot_90: return whole_rows;
    case JpegTransform::transverse:
    case JpegTransform::rot_180: return whole_columns && whole_rows;
    case JpegTransform::none:
    case JpegTransform::transpose: return true;
  }
  return true;
}

bool transform_jpeg(const uint8_t* data, size_t size, JpegTransform transform, bool grey,
                    bool trim, std::vector<uint8_t>& out) {
  out.clear();
  // unsigned long has 32 bits on some platforms, where the cast below would cut a larger size
  // short.
  if (!data || size == 0 || size > 0xFFFFFFFFu) return false;
  std::unique_ptr<void, HandleCloser> handle(tjInitTransform());
  if (!handle) return false;
  tjtransform request{};
  request.op = library_operation(transform);
  // TJXOPT_COPYNONE is what leaves the APP segments out of the result.
  request.options = TJXOPT_COPYNONE | (trim ? TJXOPT_TRIM : TJXOPT_PERFECT) | (grey ? TJXOPT_GRAY : 0);
  unsigned char* result = nullptr;
  unsigned long result_size = 0;
  int status = tjTransform(handle.get(), data, static_cast<unsigned long>(size), 1, &result,
                           &result_size, &request, 0);
  // Takes ownership before the status is looked at, so a buffer the library allocated is freed on
  // the failure path too.
  std::unique_ptr<unsigned char, BufferFree> owned(result);
  if (status != 0 || !result || result_size == 0) return false;
  out.assign(result, result + result_size);
  return true;
}
