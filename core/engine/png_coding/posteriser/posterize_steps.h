// Step, bias, divisor and rounding offset of the posterisation by quality; one row per band.
#pragma once
#include <cstdint>

struct PosterizeStep {
  uint8_t min_quality;  // first quality of the band
  int32_t step;         // residuals become multiples of this
  int32_t bias;         // added before snapping, centres the rounding
  int32_t divisor;      // divides the diffused error sum (32: plain average, 8: four times stronger)
  int32_t offset;       // rounding offset of the diffused error sum
};

// Highest band first; the last row catches everything below 46.
constexpr PosterizeStep kPosterizeSteps[] = {
    {96, 2, 1, 32, 16},
    {91, 3, 1, 32, 16},
    {86, 4, 2, 32, 16},
    {81, 5, 2, 8, 4},
    {76, 6, 3, 8, 4},
    {71, 7, 3, 8, 4},
    {66, 8, 4, 8, 4},
    {61, 9, 4, 8, 4},
    {56, 10, 5, 8, 4},
    {51, 11, 5, 8, 4},
    {46, 12, 6, 8, 4},
    {0, 13, 6, 8, 4},
};

constexpr uint8_t kDefaultPosterizeQuality = 80;
