// Quantisation of one 8x8 block of DCT coefficients: quality-scaled tables, plain rounding with an
// optional frequency-dependent dead zone, and the rate-distortion trellis.
#pragma once
#include <cstdint>

#include "core/jpg/jpeg_huffman_cost.h"

namespace jpegenc {

// The IJG quality scaling of a base table (natural order) with a fractional quality 1..100;
// entries are kept within 1..255 so the stream stays baseline.
void scale_quant_table(const uint16_t base[64], float quality, uint16_t table[64]);

// Rounds each coefficient to its quantisation step. With the dead zone, AC coefficients of higher
// frequencies round towards zero a little more often, which saves bits where errors show least.
void quantize_plain(const float dct[64], const uint16_t table[64], bool dead_zone, int16_t out[64]);

// Chooses the AC values of the block that minimise squared error (in quantisation steps) plus
// lambda times the bits the cost model charges; DC is rounded. dct and table in natural order.
// weight (natural order) scales each coefficient's squared error.
void trellis_quantize(const float dct[64], const uint16_t table[64], const float weight[64], const HuffmanCost& cost,
                      float lambda, int16_t out[64]);

// Activity of a block: the energy of its AC coefficients in quantisation steps.
float block_activity(const float dct[64], const uint16_t table[64]);

}  // namespace jpegenc
