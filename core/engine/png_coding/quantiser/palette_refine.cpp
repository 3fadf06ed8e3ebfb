/*
 * Alternates two steps: assign matches points to palette entries, and refine_palette moves the
 * unpinned entries to the means of their points. Between rounds, assignment supplies the guesses
 * for the next search and served the errors from which empty entries are placed anew. Each round
 * ends with assign, so the assignment and the returned error belong to the final palette.
 */
#include "core/engine/png_coding/quantiser/palette_refine.h"

#include <cstddef>

#include "core/engine/deadline.h"
#include "core/engine/png_coding/quantiser/nearest_colour.h"

namespace {

// Assigns every point to its nearest palette colour; returns the weighted squared error and
// whether any assignment changed. served receives each point's weighted squared distance.
double assign(const std::vector<LabColour>& points, const std::vector<float>& weight,
              const std::vector<LabColour>& palette, std::vector<uint8_t>& assignment, std::vector<double>& served,
              bool& changed) {
  // Built anew on each call, because the palette has moved and the finder holds distances between
  // its entries.
  const NearestColour nearest(palette);
  double error = 0;
  changed = false;
  for (size_t i = 0; i < points.size(); ++i) {
    const uint32_t k = nearest.find(points[i], assignment[i]);
    if (k != assignment[i]) {
      assignment[i] = static_cast<uint8_t>(k);
      changed = true;
    }
    served[i] = static_cast<double>(weight[i]) * lab_distance2(points[i], palette[k]);
    error += served[i];
  }
  return error;
}

}  // namespace

double refine_palette(const std::vector<LabColour>& points, const std::vector<float>& weight,
                      std::vector<LabColour>& palette, const std::vector<uint8_t>& pinned,
                      std::vector<uint8_t>& assignment, int rounds, uint64_t deadline_ns) {
  const size_t n = points.size();
  const size_t k_count = palette.size();
  // Indices already present are kept as first guesses; added ones start at 0.
  assignment.resize(n, 0);
  if (n == 0 || k_count == 0) return 0;
  double total_weight = 0;
  for (float w : weight) total_weight += w;
  if (total_weight <= 0) total_weight = 1;

  std::vector<double> served(n, 0);
  bool changed = false;
  // Runs before the loop so that the results are filled in even with no rounds or a deadline
  // already past.
  double error = assign(points, weight, palette, assignment, served, changed);
  for (int round = 0; round < rounds && !deadline_passed(deadline_ns); ++round) {
    std::vector<double> sum(k_count * 4, 0.0), mass(k_count, 0.0);
    for (size_t i = 0; i < n; ++i) {
      const size_t k = assignment[i];
      const double w = weight[i];
      mass[k] += w;
      for (int d = 0; d < 4; ++d) sum[k * 4 + d] += w * points[i].v[d];
    }
    for (size_t k = 0; k < k_count; ++k) {
      // pinned may be shorter than the palette; entries beyond its end are free to move.
      if (k < pinned.size() && pinned[k]) continue;
      if (mass[k] > 0) {
        for (int d = 0; d < 4; ++d) palette[k].v[d] = static_cast<float>(sum[k * 4 + d] / mass[k]);
        continue;
      }
      // An empty colour is worth more where the palette serves the image worst.
      size_t worst = 0;
      for (size_t i = 1; i < n; ++i) {
        if (served[i] > served[worst]) worst = i;
      }
      // No point with any error is left to claim, so the empty colour stays where it is.
      if (served[worst] <= 0) continue;
      palette[k] = points[worst];
      // Makes a second empty colour in this round take a different point.
      served[worst] = 0;
    }
    error = assign(points, weight, palette, assignment, served, changed);
    if (!changed) break;
  }
  return error / total_weight;
}
