#include "core/jpg/jpeg_quantize.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/jpg/jpeg_tables.h"

namespace jpegenc {
namespace {

// Baseline limits: AC magnitudes fit 10 bits, DC values 11 bits.
constexpr int kMaxAc = 1023;
constexpr int kMaxDc = 2047;

int round_dc(float dct, uint16_t step) {
  const int v = static_cast<int>(std::lround(dct / step));
  return std::clamp(v, -kMaxDc, kMaxDc);
}

}  // namespace

void scale_quant_table(const uint16_t base[64], float quality, uint16_t table[64]) {
  const float q = std::clamp(quality, 1.0f, 100.0f);
  // Below 50 the scale is truncated as libjpeg truncates it, so whole qualities give its tables.
  const float scale = q < 50.0f ? std::floor(5000.0f / q) : 200.0f - 2.0f * q;
  for (int i = 0; i < 64; ++i) {
    const long v = std::lround(std::floor((base[i] * scale + 50.0f) / 100.0f));
    table[i] = static_cast<uint16_t>(std::clamp(v, 1L, 255L));
  }
}

void quantize_plain(const float dct[64], const uint16_t table[64], bool dead_zone, int16_t out[64]) {
  out[0] = static_cast<int16_t>(round_dc(dct[0], table[0]));
  for (int k = 1; k < 64; ++k) {
    const int n = kZigZag[k];
    const float a = std::fabs(dct[n]) / table[n];
    // Rounding offset falls from 0.5 at the lowest frequencies to 0.35 at the highest.
    const float offset = dead_zone ? 0.5f - 0.15f * k / 63.0f : 0.5f;
    int v = std::min(static_cast<int>(a + offset), kMaxAc);
    out[n] = static_cast<int16_t>(dct[n] < 0 ? -v : v);
  }
}

float block_activity(const float dct[64], const uint16_t table[64]) {
  float sum = 0;
  for (int n = 1; n < 64; ++n) {
    const float a = dct[n] / table[n];
    sum += a * a;
  }
  return sum;
}

void trellis_quantize(const float dct[64], const uint16_t table[64], const float weight[64], const HuffmanCost& cost,
                      float lambda, int16_t out[64]) {
  out[0] = static_cast<int16_t>(round_dc(dct[0], table[0]));

  // Coefficients in scan order, in quantisation steps.
  float mag[64];
  float wgt[64];
  float zero_prefix[64];  // zero_prefix[k]: squared error of zeroing positions 1..k
  zero_prefix[0] = 0;
  for (int k = 1; k < 64; ++k) {
    const int n = kZigZag[k];
    mag[k] = std::fabs(dct[n]) / table[n];
    wgt[k] = weight[n];
    zero_prefix[k] = zero_prefix[k - 1] + wgt[k] * mag[k] * mag[k];
  }

  constexpr float kInf = std::numeric_limits<float>::infinity();
  float best_cost[64];  // best cost of positions 1..k when k holds the last non-zero value so far
  int best_prev[64];
  int best_value[64];
  best_cost[0] = 0;
  best_prev[0] = -1;
  best_value[0] = 0;
  const float zrl_bits = cost.ac[0xF0];

  for (int k = 1; k < 64; ++k) {
    best_cost[k] = kInf;
    const int rounded = std::min(static_cast<int>(mag[k] + 0.5f), kMaxAc);
    if (rounded == 0) continue;  // a position that rounds to zero stays zero
    const int lowest = std::max(1, rounded - 1);
    for (int v = rounded; v >= lowest; --v) {
      const float err = wgt[k] * (mag[k] - v) * (mag[k] - v);
      const int size = magnitude_bits(v);
      float best = kInf;
      int from = -1;
      for (int j = k - 1; j >= 0; --j) {
        if (best_cost[j] == kInf) continue;
        const int run = k - j - 1;
        const float bits = static_cast<float>(run >> 4) * zrl_bits + cost.ac[((run & 15) << 4) | size] + size;
        const float c = best_cost[j] + (zero_prefix[k - 1] - zero_prefix[j]) + lambda * bits;
        if (c < best) {
          best = c;
          from = j;
        }
      }
      if (best + err < best_cost[k]) {
        best_cost[k] = best + err;
        best_prev[k] = from;
        best_value[k] = v;
      }
    }
  }

  // Choose where the block ends: after the last kept value an EOB follows unless it is position 63.
  int last = 0;
  float total_best = kInf;
  for (int k = 0; k < 64; ++k) {
    if (best_cost[k] == kInf) continue;
    const float tail = zero_prefix[63] - zero_prefix[k];
    const float eob = k < 63 ? lambda * cost.ac[0x00] : 0.0f;
    const float total = best_cost[k] + tail + eob;
    if (total < total_best) {
      total_best = total;
      last = k;
    }
  }

  for (int k = 1; k < 64; ++k) out[kZigZag[k]] = 0;
  for (int k = last; k > 0; k = best_prev[k]) {
    const int n = kZigZag[k];
    out[n] = static_cast<int16_t>(dct[n] < 0 ? -best_value[k] : best_value[k]);
  }
}

}  // namespace jpegenc
