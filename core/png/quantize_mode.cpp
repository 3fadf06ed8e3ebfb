#include <algorithm>
#include <cmath>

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
// Each distinct colour weighs its pixel count to this power: large flat areas still get exact
// entries, but gradients and small details are not starved of colours by them.
constexpr float kCountExponent = 0.75f;
constexpr int kRefineRounds = 6;

// The palette for an image with no more colours than entries: every colour as it is.
void exact_palette(const ColourTable& table, const std::vector<uint32_t>& chosen, const std::vector<uint8_t>& nearest,
                   PaletteImage& out) {
  for (uint32_t e : chosen) {
    const uint32_t packed = table.rgba[e];
    const uint8_t a = static_cast<uint8_t>(packed);
    out.palette.push_back(a ? static_cast<uint8_t>(packed >> 24) : 0);
    out.palette.push_back(a ? static_cast<uint8_t>(packed >> 16) : 0);
    out.palette.push_back(a ? static_cast<uint8_t>(packed >> 8) : 0);
    out.palette.push_back(a);
  }
  for (size_t p = 0; p < table.pixel_entry.size(); ++p) out.index_image[p] = nearest[table.pixel_entry[p]];
}

// Median cut over the visible colours, then rounds of k-means; fully transparent pixels get an
// entry of their own that never moves. Returns the palette in perceptual coordinates and, in
// assignment, the nearest entry of every distinct colour.
std::vector<LabColour> perceptual_palette(const std::vector<LabColour>& entry_lab, const ColourTable& table,
                                          uint32_t target, std::vector<uint8_t>& assignment) {
  std::vector<float> weight(entry_lab.size());
  for (size_t i = 0; i < weight.size(); ++i) weight[i] = std::pow(static_cast<float>(table.count[i]), kCountExponent);
  bool transparent = false;
  std::vector<LabColour> visible;
  std::vector<float> visible_weight;
  for (size_t i = 0; i < entry_lab.size(); ++i) {
    if (entry_lab[i].v[3] == 0) {
      transparent = true;
      continue;
    }
    visible.push_back(entry_lab[i]);
    visible_weight.push_back(weight[i]);
  }
  std::vector<LabColour> palette = median_cut(visible, visible_weight, target - (transparent ? 1 : 0));
  std::vector<uint8_t> pinned(palette.size(), 0);
  if (transparent) {
    palette.push_back(LabColour{{0, 0, 0, 0}});
    pinned.push_back(1);
  }
  assignment.assign(entry_lab.size(), 0);
  refine_palette(entry_lab, weight, palette, pinned, assignment, kRefineRounds);
  return palette;
}

// Reduces the image to at most Job.palette_target colours: an exact palette when the colours fit,
// otherwise a perceptual palette mapped with masked error diffusion. False when the greedy
// coverage choice keeps too few colours of a rich image.
bool quantise(const std::vector<uint8_t>& image, const Job& job, uint32_t frame_height, PaletteImage& out) {
  const size_t pixel_count = static_cast<size_t>(job.width) * job.height;
  ColourTable table;
  build_colour_table(image, pixel_count, table);
  std::vector<uint8_t> nearest;
  const std::vector<uint32_t> chosen = choose_greedy_palette(table, pixel_count, job.palette_target, nearest);
  if (chosen.size() <= kFewEntries && job.color_count > kRichColorCount) return false;

  out.palette.clear();
  out.index_image.assign(pixel_count, 0);
  if (chosen.size() == table.rgba.size()) {
    exact_palette(table, chosen, nearest, out);
    return true;
  }

  const OklabConverter lab;
  std::vector<LabColour> entry_lab(table.rgba.size());
  for (size_t i = 0; i < entry_lab.size(); ++i) entry_lab[i] = lab.to_lab(table.rgba[i]);
  std::vector<LabColour> palette = perceptual_palette(entry_lab, table, job.palette_target, nearest);

  // The palette as it will be written, and its exact perceptual colours for the remap.
  for (LabColour& c : palette) {
    uint8_t rgba[4];
    lab.to_rgba(c, rgba);
    out.palette.insert(out.palette.end(), rgba, rgba + 4);
    c = lab.to_lab(rgba[0], rgba[1], rgba[2], rgba[3]);
  }
  std::vector<uint8_t> activity;
  measure_activity(table.pixel_entry, entry_lab, job.width, job.height, activity);
  remap_dithered(table.pixel_entry, entry_lab, nearest, activity, palette, job.width, job.height, frame_height,
                 DitherSettings{}, out.index_image);
  return true;
}

}  // namespace

void quantize_mode(std::vector<uint8_t>& result, std::vector<uint8_t>& image, bool stored_blocks, Job& job,
                   uint32_t frame_height) {
  result.clear();
  set_palette_target(job);
  job.palette_target = std::min(job.palette_target, quality_palette_cap(job.quality));
  PaletteImage q;
  if (!quantise(image, job, frame_height, q)) return;
  compact_palette(q);
  const unsigned status = encode_palette_image(result, q, stored_blocks, job);
  job.failed = status_byte(status);
}
