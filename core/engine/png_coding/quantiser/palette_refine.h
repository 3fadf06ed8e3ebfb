// Refines a palette by rounds of weighted k-means (Lloyd's iteration) in the perceptual space:
// every distinct colour goes to its nearest palette colour, and every palette colour moves to the
// weighted mean of the colours it holds. A palette colour left without any is moved onto the
// colour that is served worst.
#pragma once
#include <cstdint>
#include <vector>

#include "core/engine/png_coding/quantiser/oklab.h"

// points and weight: one per distinct colour. palette: the start, refined in place; entries whose
// pinned flag is set never move. assignment receives the nearest palette index of every point.
// Stops after rounds rounds, when no point changes its palette colour or, between rounds, past
// deadline_ns (steady-clock nanoseconds, 0 none). Returns the weighted mean squared distance of
// the points to their palette colours at the end.
double refine_palette(const std::vector<LabColour>& points, const std::vector<float>& weight,
                      std::vector<LabColour>& palette, const std::vector<uint8_t>& pinned,
                      std::vector<uint8_t>& assignment, int rounds, uint64_t deadline_ns = 0);
