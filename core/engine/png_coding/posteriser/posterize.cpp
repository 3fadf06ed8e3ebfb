#include "core/engine/png_coding/posteriser/posterize.h"

#include <cstddef>

#include "core/engine/job.h"
#include "core/engine/png_coding/transparent_pixels.h"

const PosterizeStep& posterize_step(uint8_t quality) {
  for (const PosterizeStep& row : kPosterizeSteps) {
    if (quality >= row.min_quality) return row;
  }
  return kPosterizeSteps[sizeof(kPosterizeSteps) / sizeof(kPosterizeSteps[0]) - 1];
}

namespace {

// Sierra three-row kernel over the stored errors of one channel; each pointer is at column x.
inline int32_t sierra_sum(const int32_t* cur, const int32_t* prev, const int32_t* prev2) {
  return 5 * cur[-4] + 3 * cur[-8] + 2 * prev[-8] + 4 * prev[-4] + 5 * prev[0] + 4 * prev[4] +
         2 * prev[8] + 2 * prev2[-4] + 3 * prev2[0] + 2 * prev2[4];
}

void diffuse(uint8_t* pixels, uint32_t width, uint32_t height, const PosterizeStep& p) {
  // Two entries of margin on each side keep the kernel free of edge tests; they stay zero.
  const size_t row_entries = (static_cast<size_t>(width) + 4) * 4;
  std::vector<int32_t> rows(row_entries * 3, 0);
  int32_t* cur = rows.data();
  int32_t* prev = cur + row_entries;
  int32_t* prev2 = prev + row_entries;
  const size_t stride = static_cast<size_t>(width) * 4;

  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + y * stride;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* px = row + static_cast<size_t>(x) * 4;
      const size_t at = (static_cast<size_t>(x) + 2) * 4;
      for (int c = 0; c < 4; ++c) {
        const int32_t v = px[c];
        int32_t& slot = cur[at + c];
        if (v == 0 || v == 255) {
          slot = 0;
          continue;
        }
        int32_t e_sum = sierra_sum(cur + at + c, prev + at + c, prev2 + at + c);
        e_sum += e_sum >= 0 ? p.offset : -p.offset;
        const int32_t d = (e_sum / p.divisor) / 256;
        const int32_t up = y ? px[c - static_cast<ptrdiff_t>(stride)] : 0;
        const int32_t left = x ? px[c - 4] : 0;
        const int32_t avg = (up + left) >> 1;
        int32_t q;
        if (c < 3) {
          const int32_t s = v + d - avg + p.bias;
          q = s - s % p.step + avg;
        } else {
          // Alpha moves by steps of 2 only, whatever the quality.
          const int32_t s = v + d - avg + 1;
          q = s - s % 2 + avg;
        }
        if (q >= 0 && q <= 255) {
          px[c] = static_cast<uint8_t>(q);
          slot = (v - q) * 256;
        } else {
          slot = 0;
        }
      }
    }
    int32_t* oldest = prev2;
    prev2 = prev;
    prev = cur;
    cur = oldest;
  }
}

// Fills transparent pixels with a fading blend of the colours to their left and above, which the
// Average predictor then sees as a smooth area.
void smear_transparent(uint8_t* pixels, uint32_t width, uint32_t height) {
  const size_t stride = static_cast<size_t>(width) * 4;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + y * stride;
    uint8_t carry[3] = {0, 0, 0};
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* px = row + static_cast<size_t>(x) * 4;
      if (px[3] != 0) {
        for (int c = 0; c < 3; ++c) carry[c] = px[c];
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        // The first row has nothing above, so it only fades the carried colour.
        const unsigned mixed = y ? (px[c - static_cast<ptrdiff_t>(stride)] + carry[c]) >> 1u
                                 : carry[c] >> 1u;
        carry[c] = static_cast<uint8_t>(mixed);
        px[c] = carry[c];
      }
    }
  }
}

}  // namespace

void posterize(std::vector<uint8_t>& image, Job& job) {
  if (job.quality_unset) job.quality = kDefaultPosterizeQuality;
  const size_t needed = static_cast<size_t>(job.width) * job.height * 4;
  if (needed == 0 || image.size() < needed) return;

  diffuse(image.data(), job.width, job.height, posterize_step(job.quality));

  if (job.single_alpha) {
    choose_key_color(image, job);
  } else if (job.keep_alpha) {
    smear_transparent(image.data(), job.width, job.height);
  }
}
