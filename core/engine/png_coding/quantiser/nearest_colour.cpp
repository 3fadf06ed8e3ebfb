/*
 * Stores the palette as four coordinate arrays, so that distances come from one flat loop, and a
 * squared acceptance radius per entry. The constructor prepares both and the find overloads only
 * read them; the one with a guess falls back to the full scan. An empty palette yields index 0.
 */
#include "core/engine/png_coding/quantiser/nearest_colour.h"

#include <limits>

namespace {
constexpr float kFar = 1.0e6f;  // padding colours can never be nearest
}

NearestColour::NearestColour(const std::vector<LabColour>& palette)
    : count_(palette.size() < kMaxColours ? palette.size() : kMaxColours), colour_(palette) {
  // Rounds up to whole groups of kLanes: 10 colours take 16 slots, and 256 still fit dist in find.
  padded_ = (count_ + kLanes - 1) / kLanes * kLanes;
  if (padded_ == 0) padded_ = kLanes;
  for (auto& axis : c_) axis.assign(padded_, kFar);
  for (size_t k = 0; k < count_; ++k) {
    for (int d = 0; d < 4; ++d) c_[d][k] = palette[k].v[d];
  }
  half_gap2_.assign(count_, std::numeric_limits<float>::max());
  for (size_t i = 0; i < count_; ++i) {
    for (size_t j = i + 1; j < count_; ++j) {
      // Halving a distance quarters its square: colours 0.2 apart give 0.25 * 0.04 = 0.01, a
      // radius of 0.1.
      const float q = 0.25f * lab_distance2(palette[i], palette[j]);
      if (q < half_gap2_[i]) half_gap2_[i] = q;
      if (q < half_gap2_[j]) half_gap2_[j] = q;
    }
  }
}

uint32_t NearestColour::find(const LabColour& x, uint32_t guess) const {
  if (guess < count_ && lab_distance2(x, colour_[guess]) <= half_gap2_[guess]) return guess;
  return find(x);
}

uint32_t NearestColour::find(const LabColour& x) const {
  float dist[kMaxColours];
  const float x0 = x.v[0], x1 = x.v[1], x2 = x.v[2], x3 = x.v[3];
  const float *c0 = c_[0].data(), *c1 = c_[1].data(), *c2 = c_[2].data(), *c3 = c_[3].data();
  for (size_t k = 0; k < padded_; ++k) {
    const float d0 = c0[k] - x0, d1 = c1[k] - x1, d2 = c2[k] - x2, d3 = c3[k] - x3;
    dist[k] = d0 * d0 + d1 * d1 + d2 * d2 + d3 * d3;
  }
  uint32_t best = 0;
  float best_d = dist[0];
  for (size_t k = 1; k < count_; ++k) {
    if (dist[k] < best_d) {
      best_d = dist[k];
      best = static_cast<uint32_t>(k);
    }
  }
  return best;
}
