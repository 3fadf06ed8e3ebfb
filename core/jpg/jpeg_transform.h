// Lossless transformations of a whole JPEG stream in the coefficient domain: the rotations and
// flips that apply an Exif orientation, and the drop of the chroma components.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum class JpegTransform : uint8_t {
  none,
  flip_h,
  flip_v,
  transpose,
  transverse,
  rot_90,
  rot_180,
  rot_270,
};

// The transform that turns a picture stored with this Exif orientation upright (0 and 1: none).
JpegTransform transform_for_orientation(unsigned orientation);

// Whether the transform can keep every edge block: flips along an axis need the image size on
// that axis to be a whole number of iMCUs (imcu_width x imcu_height pixels).
bool transform_is_perfect(JpegTransform transform, uint32_t width, uint32_t height,
                          uint32_t imcu_width, uint32_t imcu_height);

// Transforms the stream into out (a complete JPEG without APP segments). grey keeps only the
// luminance of a YCbCr image; trim drops the partial edge blocks a flip cannot keep, otherwise a
// transform that is not perfect is refused. Returns false, with out empty, on any failure.
bool transform_jpeg(const uint8_t* data, size_t size, JpegTransform transform, bool grey,
                    bool trim, std::vector<uint8_t>& out);
