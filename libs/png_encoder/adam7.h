// The Adam7 grid of the PNG standard.
#pragma once

namespace adam7 {

constexpr unsigned kOriginX[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr unsigned kOriginY[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr unsigned kStepX[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr unsigned kStepY[7] = {8, 8, 8, 4, 4, 2, 2};

// Size of pass p of a width x height image; a pass without pixels has both sizes 0.
inline void pass_size(unsigned p, unsigned width, unsigned height, unsigned* pw, unsigned* ph) {
  unsigned w = width > kOriginX[p] ? (width - kOriginX[p] + kStepX[p] - 1) / kStepX[p] : 0;
  unsigned h = height > kOriginY[p] ? (height - kOriginY[p] + kStepY[p] - 1) / kStepY[p] : 0;
  if (w == 0 || h == 0) w = h = 0;
  *pw = w;
  *ph = h;
}

}  // namespace adam7
