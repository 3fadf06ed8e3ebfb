// Bytes per palette mode for the palette images among the given files, and per image the best mode
// against mode 0. Images that do not come out as palette images under mode 0 are skipped.
#include <lodepng.h>
#include <cstdio>
#include <vector>

#include "bench/png/palette_filter_common.h"
#include "libs/png_encoder/palette_order/palette_order.h"

namespace {

PaletteOrderParams params_for(int mode) {
  PaletteOrderParams p{};
  p.palette_mode = mode;
  p.weight_0 = p.weight_1 = p.weight_2 = p.weight_3 = 1.0f;
  // The co-occurrence modes as the effort level 6 search runs them: with the strongest refinement.
  if (mode >= 10 && mode <= 35) p.weight_3 = 24.0f;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kModes = kResidualSwapsPaletteMode + 1;
  std::vector<size_t> total(kModes, 0);
  std::vector<double> seconds(kModes, 0);
  std::printf("%-48s %6s %9s %9s %5s %7s\n", "image", "colours", "mode 0", "best", "mode", "gain%");
  size_t images = 0;
  for (int i = 1; i < argc; ++i) {
    BenchImage img;
    if (!load_bench_image(argv[i], img)) continue;
    std::vector<EncodeResult> results;
    for (int mode = 0; mode < kModes; ++mode) {
      results.push_back(bench_encode(img, 8, 0, params_for(mode)));
      if (mode == 0 && (results[0].bytes == 0 || results[0].colour_type != LCT_PALETTE)) break;
    }
    if (results.size() < kModes) continue;
    ++images;
    int best = 0;
    for (int mode = 0; mode < kModes; ++mode) {
      total[mode] += results[mode].bytes;
      seconds[mode] += results[mode].seconds;
      if (results[mode].bytes && results[mode].bytes < results[best].bytes) best = mode;
    }
    std::vector<uint32_t> colours;
    for (size_t p = 0; p < img.rgba.size() / 4 && colours.size() <= 256; ++p) {
      const uint32_t c = uint32_t{img.rgba[4 * p]} | uint32_t{img.rgba[4 * p + 1]} << 8 |
                         uint32_t{img.rgba[4 * p + 2]} << 16 | uint32_t{img.rgba[4 * p + 3]} << 24;
      bool seen = false;
      for (uint32_t s : colours) seen = seen || s == c;
      if (!seen) colours.push_back(c);
    }
    std::printf("%-48s %6zu %9zu %9zu %5d %7.2f\n", img.name.c_str(), colours.size(),
                results[0].bytes, results[best].bytes, best,
                100.0 * (1.0 - double(results[best].bytes) / double(results[0].bytes)));
  }
  std::printf("\n%zu palette images; totals per mode\n%5s %11s %8s %9s\n", images, "mode", "bytes",
              "vs 0 %", "cpu s");
  for (int mode = 0; mode < kModes; ++mode)
    std::printf("%5d %11zu %8.2f %9.3f\n", mode, total[mode],
                total[0] ? 100.0 * (double(total[mode]) / double(total[0]) - 1.0) : 0.0,
                seconds[mode]);
  return 0;
}
