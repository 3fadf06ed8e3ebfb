/*
 * Converts RGB rows to float Y, Cb and Cr planes, halves the chroma planes under 4:2:0 and cuts
 * planes into 8x8 blocks on request. Halving starts from a box average, then compares what the
 * decoder would rebuild from it with the full plane and corrects the difference. Width and height
 * must be at least 1, because the edge clamps use width - 1 and height - 1.
 */
#include "core/jpg/jpeg_color_planes.h"

#include <algorithm>

namespace jpegenc {
namespace {

float at(const SamplePlane& p, int64_t x, int64_t y) {
  x = std::clamp<int64_t>(x, 0, p.width - 1);
  y = std::clamp<int64_t>(y, 0, p.height - 1);
  return p.samples[static_cast<size_t>(y) * p.width + x];
}

// What libjpeg's decoder makes of a halved plane: the triangle ("fancy") upsampling, 9/16 of the
// nearest sample, 3/16 of each of the two next ones and 1/16 of the diagonal one.
void upsample_like_decoder(const SamplePlane& half, uint32_t width, uint32_t height, std::vector<float>& full) {
  full.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    // Even positions lean towards the previous half sample and odd ones towards the next: y = 4
    // uses 2 and 1, y = 5 uses 2 and 3.
    const int64_t cy = y / 2, ny = (y & 1) ? cy + 1 : cy - 1;
    for (uint32_t x = 0; x < width; ++x) {
      const int64_t cx = x / 2, nx = (x & 1) ? cx + 1 : cx - 1;
      full[static_cast<size_t>(y) * width + x] =
          (9 * at(half, cx, cy) + 3 * at(half, nx, cy) + 3 * at(half, cx, ny) + at(half, nx, ny)) / 16.0f;
    }
  }
}

}  // namespace

void make_color_planes(const uint8_t* rgb, uint32_t width, uint32_t height, size_t stride,
                       ChromaMode mode, int refine_steps, std::vector<SamplePlane>& planes) {
  const size_t count = static_cast<size_t>(width) * height;
  const int plane_count = mode == ChromaMode::kGrey ? 1 : 3;
  std::vector<SamplePlane> full(plane_count);
  for (auto& p : full) {
    p.width = width;
    p.height = height;
    p.samples.resize(count);
  }
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = rgb + y * stride;
    for (uint32_t x = 0; x < width; ++x) {
      const float r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
      const size_t i = static_cast<size_t>(y) * width + x;
      // Only Y needs the shift by 128: JPEG's chroma offset of 128 and the level shift cancel, so
      // grey pixels give chroma 0.
      full[0].samples[i] = 0.299f * r + 0.587f * g + 0.114f * b - 128.0f;
      if (plane_count == 3) {
        full[1].samples[i] = -0.168735892f * r - 0.331264108f * g + 0.5f * b;
        full[2].samples[i] = 0.5f * r - 0.418687589f * g - 0.081312411f * b;
      }
    }
  }
  if (mode == ChromaMode::k420) {
    for (int c = 1; c < 3; ++c) {
      SamplePlane half;
      half.width = (width + 1) / 2;
      half.height = (height + 1) / 2;
      half.samples.resize(static_cast<size_t>(half.width) * half.height);
      for (uint32_t y = 0; y < half.height; ++y) {
        // An odd size repeats the last line: height 5 gives 3 half rows, and the last one averages
        // row 4 with itself.
        const uint32_t y0 = 2 * y, y1 = std::min(2 * y + 1, height - 1);
        for (uint32_t x = 0; x < half.width; ++x) {
          const uint32_t x0 = 2 * x, x1 = std::min(2 * x + 1, width - 1);
          const auto& s = full[c].samples;
          half.samples[static_cast<size_t>(y) * half.width + x] =
              0.25f * (s[static_cast<size_t>(y0) * width + x0] + s[static_cast<size_t>(y0) * width + x1] +
                       s[static_cast<size_t>(y1) * width + x0] + s[static_cast<size_t>(y1) * width + x1]);
        }
      }
      // Refine the halved plane so that the decoder's upsampling of it comes closer to the full
      // plane: a few steps that add back the box average of what the upsampling misses.
      std::vector<float> up;
      for (int step = 0; step < refine_steps; ++step) {
        upsample_like_decoder(half, width, height, up);
        for (uint32_t y = 0; y < half.height; ++y) {
          const uint32_t y0 = 2 * y, y1 = std::min(2 * y + 1, height - 1);
          for (uint32_t x = 0; x < half.width; ++x) {
            const uint32_t x0 = 2 * x, x1 = std::min(2 * x + 1, width - 1);
            const auto& s = full[c].samples;
            // The corrections in a step are measured against the same up, so the order of the
            // samples does not matter. Four misses of 2 add up to 8 and raise the sample by 2.
            float miss = 0;
            for (uint32_t yy : {y0, y1})
              for (uint32_t xx : {x0, x1}) miss += s[static_cast<size_t>(yy) * width + xx] - up[static_cast<size_t>(yy) * width + xx];
            float& v = half.samples[static_cast<size_t>(y) * half.width + x];
            v = std::clamp(v + 0.25f * miss, -128.0f, 127.0f);
          }
        }
      }
      // The chroma plane now has its own smaller width and height, so later code must take sizes
      // from each plane, not from the image.
      full[c] = std::move(half);
    }
  }
  planes.swap(full);
}

void extract_block(const SamplePlane& plane, uint32_t bx, uint32_t by, float block[64]) {
  for (uint32_t y = 0; y < 8; ++y) {
    // For a plane 10 wide, block column 1 reads columns 8 and 9, then 9 six more times.
    const uint32_t sy = std::min(by * 8 + y, plane.height - 1);
    const float* row = plane.samples.data() + static_cast<size_t>(sy) * plane.width;
    for (uint32_t x = 0; x < 8; ++x) block[y * 8 + x] = row[std::min(bx * 8 + x, plane.width - 1)];
  }
}

}  // namespace jpegenc
