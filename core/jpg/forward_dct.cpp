/*
 * Computes the 8x8 DCT as two passes of one-dimensional transforms, first along each row and then
 * down each column of the intermediate result, which takes 1024 multiplications instead of 4096.
 * Both passes read one matrix that is built on first use.
 */
#include "core/jpg/forward_dct.h"

#include <cmath>

namespace jpegenc {
namespace {

struct DctMatrix {
  float m[8][8];  // m[u][x] = c(u)/2 * cos((2x + 1) u pi / 16)
  DctMatrix() {
    const double pi = 3.14159265358979323846;
    for (int u = 0; u < 8; ++u) {
      // The smaller factor for u = 0 gives that matrix row unit length too: 8 * (0.5 * 0.7071)^2 =
      // 1.
      const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
      for (int x = 0; x < 8; ++x) m[u][x] = static_cast<float>(0.5 * cu * std::cos((2 * x + 1) * u * pi / 16));
    }
  }
};

const DctMatrix& dct_matrix() {
  static const DctMatrix matrix;  // immutable after construction; thread-safe static init
  return matrix;
}

}  // namespace

void forward_dct_8x8(const float in[64], float out[64]) {
  const DctMatrix& d = dct_matrix();
  float rows[64];  // rows transformed horizontally: rows[y * 8 + u]
  for (int y = 0; y < 8; ++y) {
    const float* line = in + y * 8;
    for (int u = 0; u < 8; ++u) {
      float sum = 0;
      for (int x = 0; x < 8; ++x) sum += d.m[u][x] * line[x];
      rows[y * 8 + u] = sum;
    }
  }
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      float sum = 0;
      for (int y = 0; y < 8; ++y) sum += d.m[v][y] * rows[y * 8 + u];
      out[v * 8 + u] = sum;
    }
  }
}

}  // namespace jpegenc
