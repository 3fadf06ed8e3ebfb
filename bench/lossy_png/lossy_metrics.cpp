// Prints, for an original PNG and a processed copy: the mode the engine's analyses choose for the
// original, and PSNR and SSIM of the copy against it, both composed on white. SSIM is the mean of
// the per-channel SSIM (R, G, B) over 8 x 8 windows moved by 4 pixels.
#include <lodepng.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/engine/options.h"
#include "core/png/chunk_scan.h"
#include "core/engine/png_coding/filter_choice.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/mode_decision.h"
#include "core/engine/png_coding/pixel_analyses.h"
#include "libs/png_encoder/encoder_entries.h"

namespace {

// Both images are composed on white into interleaved RGB doubles, from which main takes one
// squared error over all samples and one SSIM per channel. The mode comes by a separate path:
// engine_mode reads the original file again and runs it through the engine's own scan, decoding
// and analyses. It is therefore printed even when the copy cannot be loaded or differs in size;
// dashes then replace the two measures and the exit code is 1.
bool load_on_white(const char* path, std::vector<double>& rgb, unsigned& w, unsigned& h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path)) return false;
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) return false;
  w = img.width;
  h = img.height;
  rgb.resize(static_cast<size_t>(w) * h * 3);
  for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) {
    const double a = rgba[p * 4 + 3] / 255.0;
    // A fully transparent pixel becomes 255 whatever colour it hides, so a copy that changed only
    // hidden colours loses nothing. Black at alpha 128 becomes 127.
    for (int c = 0; c < 3; ++c) rgb[p * 3 + c] = std::round(rgba[p * 4 + c] * a + 255.0 * (1 - a));
  }
  return true;
}

unsigned engine_mode(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Options o;
  init_options(o, 1);
  Job job;
  init_job(job, o, static_cast<uint32_t>(input.size()));
  EncoderState state;
  // Scanning comes first because decode_png takes the state it fills. A failure in either step
  // returns 0 as the mode.
  if (scan_png(input, state, job) != 0) return 0;
  std::vector<uint8_t> pixels;
  unsigned w = 0, h = 0;
  if (decode_png(pixels, input, state, w, h) != 0) return 0;
  job.width = w;
  job.height = h;
  job.pixel_count = w * h;
  // The analyses leave their findings in job, and later steps test them, as the may_have_alpha
  // check does. choose_mode receives nothing but job, so it has to come last.
  note_color_type(0, state, job);
  if (job.may_have_alpha) analyse_alpha(pixels, job);
  if (job.color_type == LCT_PALETTE && job.trns_length != 0) count_palette_alpha(state, job);
  test_grey(pixels, job);
  choose_color_type(pixels, state, job);
  analyse_texture(pixels, job);
  decide_keep_alpha(job);
  settle_job_flags(job);
  choose_mode(job);
  return job.mode;
}

double ssim_channel(const std::vector<double>& a, const std::vector<double>& b, unsigned w, unsigned h, int c) {
  const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  // An image with a side under 8 gets a square window of its shorter side: 5 x 20 uses 5 x 5
  // windows at y = 0, 4, 8 and 12.
  const unsigned win = w < 8 || h < 8 ? std::min(w, h) : 8;
  double total = 0;
  size_t windows = 0;
  // Windows overlap by half, and only whole ones count: at width 18 they start at 0, 4 and 8, so
  // the last two columns are not measured.
  for (unsigned y = 0; y + win <= h; y += 4) {
    for (unsigned x = 0; x + win <= w; x += 4) {
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (unsigned j = 0; j < win; ++j)
        for (unsigned i = 0; i < win; ++i) {
          const size_t p = (static_cast<size_t>(y + j) * w + x + i) * 3 + c;
          sa += a[p];
          sb += b[p];
          saa += a[p] * a[p];
          sbb += b[p] * b[p];
          sab += a[p] * b[p];
        }
      const double n = win * win;
      const double ma = sa / n, mb = sb / n;
      // Mean of squares minus square of the mean, every pixel in the window weighing the same.
      const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
      total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  }
  return windows ? total / windows : 1.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s original.png processed.png\n", argv[0]);
    return 2;
  }
  std::vector<double> a, b;
  unsigned wa = 0, ha = 0, wb = 0, hb = 0;
  if (!load_on_white(argv[1], a, wa, ha) || !load_on_white(argv[2], b, wb, hb) || wa != wb || ha != hb) {
    std::printf("%u - -\n", engine_mode(argv[1]));
    return 1;
  }
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * (a[i] - b[i]);
  const double mse = se / a.size();
  // Identical pictures would divide by zero, hence the infinity. A mean squared error of 6.5025
  // gives 65025 / 6.5025 = 10000, which is 40 dB.
  const double psnr = mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
  const double ssim = (ssim_channel(a, b, wa, ha, 0) + ssim_channel(a, b, wa, ha, 1) + ssim_channel(a, b, wa, ha, 2)) / 3;
  std::printf("%u %.2f %.4f\n", engine_mode(argv[1]), psnr, ssim);
  return 0;
}
