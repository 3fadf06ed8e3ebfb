// Times every palette mode (thread CPU time) on a 4-megapixel image of 256 colours, one row per mode.
#include <time.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "libs/png_encoder/palette_order/palette_order.h"

namespace {

// Builds a synthetic image and its palette from a fixed seed, then times order_palette on them for
// modes 1 to 39, with modes 10 to 35 run a second time at a weight_3 of 24. Each call gets fresh
// copies, made before the clock starts, so every mode begins from the same input.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

}  // namespace

int main() {
  const unsigned width = 2048, height = 2048;
  std::vector<uint8_t> palette(256 * 4);
  std::mt19937 rng(1);
  for (size_t i = 0; i < 256; ++i) {
    // Red equals the index, so the 256 entries stay distinct whatever the generator yields for
    // green.
    palette[4 * i] = static_cast<uint8_t>(i);
    palette[4 * i + 1] = static_cast<uint8_t>(rng());
    palette[4 * i + 2] = static_cast<uint8_t>(255 - i);
    palette[4 * i + 3] = i % 17 == 0 ? 0 : 255;
  }
  // Smooth regions with noise, so colours touch unevenly and runs are short.
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      // Cells of 37 x 23 pixels share a base index: x = 74, y = 23 gives (2 + 1) * 7 = 21, so
      // colours 21 to 25. The mask keeps the index inside the palette.
      const unsigned c = ((x / 37 + y / 23) * 7 + (rng() % 5)) & 255;
      std::memcpy(&pixels[(size_t{y} * width + x) * 4], &palette[4 * c], 4);
    }
  std::printf("%-6s %-10s %10s\n", "mode", "weight_3", "cpu ms");
  for (int mode = 1; mode <= 39; ++mode)
    for (float w3 : {1.0f, 24.0f}) {
      if (w3 != 1.0f && mode < 10) continue;
      if (w3 != 1.0f && mode > 35) continue;
      PaletteOrderParams params{0, 0, 0, mode, 1.0f, 1.0f, 1.0f, w3};
      std::vector<uint8_t> pal = palette;
      std::vector<uint8_t> raw = pixels;
      const double start = thread_cpu_ms();
      order_palette(raw.data(), width, height, pal.data(), 256, params);
      const double ms = thread_cpu_ms() - start;
      std::printf("%-6d %-10.0f %10.1f\n", mode, w3, ms);
    }
  return 0;
}
