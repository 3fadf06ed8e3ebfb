// Luma order with the most common edge colour first: the colour that fills most of the image's
// border (usually its background) takes index 0, the others follow from dark to light.
#pragma once
#include <cstddef>
#include <cstdint>

// Reorders palette (n RGBA entries) in place for the image raw_rgba (width x height RGBA pixels):
// the colour of most border pixels first (the first of equal counts), then the entries that are
// not fully opaque, then the opaque ones, each group by luma and then by its old position.
void order_palette_by_edge_and_luma(const uint8_t* raw_rgba, unsigned width, unsigned height, uint8_t* palette,
                                    size_t n);
