// Bytes and encode time per row-filter strategy for the given files (libdeflate preset 9 behind
// the IDAT, palette mode 0), and the time of the same encode with stored blocks.
#include <cstdio>
#include <vector>

#include "bench/png/palette_filter_common.h"

int main(int argc, char** argv) {
  // 16 and 17 exist only for images of one fingerprint; they are left out.
  std::vector<unsigned> strategies;
  for (unsigned s = 0; s <= 21; ++s)
    if (s != 16 && s != 17 && s != 6) strategies.push_back(s);
  std::vector<BenchImage> images;
  for (int i = 1; i < argc; ++i) {
    BenchImage img;
    if (load_bench_image(argv[i], img)) images.push_back(std::move(img));
  }
  std::printf("%-9s", "strategy");
  for (const BenchImage& img : images) std::printf(" %12.12s", img.name.c_str());
  std::printf(" %12s %9s %9s\n", "total", "encode cpu", "stored cpu");
  for (unsigned s : strategies) {
    std::printf("%-9u", s);
    size_t total = 0;
    double seconds = 0, filter_seconds = 0;
    for (const BenchImage& img : images) {
      const EncodeResult r = bench_encode(img, s, 0, PaletteOrderParams{});
      std::printf(" %12zu", r.bytes);
      total += r.bytes;
      seconds += r.seconds;
      // With stored blocks the encode is the filter stage plus fixed costs shared by all strategies.
      filter_seconds += bench_encode(img, s, 0, PaletteOrderParams{}, true).seconds;
    }
    std::printf(" %12zu %9.2f %9.2f\n", total, seconds, filter_seconds);
  }
  return 0;
}
