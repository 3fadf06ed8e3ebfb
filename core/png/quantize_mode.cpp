#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/engine/job.h"
#include "core/png/dither_remap.h"
#include "core/png/oklab.h"
#include "core/png/median_cut.h"
#include "core/png/palette_image_encode.h"
#include "core/png/palette_refine.h"
#include "core/png/quantize.h"
#include "libs/data/lodepng/png_encoder.h"

namespace {

// At most 48 colours left of more than 2,048 would band visibly; such an image is not written.
constexpr uint32_t kFewEntries = 48;
constexpr uint32_t kRichColorCount = 2048;

float dev_param(const char* name, float fallback) {
  const char* v = std::getenv(name);
  return v ? static_cast<float>(std::atof(v)) : fallback;
}

// Reduces the image to at most target colours: the greedy start, refined by k-means, then mapped
// with masked error diffusion. False when the start keeps too few colours of a rich image.
bool quantise(const std::vector<uint8_t>& image, const Job& job, uint32_t frame_height, PaletteImage& out) {
  const size_t pixel_count = static_cast<size_t>(job.width) * job.height;
  ColourTable table;
  build_colour_table(image, pixel_count, table);
  std::vector<uint8_t> nearest;
  const std::vector<uint32_t> start = choose_greedy_palette(table, pixel_count, job.palette_target, nearest);
  if (start.size() <= kFewEntries && job.color_count > kRichColorCount) return false;

  out.palette.clear();
  out.index_image.assign(pixel_count, 0);
  // Every colour has a palette entry of its own: nothing to refine or dither.
  if (start.size() == table.rgba.size()) {
    for (uint32_t e : start) {
      const uint32_t packed = table.rgba[e];
      const uint8_t a = static_cast<uint8_t>(packed);
      out.palette.push_back(a ? static_cast<uint8_t>(packed >> 24) : 0);
      out.palette.push_back(a ? static_cast<uint8_t>(packed >> 16) : 0);
      out.palette.push_back(a ? static_cast<uint8_t>(packed >> 8) : 0);
      out.palette.push_back(a);
    }
    for (size_t p = 0; p < pixel_count; ++p) out.index_image[p] = nearest[table.pixel_entry[p]];
    return true;
  }

  const OklabConverter lab;
  std::vector<LabColour> entry_lab(table.rgba.size());
  for (size_t i = 0; i < entry_lab.size(); ++i) entry_lab[i] = lab.to_lab(table.rgba[i]);

  std::vector<uint8_t> activity;
  measure_activity(table.pixel_entry, entry_lab, job.width, job.height, activity);

  // Colours in busy places hide their error; the palette is spent where the eye would see it.
  const float busy = dev_param("TVQ_BUSY", 0.0f);
  std::vector<float> weight(table.rgba.size(), 0.0f);
  for (size_t p = 0; p < pixel_count; ++p) {
    const float a = activity[p] * 0.001f;
    weight[table.pixel_entry[p]] += 1.0f / (1.0f + busy * a * a);
  }
  const float gamma = dev_param("TVQ_GAMMA", 0.75f);
  if (gamma != 1.0f) for (float& w : weight) w = std::pow(w, gamma);

  std::vector<LabColour> palette(start.size());
  std::vector<uint8_t> pinned(start.size(), 0);
  if (dev_param("TVQ_MC", 1) > 0) {
    // Fully transparent pixels get an entry of their own that never moves.
    bool transparent = false;
    std::vector<LabColour> pts;
    std::vector<float> wts;
    for (size_t i = 0; i < entry_lab.size(); ++i) {
      if (entry_lab[i].v[3] == 0) { transparent = true; continue; }
      pts.push_back(entry_lab[i]);
      wts.push_back(weight[i]);
    }
    palette = median_cut(pts, wts, job.palette_target - (transparent ? 1 : 0));
    pinned.assign(palette.size(), 0);
    if (transparent) { palette.push_back(LabColour{{0, 0, 0, 0}}); pinned.push_back(1); }
    std::fill(nearest.begin(), nearest.end(), 0);
  } else
  for (size_t k = 0; k < start.size(); ++k) {
    palette[k] = entry_lab[start[k]];
    if (palette[k].v[3] == 0) pinned[k] = 1;  // fully transparent stays exactly that
  }
  const int rounds = static_cast<int>(dev_param("TVQ_ROUNDS", 6));
  refine_palette(entry_lab, weight, palette, pinned, nearest, rounds);

  DitherSettings settings;
  settings.level = dev_param("TVQ_LEVEL", 0.8f);
  settings.smooth = static_cast<uint8_t>(dev_param("TVQ_SMOOTH", 10));
  settings.edge = static_cast<uint8_t>(dev_param("TVQ_EDGE", 100));
  settings.max_error = dev_param("TVQ_MAXERR", 0.08f);
  // The palette as it will be written, and its exact perceptual colours for the remap.
  for (size_t k = 0; k < palette.size(); ++k) {
    uint8_t rgba[4];
    lab.to_rgba(palette[k], rgba);
    out.palette.insert(out.palette.end(), rgba, rgba + 4);
    palette[k] = lab.to_lab(rgba[0], rgba[1], rgba[2], rgba[3]);
  }
  remap_dithered(table.pixel_entry, entry_lab, nearest, activity, palette, job.width, job.height, frame_height,
                 settings, out.index_image);
  return true;
}

}  // namespace

void quantize_mode(std::vector<uint8_t>& result, std::vector<uint8_t>& image, bool stored_blocks, Job& job,
                   uint32_t frame_height) {
  result.clear();
  if (dev_param("TVQ_SNAP", 0) > 0) snap_near_first_color(image, job);
  set_palette_target(job);
  if (dev_param("TVQ_QCAP", 1) > 0) job.palette_target = std::min(job.palette_target, quality_palette_cap(job.quality));
  PaletteImage q;
  if (!quantise(image, job, frame_height, q)) return;
  compact_palette(q);
  const unsigned status = encode_palette_image(result, q, stored_blocks, job);
  job.failed = status_byte(status);
}
