// The co-occurrence order refined for filtered rows: after the greedy arrangement of the colours
// that touch most, entries swap places while that makes the differences between the indices of
// neighbouring pixels (what the Sub and Up filters leave of palette rows) more alike, so that the
// filtered stream needs fewer distinct bytes.
#pragma once
#include <cstddef>
#include <cstdint>

// Reorders palette (n RGBA entries) in place for the image raw_rgba (width x height RGBA pixels):
// the linear co-occurrence arrangement, then swaps of entries at most a few positions apart while
// they lower the information content of the index differences over every pair of a pixel and its
// left or upper neighbour. Returns false, leaving the palette as it was, when the working memory
// cannot be had.
bool order_palette_for_residuals(const uint8_t* raw_rgba, unsigned width, unsigned height, uint8_t* palette,
                                 size_t n);
