// Finds the palette colour nearest to a perceptual colour. A guess (the answer for a nearby
// colour) is accepted at once when the colour lies within half the distance from the guess to
// any other palette colour, which by the triangle inequality makes it the nearest; otherwise
// every colour is measured in a loop the compiler vectorises.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/engine/png_coding/quantiser/oklab.h"

class NearestColour {
 public:
  static constexpr size_t kMaxColours = 256;  // colours beyond are ignored

  explicit NearestColour(const std::vector<LabColour>& palette);

  // The lowest index among the nearest palette colours when the guess does not settle it.
  uint32_t find(const LabColour& x, uint32_t guess) const;
  uint32_t find(const LabColour& x) const;
  size_t size() const { return count_; }

 private:
  static constexpr size_t kLanes = 8;
  size_t count_ = 0;
  size_t padded_ = 0;
  std::vector<float> c_[4];        // palette coordinates, padded with far-away colours
  std::vector<float> half_gap2_;   // per colour: a quarter of the squared distance to its nearest other colour
  std::vector<LabColour> colour_;
};
