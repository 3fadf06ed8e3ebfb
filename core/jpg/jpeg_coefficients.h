// From sample planes to the quantised DCT coefficients of every block: a plain pass that also
// gathers symbol statistics and block activity, then rate-distortion passes when trellis
// quantisation is on.
#pragma once
#include <cstdint>
#include <vector>

#include "core/jpg/jpeg_color_planes.h"
#include "core/jpg/jpeg_huffman_cost.h"

namespace jpegenc {

struct ComponentCoefficients {
  uint32_t blocks_wide = 0;
  uint32_t blocks_high = 0;
  int table_class = 0;          // 0 luma, 1 chroma (quantisation and Huffman tables)
  std::vector<int16_t> blocks;  // 64 coefficients per block in natural order, rows of blocks joined
};

struct QuantizerSettings {
  const uint16_t* tables[2];      // quantisation tables per class, natural order
  HuffmanCost standard_cost[2];   // code lengths of the tables used without optimisation
  bool optimize_huffman;
  bool adaptive_quantization;
  bool adaptive_bias;
  bool trellis;
  float lambda;                   // squared quantisation steps worth one bit
  float aq_strength;              // exponent of the activity ratio that scales lambda per block
  float aq_min, aq_max;           // limits of that scale
  float distortion_gamma;         // 0 errors in quantisation steps, 1 in pixel values
};

void compute_coefficients(const std::vector<SamplePlane>& planes, const QuantizerSettings& settings,
                          std::vector<ComponentCoefficients>& out);

}  // namespace jpegenc
