#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/engine/deadline.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/quantiser/dither_remap.h"
#include "core/engine/png_coding/quantiser/median_cut.h"
#include "core/engine/png_coding/quantiser/oklab.h"
#include "core/engine/png_coding/quantiser/palette_image_encode.h"
#include "core/engine/png_coding/quantiser/palette_refine.h"
#include "core/engine/png_coding/quantiser/quantize.h"

namespace {

// At most 48 colours left of more than 2,048 would band visibly; such an image is not written.
constexpr uint32_t kFewEntries = 48;
constexpr uint32_t kRichColorCount = 2048;
// Each distinct colour weighs its pixel count to this power: large flat areas still get exact
// entries, but gradients and small details are not starved of colours by them.
constexpr float kCountExponent = 0.75f;
// Rounds of k-means after the median cut; refining stops earlier once no colour changes entry.
constexpr int kRefineRounds = 6;
// A palette colour that holds at least this share of its pixels in one colour takes that colour.
constexpr double kDominantShare = 0.5;
// More distinct colours than this are merged into cells before the palette is built (each
// k-means round costs a nearest-colour search per point; on one megapixel of noise the merge took
// the quantiser from 5.1 s to 1.8 s of CPU).
constexpr size_t kMaxPalettePoints = 131072;

// The cell of a colour when every channel keeps its top 8 - shift bits.
uint32_t cell_of(uint32_t rgba, uint32_t shift) {
  const uint32_t bits = 8 - shift;
  uint32_t cell = 0;
  for (int c = 24; c >= 0; c -= 8) cell = cell << bits | ((rgba >> c) & 0xFF) >> shift;
  return cell;
}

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

// The colours the palette is built from, each with its weight. An image with very many distinct
// colours (noise, large photographs) has them merged into cells of 8 or 16 levels per channel
// first, which keeps the palette's cost bounded whatever the image holds.
struct PalettePoints {
  std::vector<LabColour> lab;
  std::vector<float> weight;
  std::vector<uint32_t> point_of_entry;
  bool transparent = false;  // the last point stands for the fully transparent pixels
};

PalettePoints palette_points(const std::vector<LabColour>& entry_lab, const ColourTable& table) {
  PalettePoints pts;
  const size_t n = entry_lab.size();
  pts.point_of_entry.assign(n, 0);
  std::vector<float> weight(n);
  for (size_t i = 0; i < n; ++i) weight[i] = static_cast<float>(std::pow(static_cast<double>(table.count[i]), static_cast<double>(kCountExponent)));
  uint32_t shift = 0;  // 0: every distinct colour is a point of its own
  if (n > kMaxPalettePoints) {
    shift = 3;
    std::vector<uint8_t> seen(size_t(1) << 20, 0);
    size_t cells = 0;
    for (size_t i = 0; i < n && cells <= kMaxPalettePoints; ++i) {
      uint8_t& s = seen[cell_of(table.rgba[i], 3)];
      cells += s == 0;
      s = 1;
    }
    if (cells > kMaxPalettePoints) shift = 4;
  }
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  std::vector<uint32_t> point_of_cell(shift ? size_t(1) << (4 * (8 - shift)) : 0, kNone);
  std::vector<double> sums;  // weighted coordinates per point, then the weight
  uint32_t transparent_entry = kNone;
  for (size_t i = 0; i < n; ++i) {
    if (entry_lab[i].v[3] == 0) {
      transparent_entry = static_cast<uint32_t>(i);
      continue;
    }
    uint32_t point;
    if (shift == 0) {
      point = static_cast<uint32_t>(sums.size() / 5);
    } else {
      uint32_t& slot = point_of_cell[cell_of(table.rgba[i], shift)];
      if (slot == kNone) slot = static_cast<uint32_t>(sums.size() / 5);
      point = slot;
    }
    if (point * size_t(5) == sums.size()) sums.resize(sums.size() + 5, 0.0);
    for (int d = 0; d < 4; ++d) sums[point * size_t(5) + d] += double(weight[i]) * entry_lab[i].v[d];
    sums[point * size_t(5) + 4] += weight[i];
    pts.point_of_entry[i] = point;
  }
  for (size_t p = 0; p < sums.size() / 5; ++p) {
    LabColour c{{0, 0, 0, 0}};
    for (int d = 0; d < 4; ++d) c.v[d] = static_cast<float>(sums[p * 5 + d] / sums[p * 5 + 4]);
    pts.lab.push_back(c);
    pts.weight.push_back(static_cast<float>(sums[p * 5 + 4]));
  }
  if (transparent_entry != kNone) {
    pts.transparent = true;
    pts.point_of_entry[transparent_entry] = static_cast<uint32_t>(pts.lab.size());
    pts.lab.push_back(LabColour{{0, 0, 0, 0}});
    pts.weight.push_back(weight[transparent_entry]);
  }
  return pts;
}

// A palette colour whose pixels are mostly one colour becomes exactly that colour. The weighted
// mean drifts off a large flat area towards the gradient around it (a flat pure red beside a red
// to white ramp came out as 255, 5, 5): the flat area, usually the most of the picture, would be
// a wrong colour everywhere, while the few pixels of the ramp it held are dithered anyway.
void snap_to_dominant_colours(const std::vector<LabColour>& entry_lab, const ColourTable& table,
                              const std::vector<uint8_t>& assignment, const std::vector<uint8_t>& pinned,
                              std::vector<LabColour>& palette) {
  std::vector<double> held(palette.size(), 0.0);
  std::vector<uint32_t> most(palette.size(), 0);
  std::vector<size_t> heaviest(palette.size(), 0);
  for (size_t i = 0; i < entry_lab.size(); ++i) {
    const size_t k = assignment[i];
    held[k] += table.count[i];
    if (table.count[i] > most[k]) {
      most[k] = table.count[i];
      heaviest[k] = i;
    }
  }
  for (size_t k = 0; k < palette.size(); ++k) {
    if ((k < pinned.size() && pinned[k]) || held[k] <= 0) continue;
    if (most[k] >= kDominantShare * held[k]) palette[k] = entry_lab[heaviest[k]];
  }
}

// Median cut over the visible colours, then rounds of k-means; fully transparent pixels get an
// entry of their own that never moves. Returns the palette in perceptual coordinates and, in
// assignment, the nearest entry of every distinct colour.
std::vector<LabColour> perceptual_palette(const std::vector<LabColour>& entry_lab, const ColourTable& table,
                                          uint32_t target, uint64_t deadline_ns, std::vector<uint8_t>& assignment) {
  PalettePoints pts = palette_points(entry_lab, table);
  const size_t visible = pts.lab.size() - (pts.transparent ? 1 : 0);
  std::vector<LabColour> palette =
      median_cut(std::vector<LabColour>(pts.lab.begin(), pts.lab.begin() + static_cast<std::ptrdiff_t>(visible)),
                 std::vector<float>(pts.weight.begin(), pts.weight.begin() + static_cast<std::ptrdiff_t>(visible)),
                 target - (pts.transparent ? 1 : 0));
  std::vector<uint8_t> pinned(palette.size(), 0);
  if (pts.transparent) {
    palette.push_back(LabColour{{0, 0, 0, 0}});
    pinned.push_back(1);
  }
  std::vector<uint8_t> point_assignment(pts.lab.size(), 0);
  refine_palette(pts.lab, pts.weight, palette, pinned, point_assignment, kRefineRounds, deadline_ns);
  assignment.resize(entry_lab.size());
  for (size_t i = 0; i < entry_lab.size(); ++i) assignment[i] = point_assignment[pts.point_of_entry[i]];
  snap_to_dominant_colours(entry_lab, table, assignment, pinned, palette);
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
  std::vector<LabColour> palette = perceptual_palette(entry_lab, table, job.palette_target, job.deadline_ns, nearest);

  // The palette as it will be written, and its exact perceptual colours for the remap.
  for (LabColour& c : palette) {
    uint8_t rgba[4];
    lab.to_rgba(c, rgba);
    out.palette.insert(out.palette.end(), rgba, rgba + 4);
    c = lab.to_lab(rgba[0], rgba[1], rgba[2], rgba[3]);
  }
  // Past the deadline ("-timeout=") every colour takes its nearest entry, without dithering.
  if (deadline_passed(job.deadline_ns)) {
    map_to_nearest(table.pixel_entry, nearest, job.width, job.height, frame_height, 0, out.index_image);
    return true;
  }
  std::vector<uint8_t> activity;
  measure_activity(table.pixel_entry, entry_lab, job.width, job.height, activity);
  remap_dithered(table.pixel_entry, entry_lab, nearest, activity, palette, job.width, job.height, frame_height,
                 DitherSettings{}, out.index_image, job.deadline_ns);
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
