// Times the palette quantiser and the posteriser on one large photographic image (CPU seconds of
// this process, one thread). The image is a corpus photo tiled up to the requested size with a
// little deterministic noise, so that it has the colour count of a real camera picture.
#include <png.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/options.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/posteriser/posterize.h"
#include "core/engine/png_coding/quantiser/quantize.h"

namespace {

// Enlarges one decoded photo with mirrored tiles and noise, runs quantize_palette and posterize on
// the same pixels and prints a Markdown table of their CPU seconds. The tiled image stays const:
// the quantiser reads it directly, the posteriser works on a copy, and the distinct colours are
// counted from it afterwards. Only the two measured calls sit between clock readings, so decoding,
// tiling and sorting stay out of the figures.
double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

bool load_rgba(const char* path, std::vector<uint8_t>& rgba, uint32_t& w, uint32_t& h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path)) return false;
  // Has to be set between begin and finish: PNG_IMAGE_SIZE works from it, giving 4 bytes per pixel
  // here.
  img.format = PNG_FORMAT_RGBA;
  rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) return false;
  w = img.width;
  h = img.height;
  return true;
}

// Mirrored tiles avoid hard seams; the noise adds the fine variation of a sensor.
std::vector<uint8_t> tile(const std::vector<uint8_t>& src, uint32_t sw, uint32_t sh, uint32_t w, uint32_t h) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  uint32_t seed = 1;
  for (uint32_t y = 0; y < h; ++y) {
    // Every second tile runs backwards: with sh = 3, rows 0 to 5 read source rows 0, 1, 2, 2, 1,
    // 0.
    const uint32_t ty = (y / sh) % 2 ? sh - 1 - y % sh : y % sh;
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t tx = (x / sw) % 2 ? sw - 1 - x % sw : x % sw;
      const uint8_t* s = &src[(static_cast<size_t>(ty) * sw + tx) * 4];
      uint8_t* d = &out[(static_cast<size_t>(y) * w + x) * 4];
      for (int c = 0; c < 3; ++c) {
        // Unsigned wrap-around is well defined, so seed 1 gives the same noise on every run. The
        // low bits of such a generator repeat quickly, hence the shift; the offset lies between -2
        // and 2.
        seed = seed * 1103515245u + 12345u;
        const int v = s[c] + static_cast<int>((seed >> 16) % 5) - 2;
        // Without the clamp 254 + 2 would wrap to 0 and put a dark speck in a highlight.
        d[c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
      d[3] = 255;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s photo.png [width height]\n", argv[0]);
    return 2;
  }
  // A width without a height is ignored, and both defaults apply.
  const uint32_t w = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[2])) : 4000;
  const uint32_t h = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 3000;
  std::vector<uint8_t> src;
  uint32_t sw = 0, sh = 0;
  if (!load_rgba(argv[1], src, sw, sh)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<uint8_t> image = tile(src, sw, sh, w, h);

  Options o;
  init_options(o, 1);
  Job job;
  init_job(job, o, 0);
  job.width = w;
  job.height = h;
  job.pixel_count = w * h;
  job.keep_alpha = 0;
  job.single_alpha = 0;

  std::vector<uint8_t> index;
  PaletteBuffer palette{};
  double t0 = cpu_seconds();
  const uint32_t bytes = quantize_palette(image, index, palette, w, h, 256);
  const double quantize_s = cpu_seconds() - t0;

  // Copied before the clock starts, because posterize changes its buffer.
  std::vector<uint8_t> work = image;
  t0 = cpu_seconds();
  posterize(work, job);
  const double posterize_s = cpu_seconds() - t0;

  std::vector<uint32_t> colours(static_cast<size_t>(w) * h);
  for (size_t p = 0; p < colours.size(); ++p) {
    const uint8_t* px = &image[p * 4];
    // Alpha is left out because tile sets it to 255 throughout.
    colours[p] = static_cast<uint32_t>(px[0]) << 16 | px[1] << 8 | px[2];
  }
  std::sort(colours.begin(), colours.end());
  colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
  std::printf("| step | image | distinct colours | result | CPU s |\n|---|---|---|---|---|\n");
  std::printf("| quantize_palette (target 256) | %ux%u | %zu | %u entries | %.2f |\n", w, h, colours.size(),
              bytes / 4, quantize_s);
  std::printf("| posterize (quality %u) | %ux%u | %zu | in place | %.2f |\n", job.quality, w, h, colours.size(),
              posterize_s);
  return 0;
}
