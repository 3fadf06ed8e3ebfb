// Prepares one original and one lossy copy for a perceptual comparison: decodes both with libpng,
// composes them on white (and on black when either has any non-opaque pixel, where a colour under
// partial transparency can be wrong without showing on white), writes the composed RGB images for
// butteraugli and prints "valid alpha ssim": valid is 0 when the copy does not decode completely
// at the original's size; ssim is the mean per-channel SSIM on white over 8 x 8 windows moved by 4.
//
//   lossy_pair ORIGINAL.png COPY.png OUTDIR   ->  OUTDIR/{ref,cand}_{white,black}.png
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Decodes to 8-bit RGBA without any colour management: 16-bit samples keep their high byte (the
// simplified libpng reader would take 16-bit files without gAMA for linear light and brighten them).
bool load_rgba(const char* path, std::vector<uint8_t>& rgba, unsigned& w, unsigned& h) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_png(png, info,
                 PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_GRAY_TO_RGB,
                 nullptr);
    w = png_get_image_width(png, info);
    h = png_get_image_height(png, info);
    const int channels = png_get_channels(png, info);
    png_bytepp rows = png_get_rows(png, info);
    rgba.assign(static_cast<size_t>(w) * h * 4, 255);
    if (channels == 3 || channels == 4) {
      for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
          for (int c = 0; c < channels; ++c) rgba[(static_cast<size_t>(y) * w + x) * 4 + c] = rows[y][x * channels + c];
        }
      }
      ok = true;
    }
  }
  png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
  std::fclose(f);
  return ok;
}

std::vector<uint8_t> compose(const std::vector<uint8_t>& rgba, int background) {
  const size_t n = rgba.size() / 4;
  std::vector<uint8_t> rgb(n * 3);
  for (size_t p = 0; p < n; ++p) {
    const int a = rgba[p * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      rgb[p * 3 + c] = static_cast<uint8_t>((rgba[p * 4 + c] * a + background * (255 - a) + 127) / 255);
    }
  }
  return rgb;
}

bool write_rgb(const std::string& path, const std::vector<uint8_t>& rgb, unsigned w, unsigned h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

double ssim(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, unsigned w, unsigned h) {
  const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  const unsigned win = std::min({w, h, 8u});
  double total = 0;
  size_t windows = 0;
  for (int c = 0; c < 3; ++c) {
    for (unsigned y = 0; y + win <= h; y += 4) {
      for (unsigned x = 0; x + win <= w; x += 4) {
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        for (unsigned j = 0; j < win; ++j) {
          for (unsigned i = 0; i < win; ++i) {
            const size_t p = (static_cast<size_t>(y + j) * w + x + i) * 3 + c;
            sa += a[p];
            sb += b[p];
            saa += double(a[p]) * a[p];
            sbb += double(b[p]) * b[p];
            sab += double(a[p]) * b[p];
          }
        }
        const double n = double(win) * win;
        const double ma = sa / n, mb = sb / n;
        const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
        total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
        ++windows;
      }
    }
  }
  return windows ? total / double(windows) : 1.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: lossy_pair ORIGINAL.png COPY.png OUTDIR\n");
    return 2;
  }
  std::vector<uint8_t> ref, cand;
  unsigned rw = 0, rh = 0, cw = 0, ch = 0;
  if (!load_rgba(argv[1], ref, rw, rh)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  if (!load_rgba(argv[2], cand, cw, ch) || cw != rw || ch != rh) {
    std::printf("0 0 0\n");
    return 0;
  }
  bool alpha = false;
  for (size_t p = 3; p < ref.size() && !alpha; p += 4) alpha = ref[p] != 255 || cand[p] != 255;
  const std::string dir = argv[3];
  const std::vector<uint8_t> ref_white = compose(ref, 255), cand_white = compose(cand, 255);
  bool written = write_rgb(dir + "/ref_white.png", ref_white, rw, rh) &&
                 write_rgb(dir + "/cand_white.png", cand_white, rw, rh);
  if (alpha) {
    written = written && write_rgb(dir + "/ref_black.png", compose(ref, 0), rw, rh) &&
              write_rgb(dir + "/cand_black.png", compose(cand, 0), rw, rh);
  }
  if (!written) {
    std::fprintf(stderr, "cannot write into %s\n", argv[3]);
    return 2;
  }
  std::printf("1 %d %.6f\n", alpha ? 1 : 0, ssim(ref_white, cand_white, rw, rh));
  return 0;
}
