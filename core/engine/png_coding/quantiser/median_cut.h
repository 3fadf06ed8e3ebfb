// A start for the palette by variance-based median cut: the distinct colours form one box, and
// the box with the largest weighted squared error is split again and again, across the axis along
// which it varies most, at the cut that leaves the two halves with the least error.
#pragma once
#include <cstdint>
#include <vector>

#include "core/engine/png_coding/quantiser/oklab.h"

// Returns at most target (1..256) colours, the weighted means of the boxes; fewer when there are
// fewer distinct points. Deterministic: ties are broken by the points' order.
std::vector<LabColour> median_cut(const std::vector<LabColour>& points, const std::vector<float>& weight,
                                  uint32_t target);
