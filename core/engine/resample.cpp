/*
 * Scales an image with a windowed sinc filter in two passes, first along rows into a float buffer,
 * then down columns into bytes. make_taps works out once per axis which source samples feed each
 * output sample and with what weight, and both passes only apply those tables. Rounding and
 * clamping to 0..255 wait until the second pass, so overshoot from the first is not cut off early.
 */
#include "core/engine/resample.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLobes = 3;
constexpr int kPhases = 1000;  // fractional positions between source pixels
constexpr double kPi = 3.14159265358979323846;

double lanczos(double t) {
  // The formula below would divide zero by zero here; its limit is 1.
  if (t == 0.0) return 1.0;
  if (std::fabs(t) >= kLobes) return 0.0;
  const double a = kPi * t;
  return kLobes * std::sin(a) * std::sin(a / kLobes) / (a * a);
}

// The taps of one output sample along one axis: source indices already clamped to the line, so
// the line behaves as if its end samples were repeated as far as the kernel reaches.
struct Taps {
  // Holds one entry more than there are output samples, so the taps of sample x run from start[x]
  // up to, not including, start[x + 1].
  std::vector<uint32_t> start;    // offset into index/weight of each output sample
  std::vector<uint32_t> index;
  std::vector<float> weight;
};

Taps make_taps(uint32_t source_size, uint32_t destination_size) {
  Taps taps;
  const double scale = double(source_size) / double(destination_size);
  // Reduction widens the kernel so that every source pixel contributes: 4000 to 1000 gives stretch
  // 4 and a reach of 12 source pixels each way.
  const double stretch = std::max(1.0, scale);
  const double support = kLobes * stretch;
  taps.start.reserve(destination_size + 1);
  for (uint32_t i = 0; i < destination_size; ++i) {
    // Aligns pixel centres, not corners: going from 4 samples to 2, the outputs sit at 0.5 and
    // 2.5.
    const double centre = (i + 0.5) * scale - 0.5;
    // The centre's fraction is quantised to the kernel's phase grid.
    const double base = std::floor(centre);
    const double phase = std::round((centre - base) * kPhases) / kPhases;
    const double position = base + phase;
    // Both ends are exclusive because the kernel is zero there. Position 0.5 with support 6 gives
    // j from -5 to 6.
    const int64_t first = int64_t(std::floor(position - support)) + 1;
    const int64_t last = int64_t(std::ceil(position + support)) - 1;
    taps.start.push_back(uint32_t(taps.weight.size()));
    double total = 0.0;
    const size_t begin = taps.weight.size();
    for (int64_t j = first; j <= last; ++j) {
      const double w = lanczos((double(j) - position) / stretch);
      if (w == 0.0) continue;
      // Positions off the line land on its end sample, so one index can occur several times, each
      // with its own weight.
      const int64_t clamped = std::clamp<int64_t>(j, 0, int64_t(source_size) - 1);
      taps.index.push_back(uint32_t(clamped));
      taps.weight.push_back(float(w));
      total += w;
    }
    if (total != 0.0) {
      // Weights are scaled to sum to 1, so a flat area keeps its value.
      for (size_t k = begin; k < taps.weight.size(); ++k) taps.weight[k] = float(taps.weight[k] / total);
    }
  }
  taps.start.push_back(uint32_t(taps.weight.size()));
  return taps;
}

uint8_t to_sample(float value) {
  // Written as a negated comparison so that NaN also gives 0, along with the negative sums the
  // kernel's side lobes can cause.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return uint8_t(value + 0.5f);
}

}  // namespace

void resample(const std::vector<uint8_t>& source, uint32_t source_width, uint32_t source_height,
              std::vector<uint8_t>& destination, uint32_t destination_width,
              uint32_t destination_height, unsigned channels) {
  // The size is set before the input checks, so a rejected source leaves a zero-filled image.
  // Destination must not be the source vector, which would be overwritten here before it is read.
  destination.assign(size_t(destination_width) * destination_height * channels, 0);
  if (source_width == 0 || source_height == 0 || destination.empty()) return;
  if (source.size() < size_t(source_width) * source_height * channels) return;

  const Taps across = make_taps(source_width, destination_width);
  const Taps down = make_taps(source_height, destination_height);

  // Rows first: the intermediate image is destination_width x source_height.
  std::vector<float> middle(size_t(destination_width) * source_height * channels);
  for (uint32_t y = 0; y < source_height; ++y) {
    const uint8_t* in = &source[size_t(y) * source_width * channels];
    float* out = &middle[size_t(y) * destination_width * channels];
    for (uint32_t x = 0; x < destination_width; ++x) {
      for (unsigned c = 0; c < channels; ++c) {
        float sum = 0.0f;
        for (uint32_t k = across.start[x]; k < across.start[x + 1]; ++k) {
          sum += across.weight[k] * in[size_t(across.index[k]) * channels + c];
        }
        out[size_t(x) * channels + c] = sum;
      }
    }
  }
  const size_t row = size_t(destination_width) * channels;
  std::vector<float> line(row);
  for (uint32_t y = 0; y < destination_height; ++y) {
    std::fill(line.begin(), line.end(), 0.0f);
    // Adds whole weighted rows instead of walking single columns, which keeps memory access
    // sequential.
    for (uint32_t k = down.start[y]; k < down.start[y + 1]; ++k) {
      const float w = down.weight[k];
      const float* in = &middle[size_t(down.index[k]) * row];
      for (size_t i = 0; i < row; ++i) line[i] += w * in[i];
    }
    uint8_t* out = &destination[size_t(y) * row];
    for (size_t i = 0; i < row; ++i) out[i] = to_sample(line[i]);
  }
}
