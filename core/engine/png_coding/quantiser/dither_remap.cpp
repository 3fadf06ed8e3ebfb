/*
 * Turns an image given as one colour entry per pixel into palette indices. The entry number is the
 * shared key: it selects the perceptual colour in entry_lab and the nearest palette index in
 * guess. measure_activity must run first, since remap_dithered turns its bytes into strengths
 * through dither_strength. When time runs out, map_to_nearest completes the remaining rows.
 */
#include "core/engine/png_coding/quantiser/dither_remap.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/engine/deadline.h"
#include "core/engine/png_coding/quantiser/nearest_colour.h"

namespace {
constexpr uint32_t kFlatRadius = 2;  // flat means one colour over 5 x 5 pixels
}  // namespace

void measure_activity(const std::vector<uint32_t>& pixel_entry, const std::vector<LabColour>& entry_lab,
                      uint32_t width, uint32_t height, std::vector<uint8_t>& activity) {
  const size_t w = width;
  activity.assign(w * height, 0);
  // A pixel is flat when its whole 5 x 5 window has its colour: one row-wise pass marks the pixels
  // whose five-pixel row span is one colour, a column-wise check combines five such rows.
  std::vector<uint8_t> row_flat(w * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* row = pixel_entry.data() + y * w;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t x0 = x >= kFlatRadius ? x - kFlatRadius : 0;
      const uint32_t x1 = x + kFlatRadius < width ? x + kFlatRadius : width - 1;
      bool same = true;
      for (uint32_t nx = x0; nx <= x1 && same; ++nx) same = row[nx] == row[x];
      row_flat[y * w + x] = same;
    }
  }
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t y0 = y ? y - 1 : 0, y1 = y + 1 < height ? y + 1 : y;
    const uint32_t fy0 = y >= kFlatRadius ? y - kFlatRadius : 0;
    const uint32_t fy1 = y + kFlatRadius < height ? y + kFlatRadius : height - 1;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t own = pixel_entry[y * w + x];
      bool flat = true;
      // row_flat only says that a row's span matches its own middle pixel, so the middle pixels
      // must also equal this one; otherwise horizontal stripes would pass as flat.
      for (uint32_t ny = fy0; ny <= fy1 && flat; ++ny) flat = row_flat[ny * w + x] && pixel_entry[ny * w + x] == own;
      if (flat) continue;
      // The distance uses only the eight direct neighbours, a smaller window than the flatness
      // test. A pixel whose only differing colour lies two pixels away gets distance 0.
      const uint32_t x0 = x ? x - 1 : 0, x1 = x + 1 < width ? x + 1 : x;
      const LabColour& c = entry_lab[own];
      float most = 0;
      for (uint32_t ny = y0; ny <= y1; ++ny) {
        for (uint32_t nx = x0; nx <= x1; ++nx) {
          const uint32_t other = pixel_entry[ny * w + nx];
          if (other != own) most = std::max(most, lab_distance2(c, entry_lab[other]));
        }
      }
      const float scaled = std::sqrt(most) * 1000.0f;
      // The lower bound of 1 keeps such pixels apart from flat ones, which hold 0. A distance of
      // 0.05 is stored as 50, and 0.3 is cut to 255.
      activity[y * w + x] = static_cast<uint8_t>(std::clamp(scaled, 1.0f, 255.0f));
    }
  }
}

float dither_strength(uint8_t activity, const DitherSettings& s) {
  if (activity == 0 || activity >= s.edge) return 0.0f;
  if (activity <= s.smooth) return s.level;
  // Reached only with smooth < activity < edge, so the divisor is positive. With the defaults,
  // activity 55 gives 0.8 * 45 / 90 = 0.4.
  return s.level * static_cast<float>(s.edge - activity) / static_cast<float>(s.edge - s.smooth);
}

