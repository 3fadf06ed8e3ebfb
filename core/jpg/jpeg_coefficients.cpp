/*
 * Turns each sample plane into quantised 8x8 blocks. A first pass quantises each block simply and
 * collects symbol counts and activity per table class; with trellis on, later passes quantise the
 * same samples again, and with optimised Huffman tables they price symbols from the counts of the
 * pass before. The work happens in a local vector that is swapped into out at the end.
 */
#include "core/jpg/jpeg_coefficients.h"

#include <algorithm>
#include <cmath>

#include "core/jpg/forward_dct.h"
#include "core/jpg/jpeg_quantize.h"

namespace jpegenc {
namespace {

// Rate-distortion passes: the second one prices symbols by the statistics of the first.
constexpr int kTrellisPasses = 2;

// Indexed by table class, so Cb and Cr add to the same entry, as they share tables.
struct ClassStats {
  SymbolCounts counts[2];
  double activity_sum[2] = {0, 0};
  uint64_t block_count[2] = {0, 0};
};

void add_counts(const ComponentCoefficients& comp, ClassStats& stats) {
  // JPEG codes DC as a difference from the previous block of the same component, so the predictor
  // restarts at 0 for each one.
  int last_dc = 0;
  const size_t blocks = comp.blocks.size() / 64;
  for (size_t b = 0; b < blocks; ++b) count_block_symbols(&comp.blocks[b * 64], last_dc, stats.counts[comp.table_class]);
}

HuffmanCost cost_model(const QuantizerSettings& s, const ClassStats& stats, int cls) {
  if (!s.optimize_huffman) return s.standard_cost[cls];
  HuffmanCost cost;
  cost_from_counts(stats.counts[cls].dc, 16, cost.dc);
  cost_from_counts(stats.counts[cls].ac, 256, cost.ac);
  return cost;
}

}  // namespace

void compute_coefficients(const std::vector<SamplePlane>& planes, const QuantizerSettings& settings,
                          std::vector<ComponentCoefficients>& out) {
  std::vector<ComponentCoefficients> comps(planes.size());
  ClassStats stats;
  float samples[64];
  float dct[64];

  // Plain pass: coefficients for the non-trellis case, statistics and activity for the others.
  for (size_t c = 0; c < planes.size(); ++c) {
    ComponentCoefficients& comp = comps[c];
    comp.table_class = c == 0 ? 0 : 1;
    comp.blocks_wide = (planes[c].width + 7) / 8;
    comp.blocks_high = (planes[c].height + 7) / 8;
    comp.blocks.assign(static_cast<size_t>(comp.blocks_wide) * comp.blocks_high * 64, 0);
    const uint16_t* table = settings.tables[comp.table_class];
    for (uint32_t by = 0; by < comp.blocks_high; ++by) {
      for (uint32_t bx = 0; bx < comp.blocks_wide; ++bx) {
        extract_block(planes[c], bx, by, samples);
        forward_dct_8x8(samples, dct);
        int16_t* block = &comp.blocks[(static_cast<size_t>(by) * comp.blocks_wide + bx) * 64];
        quantize_plain(dct, table, settings.adaptive_bias, block);
        stats.activity_sum[comp.table_class] += block_activity(dct, table);
        ++stats.block_count[comp.table_class];
      }
    }
    add_counts(comp, stats);
  }

  if (settings.trellis) {
    float mean_activity[2];
    // A grey image has no class 1 blocks; the mean is then 0 rather than 0 / 0.
    for (int cls = 0; cls < 2; ++cls)
      mean_activity[cls] = stats.block_count[cls] ? static_cast<float>(stats.activity_sum[cls] / stats.block_count[cls]) : 0.0f;
    // Error weight per coefficient: (step / mean step)^(2 gamma) turns step units towards pixel units.
    float weights[2][64];
    for (int cls = 0; cls < 2; ++cls) {
      float mean = 0;
      // For a step of 32 and a mean of 16, gamma 0 gives weight 1, gamma 0.5 gives 2 and gamma 1
      // gives 4. Both tables are read even for grey, so both pointers must be valid.
      for (int n = 0; n < 64; ++n) mean += settings.tables[cls][n] / 64.0f;
      for (int n = 0; n < 64; ++n)
        weights[cls][n] = std::pow(settings.tables[cls][n] / mean, 2.0f * settings.distortion_gamma);
    }
    for (int pass = 0; pass < kTrellisPasses; ++pass) {
      // Costs stay fixed for the whole pass while next collects the new counts, so the price of a
      // symbol does not depend on block order.
      const HuffmanCost costs[2] = {cost_model(settings, stats, 0), cost_model(settings, stats, 1)};
      ClassStats next;
      for (size_t c = 0; c < planes.size(); ++c) {
        ComponentCoefficients& comp = comps[c];
        const uint16_t* table = settings.tables[comp.table_class];
        const float mean = mean_activity[comp.table_class];
        for (uint32_t by = 0; by < comp.blocks_high; ++by) {
          for (uint32_t bx = 0; bx < comp.blocks_wide; ++bx) {
            extract_block(planes[c], bx, by, samples);
            forward_dct_8x8(samples, dct);
            float lambda = settings.lambda;
            if (settings.adaptive_quantization) {
              // Busy blocks hide errors better than flat ones, so they trade more error for bits.
              const float ratio = (block_activity(dct, table) + 1.0f) / (mean + 1.0f);
              // With activity 7, mean 3 and strength 0.5 the ratio is 8 / 4 = 2 and lambda is
              // multiplied by 1.41, if the limits allow it. The added 1 keeps the ratio finite
              // when the mean is 0.
              lambda *= std::clamp(std::pow(ratio, settings.aq_strength), settings.aq_min, settings.aq_max);
            }
            int16_t* block = &comp.blocks[(static_cast<size_t>(by) * comp.blocks_wide + bx) * 64];
            trellis_quantize(dct, table, weights[comp.table_class], costs[comp.table_class], lambda, block);
          }
        }
        add_counts(comp, next);
      }
      for (int cls = 0; cls < 2; ++cls) stats.counts[cls] = next.counts[cls];
      if (!settings.optimize_huffman) break;  // fixed tables: another pass would change nothing
    }
  }
  out.swap(comps);
}

}  // namespace jpegenc
