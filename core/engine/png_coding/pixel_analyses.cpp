/*
 * Walks the decoded pixels and the source palette and leaves the findings in the Job, where later
 * steps here read them. analyse_alpha supplies translucent_count and single_alpha to
 * choose_color_type, which also needs the verdict of test_grey, sets the colour limit and then
 * runs count_colors. analyse_texture has to follow, because it weighs its percentages against
 * color_count, color_count_limit and transparent_percent. Several fields are only cleared or added
 * to, so the Job must arrive with their starting values in place.
 */
#include "core/engine/png_coding/pixel_analyses.h"

#include <lodepng.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "core/engine/job.h"

namespace {

// Pixels the buffer really holds, so a short buffer can never be over-read.
size_t usable_pixels(const std::vector<uint8_t>& rgba, const Job& job) {
  return std::min<size_t>(job.pixel_count, rgba.size() / 4);
}

// Rounds down, so 9 of 1000 pixels give 0. The divisor is the image's pixel count even when a
// short buffer let fewer pixels be walked.
uint64_t percent_of(uint64_t count, const Job& job) {
  if (count == 0 || job.pixel_count == 0) return 0;
  return count * 100 / job.pixel_count;
}

bool same_rgb(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

int rgb_sum(const uint8_t* p) { return int(p[0]) + p[1] + p[2]; }

uint32_t pack(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

void capture_source_palette(const LodePNGState& state, Job& job) {
  const LodePNGColorMode& color = state.info_png.color;
  if (color.colortype == LCT_PALETTE && color.palette != nullptr) {
    uint32_t sum = 0;
    for (size_t i = 0; i < color.palettesize; ++i) {
      const unsigned char* entry = color.palette + 4 * i;
      // The colour stored in a fully transparent entry is left out, so it cannot alter the sum.
      if (entry[3] != 0) sum += uint32_t(entry[0]) + entry[1] + entry[2] + entry[3];
    }
    job.source_palette_size = uint16_t(color.palettesize);
    job.source_palette_sum = sum;
  }
  // Set for every input: it tells that the capture ran, not that a palette was found.
  job.source_palette_captured = 1;
}

void count_palette_alpha(const LodePNGState& state, Job& job) {
  const LodePNGColorMode& color = state.info_png.color;
  if (color.colortype != LCT_PALETTE || job.trns_length == 0 || color.palette == nullptr) return;
  uint16_t count = 0;
  for (size_t i = 0; i < color.palettesize; ++i) {
    if (color.palette[4 * i + 3] != 255) ++count;
  }
  job.trns_length = count;
}

// Can only clear is_grey, so the flag must be set beforehand. The first coloured pixel ends the
// walk.
void test_grey(const std::vector<uint8_t>& rgba, Job& job) {
  const size_t n = usable_pixels(rgba, job);
  const uint8_t* p = rgba.data();
  for (size_t i = 0; i < n; ++i, p += 4) {
    // The colour under a fully transparent pixel counts only when noalpha is set.
    if (!job.noalpha && p[3] == 0) continue;
    if (p[0] != p[1] || p[1] != p[2]) {
      job.is_grey = 0;
      return;
    }
  }
}

void analyse_alpha(const std::vector<uint8_t>& rgba, Job& job) {
  const size_t n = usable_pixels(rgba, job);
  uint64_t transparent = job.transparent_percent;  // a count until the end of the walk
  bool any = false;
  bool same_alpha = true;
  uint8_t first_alpha = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t a = rgba[4 * i + 3];
    if (a == 255) continue;
    if (a == 0) ++transparent;
    ++job.translucent_count;
    if (a <= 250) job.near_opaque = 0;
    if (!any) {
      first_alpha = a;
      any = true;
    } else if (a != first_alpha) {
      same_alpha = false;
    }
  }
  if (job.translucent_count != 0) {
    job.single_alpha = same_alpha ? 1 : 0;
    const uint64_t percent = percent_of(job.translucent_count, job);
    // A share that rounds down to 0 is stored as 3, so the field still shows that translucent
    // pixels exist: 5 of 1000 gives 3, 20 of 1000 gives 2.
    job.translucent_percent = percent == 0 ? 3 : uint8_t(percent);
  } else {
    job.single_alpha = 0;
  }
  job.transparent_percent = percent_of(transparent, job);
  if (job.near_opaque) job.near_opaque = job.pixel_count <= 100 ? 1 : 0;
}

void choose_color_type(const std::vector<uint8_t>& rgba, const LodePNGState& state, Job& job) {
  const bool palette_input = state.info_png.color.colortype == LCT_PALETTE;
  if (job.plte_length > 2) {
    job.plte_length = palette_input ? uint16_t(state.info_png.color.palettesize) : 0;
  }
  const bool translucent = job.translucent_count != 0;
  if (job.is_grey) {
    job.color_type = (translucent && !job.single_alpha) ? 4 : 0;
    // The limit must be set before count_colors, which stops beyond it; 257 still lets a count
    // above 256 be told apart.
    job.color_count_limit = translucent ? 257 : 96;
  } else if (job.plte_length != 0) {
    job.color_type = 3;
    job.color_count_limit = 256;
  } else {
    job.color_type = (translucent && !job.single_alpha) ? 6 : 2;
  }
  count_colors(rgba, job);
  // Grey with alpha (4) also becomes a palette here, while plain grey (0) stays. A count of 0
  // changes nothing.
  if (job.color_count >= 1 && job.color_count <= 256 && job.color_type != LCT_GREY && job.color_type != LCT_PALETTE) {
    job.color_type = 3;
  }
}

void count_colors(const std::vector<uint8_t>& rgba, Job& job) {
  const size_t n = usable_pixels(rgba, job);
  std::unordered_set<uint32_t> all;
  std::unordered_set<uint32_t> visible;  // alpha above 40
  all.reserve(std::min<size_t>(job.color_count_limit + 2, 1u << 16));
  bool have_previous = false;
  uint32_t previous = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t key = pack(&rgba[4 * i]);
    // Runs of one colour change neither set.
    if (have_previous && key == previous) continue;
    have_previous = true;
    previous = key;
    all.insert(key);
    // Stops before the colour past the limit reaches visible. With limit 96 and many opaque
    // colours, all ends at 97 but visible at 96, so a reader must test for count >= limit.
    if (all.size() > job.color_count_limit) break;
    if ((key & 0xFF) > 40) visible.insert(key);
  }
  job.color_count = uint32_t(job.mode == kModeLossless ? all.size() : visible.size());
}

void analyse_texture(const std::vector<uint8_t>& rgba, Job& job) {
  job.gradient_percent = 0;
  job.changed_percent = 0;
  job.repeat_percent = 0;
  job.near_first_percent = 0;
  const size_t width = job.width;
  // Only complete rows present in the buffer are walked; the lower bound of 1 avoids dividing by a
  // zero width.
  const size_t height = usable_pixels(rgba, job) / std::max<size_t>(width, 1);
  uint64_t gradient = 0, changed = 0, repeat = 0, near_first = 0;
  bool seen = false;
  int first_sum = 0;
  job.first_visible_color[0] = job.first_visible_color[1] = job.first_visible_color[2] = 255;
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      const uint8_t* p = &rgba[4 * (y * width + x)];
      const int sum = rgb_sum(p);
      if (p[3] != 0) {
        if (!seen) {
          seen = true;
          job.first_visible_color[0] = p[0];
          job.first_visible_color[1] = p[1];
          job.first_visible_color[2] = p[2];
          first_sum = sum;
        }
        if (std::abs(sum - first_sum) <= 9) ++near_first;
      }
      auto near_but_different = [&](const uint8_t* q) {
        return !same_rgb(p, q) && std::abs(sum - rgb_sum(q)) <= 3;
      };
      bool near = false;
      // Looks up to four pixels right, then down, for a slightly different colour: sums 300 and
      // 303 match, 300 and 304 do not, and equal colours never do.
      for (size_t k = 1; k <= 4 && !near && x + k < width; ++k) near = near_but_different(p + 4 * k);
      for (size_t k = 1; k <= 4 && !near && y + k < height; ++k) near = near_but_different(p + 4 * k * width);
      if (near) ++gradient;
      // A pixel counts as repeat or changed, never both. Without a right or lower neighbour it
      // cannot be changed, so the two shares need not add up to 100.
      if (y + 1 < height && same_rgb(p, p + 4 * width)) {
        ++repeat;
      } else if (x + 1 < width) {
        if (same_rgb(p, p + 4)) {
          ++repeat;
        } else if (y + 1 < height) {
          ++changed;
        }
      }
    }
  }
  job.gradient_percent = percent_of(gradient, job);
  job.repeat_percent = percent_of(repeat, job);
  job.changed_percent = percent_of(changed, job);
  job.near_first_percent = percent_of(near_first, job);

  const uint32_t colors = job.color_count;
  if (colors >= 1 && colors <= 16) {
    job.few_colors = 1;
    job.photo_like = 0;
  }
  // Signed arithmetic keeps the difference right when transparent pixels outweigh changed ones.
  // Changed 90 with transparent 10 gives 80 and passes; with transparent 20 it gives 70 and fails.
  if (colors >= 1 && colors >= job.color_count_limit && job.repeat_percent < job.changed_percent &&
      int64_t(job.changed_percent) - int64_t(job.transparent_percent) > 72) {
    job.photo_like = 1;
  }
  // choose_mode uses the same threshold to keep an automatic-mode image lossless.
  if (job.gradient_percent > 95) {
    job.keep_alpha = 0;
    job.noalpha = 1;
  }
}