void remap_dithered(const std::vector<uint32_t>& pixel_entry, const std::vector<LabColour>& entry_lab,
                    const std::vector<uint8_t>& guess, const std::vector<uint8_t>& activity,
                    const std::vector<LabColour>& palette, uint32_t width, uint32_t height,
                    uint32_t frame_height, const DitherSettings& settings, std::vector<uint8_t>& index_image,
                    uint64_t deadline_ns) {
  const size_t w = width;
  index_image.assign(w * height, 0);
  // An empty palette leaves every index 0. Indices are stored in bytes, so a palette may have at
  // most 256 colours.
  if (palette.empty()) return;
  const NearestColour nearest(palette);
  float strength[256];
  for (int a = 0; a < 256; ++a) strength[a] = dither_strength(static_cast<uint8_t>(a), settings);

  // Error rows with one entry of margin on each side: this row's and the next one's.
  std::vector<LabColour> rows(2 * (w + 2), LabColour{{0, 0, 0, 0}});
  // Both pointers skip the left margin, so index -1 and index w are valid targets for error at the
  // row's ends.
  LabColour* cur = rows.data() + 1;
  LabColour* next = rows.data() + (w + 2) + 1;
  const float bound = settings.max_error;
  const size_t frame_step = static_cast<size_t>(frame_height) * w;
  for (uint32_t y = 0; y < height; ++y) {
    // Rows above y keep their dithered indices, and unchanged pixels further down can still copy
    // from them.
    if (deadline_passed(deadline_ns)) return map_to_nearest(pixel_entry, guess, width, height, frame_height, y, index_image);
    const bool later_frame = frame_height != 0 && y >= frame_height;
    if (later_frame && y % frame_height == 0) {
      std::fill(cur - 1, cur + w + 1, LabColour{{0, 0, 0, 0}});
      std::fill(next - 1, next + w + 1, LabColour{{0, 0, 0, 0}});
    }
    const bool forward = (y & 1) == 0;
    const ptrdiff_t step = forward ? 1 : -1;
    for (uint32_t i = 0; i < width; ++i) {
      const size_t x = forward ? i : width - 1 - i;
      const size_t p = y * w + x;
      const uint32_t entry = pixel_entry[p];
      // An unchanged pixel drops the error carried to it and passes none on. The index it copies
      // is final, because the frame before has been walked completely.
      if (later_frame && pixel_entry[p - frame_step] == entry) {
        index_image[p] = index_image[p - frame_step];
        cur[x] = LabColour{{0, 0, 0, 0}};
        continue;
      }
      const LabColour& source = entry_lab[entry];
      const float s = source.v[3] > 0 ? strength[activity[p]] : 0.0f;
      LabColour want = source;
      LabColour& carried = cur[x];
      if (s > 0) {
        // The bound applies before the strength: a carried 0.2 is cut to 0.08 and, at strength
        // 0.8, adds 0.064.
        for (int d = 0; d < 4; ++d) want.v[d] += s * std::clamp(carried.v[d], -bound, bound);
      }
      carried = LabColour{{0, 0, 0, 0}};
      const uint32_t k = nearest.find(want, guess[entry]);
      index_image[p] = static_cast<uint8_t>(k);
      // A pixel that is not dithered ends the diffusion: it neither uses the error that reached it
      // nor hands any on.
      if (s <= 0) continue;
      float e[4];
      // The strength scales the error again on the way out. At 0.8 an error of 0.05 leaves as
      // 0.04, of which 0.0175 goes to the next pixel in the row.
      for (int d = 0; d < 4; ++d) e[d] = s * (want.v[d] - palette[k].v[d]);
      const ptrdiff_t xi = static_cast<ptrdiff_t>(x);
      for (int d = 0; d < 4; ++d) {
        // The weights add up to 1 and are mirrored by step, so error lands only on pixels not yet
        // walked.
        cur[xi + step].v[d] += e[d] * (7.0f / 16.0f);
        next[xi - step].v[d] += e[d] * (3.0f / 16.0f);
        next[xi].v[d] += e[d] * (5.0f / 16.0f);
        next[xi + step].v[d] += e[d] * (1.0f / 16.0f);
      }
    }
    // The margins collect error that falls off the row's ends; it is dropped.
    std::swap(cur, next);
    // The two buffers take turns, and the one collecting for the following row must start at zero
    // because error is added to it.
    std::fill(next - 1, next + w + 1, LabColour{{0, 0, 0, 0}});
    cur[-1] = LabColour{{0, 0, 0, 0}};
    cur[static_cast<ptrdiff_t>(w)] = LabColour{{0, 0, 0, 0}};
  }
}

void map_to_nearest(const std::vector<uint32_t>& pixel_entry, const std::vector<uint8_t>& nearest, uint32_t width,
                    uint32_t height, uint32_t frame_height, uint32_t first_row, std::vector<uint8_t>& index_image) {
  const size_t w = width;
  index_image.resize(w * height);
  const size_t frame_step = static_cast<size_t>(frame_height) * w;
  // Ascending order matters: the index in the frame before must be settled before it is copied, so
  // a pixel that stays unchanged keeps one index through all frames.
  for (size_t p = size_t(first_row) * w; p < w * height; ++p) {
    const uint32_t entry = pixel_entry[p];
    // The test on p keeps the subtraction from going below zero in the first frame. With width 4
    // and frame height 10, pixel 45 looks back at pixel 5.
    const bool later_frame = frame_height != 0 && p >= frame_step;
    index_image[p] = later_frame && pixel_entry[p - frame_step] == entry ? index_image[p - frame_step] : nearest[entry];
  }
}
